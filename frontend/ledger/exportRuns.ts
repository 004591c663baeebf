// How far each CSV export is, kept beside the database rather than in a
// screen: the person may leave the reports and come back to a running
// export or its result. Small on purpose, so a screen can watch it without
// loading the export itself.
import type { DbAdapter } from "../data/adapter";

export type ExportKind = "products" | "batches" | "sales" | "movements";

/** How far a running export is, and how it ended. */
export interface ExportRun {
  kind: ExportKind;
  written: number;
  /** The rows counted at the start; null until they are counted. */
  total: number | null;
  state: "running" | "done" | "failed";
  /** The saved path (desktop) or file name (browser), once done. */
  saved?: string;
  error?: unknown;
}

export interface Exports {
  runs: ReadonlyMap<ExportKind, ExportRun>;
  /** The one writer of each kind while it runs. */
  promises: Map<ExportKind, Promise<string>>;
  listeners: Set<() => void>;
}

// Per database: a page has one, the tests many.
const exportsOf = new WeakMap<DbAdapter, Exports>();

export function exportsFor(db: DbAdapter): Exports {
  let e = exportsOf.get(db);
  if (!e) exportsOf.set(db, (e = { runs: new Map(), promises: new Map(), listeners: new Set() }));
  return e;
}

export function publish(e: Exports, run: ExportRun): void {
  // A new map each time, so a screen sees the change.
  e.runs = new Map(e.runs).set(run.kind, { ...run });
  for (const listener of e.listeners) listener();
}

/** The latest export of each kind on `db`, running or ended; the same map until one changes. */
export function exportRuns(db: DbAdapter): ReadonlyMap<ExportKind, ExportRun> {
  return exportsFor(db).runs;
}

/** Calls `listener` whenever an export on `db` moves on; answers the unsubscribe. */
export function watchExports(db: DbAdapter, listener: () => void): () => void {
  const e = exportsFor(db);
  e.listeners.add(listener);
  return () => {
    e.listeners.delete(listener);
  };
}
