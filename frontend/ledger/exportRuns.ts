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
  /** Kinds asked to stop: each ends before its next piece is written, its file removed. */
  stopping: Set<ExportKind>;
  /** Kinds whose ending a dialog in front tells (the close's question), so no toast tells it again. */
  toldThere: Map<ExportKind, number>;
  listeners: Set<() => void>;
  /** When rows written were last told, and the telling put off until a step later. */
  progressAt: number;
  later: ReturnType<typeof setTimeout> | null;
}

/**
 * Rows written alone reach the screens at most this often; a start, a count
 * and an end at once. Each telling is a frame drawn, which without a
 * graphics driver (Mesa's software OpenGL) costs the page 50-100 ms of the
 * CPU the export's statements share: on two cores a year's movements drew
 * with 0.6-0.8 CPU-seconds instead of 1.5-1.8 with the line moved at every
 * piece.
 */
export const PROGRESS_STEP_MS = 1000;

// Per database: a page has one, the tests many.
const exportsOf = new WeakMap<DbAdapter, Exports>();

export function exportsFor(db: DbAdapter): Exports {
  let e = exportsOf.get(db);
  if (!e) {
    e = { runs: new Map(), promises: new Map(), stopping: new Set(), toldThere: new Map(), listeners: new Set(), progressAt: -Infinity, later: null };
    exportsOf.set(db, e);
  }
  return e;
}

function tell(e: Exports): void {
  if (e.later !== null) clearTimeout(e.later);
  e.later = null;
  for (const listener of e.listeners) listener();
}

export function publish(e: Exports, run: ExportRun): void {
  const before = e.runs.get(run.kind);
  // A new map each time, so a screen sees the change.
  e.runs = new Map(e.runs).set(run.kind, { ...run });
  const further = before?.state === "running" && run.state === "running" && before.total === run.total;
  if (!further) return tell(e);
  const now = performance.now();
  if (now - e.progressAt >= PROGRESS_STEP_MS) {
    e.progressAt = now;
    return tell(e);
  }
  e.later ??= setTimeout(() => {
    e.progressAt = performance.now();
    tell(e);
  }, e.progressAt + PROGRESS_STEP_MS - now);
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

/**
 * While a dialog in front shows these exports to their end, their ending is
 * said there alone; answers the release, for when the dialog goes.
 */
export function tellEndingsHere(db: DbAdapter, kinds: readonly ExportKind[]): () => void {
  const told = exportsFor(db).toldThere;
  for (const k of kinds) told.set(k, (told.get(k) ?? 0) + 1);
  return () => {
    for (const k of kinds) {
      const n = (told.get(k) ?? 0) - 1;
      if (n > 0) told.set(k, n);
      else told.delete(k);
    }
  };
}

/** Whether a dialog in front says how this export ended (see tellEndingsHere). */
export function endingToldElsewhere(db: DbAdapter, kind: ExportKind): boolean {
  return exportsFor(db).toldThere.has(kind);
}

/** The exports on `db` that are running now, in the order they started. */
export function runningExports(db: DbAdapter): ExportRun[] {
  return [...exportsFor(db).runs.values()].filter((r) => r.state === "running");
}

/** Settles once no export on `db` runs any more, however they ended. */
export async function exportsEnded(db: DbAdapter): Promise<void> {
  const e = exportsFor(db);
  while (e.promises.size > 0) await Promise.allSettled([...e.promises.values()]);
}

/**
 * Asks every running export on `db` to stop, and settles once they all
 * ended: each leaves no file behind, as a failed one does.
 */
export async function stopExports(db: DbAdapter): Promise<void> {
  const e = exportsFor(db);
  for (const kind of e.promises.keys()) e.stopping.add(kind);
  await exportsEnded(db);
}
