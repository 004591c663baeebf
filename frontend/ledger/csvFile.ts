// Where an export's text goes, piece by piece: on the desktop into the data
// folder's "exports" through the shell, under a temporary name that becomes
// the final one only once the file is whole; in the browser into a download.
import type { DbAdapter, Row, SqlParam } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";

/** The column of a piece's row that holds its lines. */
export const LINES = "csv";

/** A file being written: pieces in order, then finished (its path or name) or abandoned (nothing left). */
export interface CsvSink {
  write(text: string): Promise<void>;
  /**
   * Reads the one row of a select, writes the text in its LINES column and
   * answers the rest of the row (nothing when there is no row). On the
   * desktop the shell writes it: the lines never come to the page.
   */
  writeSelect(sql: string, params: readonly SqlParam[]): Promise<Row | undefined>;
  finish(): Promise<string>;
  abandon(): Promise<void>;
}


/** The window shell's command bridge, when the page runs inside it. */
export function shellBridge(): Invoke | undefined {
  const bridge = typeof window === "undefined" ? undefined : window.__QUENBY__;
  return bridge?.invoke ? bridge.invoke.bind(bridge) : undefined;
}

/** The shell rejects with its error text; the reports tab wants an error with that message. */
async function shellCall(invoke: Invoke, name: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await invoke(name, args);
  } catch (failure) {
    throw failure instanceof Error ? failure : new Error(String(failure));
  }
}

const quietly = (work: Promise<unknown>) => work.then(
  () => undefined,
  () => undefined,
);

/** The temporary name a file is written under until it is whole; one per final name's stem. */
export const partName = (stem: string) => `${stem}.csv.part`;

/**
 * Opens `fileName` in the exports folder for writing under `partName(stem)`.
 * The temporaries of `leftovers` (stems no export is writing now) are
 * removed first: a crash part-way leaves one behind.
 */
export async function shellSink(invoke: Invoke, fileName: string, stem: string, leftovers: readonly string[]): Promise<CsvSink> {
  const data = (await shellCall(invoke, "plugin:path|resolve_directory", { directory: "AppData" })) as string;
  const folder = (await shellCall(invoke, "plugin:path|join", { paths: [data, "exports"] })) as string;
  if (!(await shellCall(invoke, "plugin:fs|exists", { path: folder }))) {
    await shellCall(invoke, "plugin:fs|mkdir", { path: folder, options: { recursive: true } });
  }
  const at = async (name: string) => (await shellCall(invoke, "plugin:path|join", { paths: [folder, name] })) as string;
  // Side by side: each is a turn through the shell.
  const [part, path] = await Promise.all([
    at(partName(stem)),
    at(fileName),
    ...leftovers.map(async (other) => quietly(shellCall(invoke, "plugin:fs|remove", { path: await at(partName(other)) }))),
  ]);
  let rid: number | null = (await shellCall(invoke, "plugin:fs|open", {
    path: part,
    options: { write: true, create: true, truncate: true },
  })) as number;
  const close = async () => {
    if (rid === null) return;
    const open = rid;
    rid = null;
    await shellCall(invoke, "plugin:resources|close", { rid: open });
  };
  return {
    async write(text) {
      // Text crosses the bridge as itself and the shell writes it as UTF-8.
      await shellCall(invoke, "plugin:fs|write", { rid, data: text });
    },
    async writeSelect(sql, params) {
      const rest = await shellCall(invoke, "plugin:fs|write_select", { rid, sql, params, column: LINES });
      return (rest as Row | null) ?? undefined;
    },
    async finish() {
      await close();
      await shellCall(invoke, "plugin:fs|rename", { oldPath: part, newPath: path });
      return path;
    },
    async abandon() {
      await quietly(close());
      await quietly(shellCall(invoke, "plugin:fs|remove", { path: part }));
    },
  };
}

/** The browser's download of the pieces as one file, saved only when whole; `db` answers the selects. */
export function downloadSink(fileName: string, db: DbAdapter): CsvSink {
  // The pieces live in the blob store, not as one string in the page.
  let file = new Blob([], { type: "text/csv;charset=utf-8" });
  const write = async (text: string) => {
    file = new Blob([file, text], { type: file.type });
  };
  return {
    write,
    async writeSelect(sql, params) {
      const row = await db.get<Row>(sql, params);
      if (!row) return undefined;
      const { [LINES]: lines, ...rest } = row;
      if (typeof lines === "string") await write(lines);
      return rest;
    },
    async finish() {
      const url = URL.createObjectURL(file);
      try {
        const link = document.createElement("a");
        link.href = url;
        link.download = fileName;
        link.click();
      } finally {
        URL.revokeObjectURL(url);
      }
      return fileName;
    },
    async abandon() {
      file = new Blob([]);
    },
  };
}
