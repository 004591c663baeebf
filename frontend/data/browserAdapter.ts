// The browser-only demo's variant: an in-memory SQLite compiled for the web,
// empty at every page load. Only boot in a plain browser loads this module.
import sqlite3InitModule from "@sqlite.org/sqlite-wasm";
import type { BindableValue, Database, PreparedStatement } from "@sqlite.org/sqlite-wasm";
import type { DbAdapter, Row, SqlParam } from "./adapter";

type Sqlite3 = Awaited<ReturnType<typeof sqlite3InitModule>>;

// The engine is started once per page, however many databases are made.
let engine: Promise<Sqlite3> | undefined;
function startEngine(): Promise<Sqlite3> {
  engine ??= sqlite3InitModule();
  return engine;
}

// The wasm build prefixes the engine's message with its result code name;
// the page shows the engine's sentence as the backend gives it.
const CODE_PREFIX = /^SQLITE_[A-Z_]+: sqlite3 result code \d+: /;

function engineError(e: unknown): Error {
  if (e instanceof Error) return new Error(e.message.replace(CODE_PREFIX, ""));
  return new Error(String(e));
}

function toBindable(params: readonly SqlParam[]): BindableValue[] {
  return params.map((p, i) => {
    // An absent value must not turn into NULL quietly: callers pass null.
    if (p === undefined) throw new Error(`parameter ${i + 1} is undefined; pass null for NULL`);
    if (p === true) return 1;
    if (p === false) return 0;
    return p;
  });
}

function prepared<T>(db: Database, sql: string, params: readonly SqlParam[], use: (st: PreparedStatement) => T): T {
  let st: PreparedStatement | undefined;
  try {
    const values = toBindable(params);
    st = db.prepare(sql);
    if (st.parameterCount !== values.length) {
      throw new Error(
        `Wrong number of parameters passed to query. Got ${values.length}, needed ${st.parameterCount}`,
      );
    }
    if (values.length > 0) st.bind(values);
    return use(st);
  } catch (e) {
    throw engineError(e);
  } finally {
    st?.finalize();
  }
}

/** A new in-memory database; given `image` (a database file's bytes), a copy of that file. */
function loadImage(sqlite3: Sqlite3, db: Database, image: Uint8Array): void {
  const { capi, wasm } = sqlite3;
  const mem = wasm.allocFromTypedArray(image);
  const rc = capi.sqlite3_deserialize(
    db.pointer!,
    "main",
    mem,
    image.byteLength,
    image.byteLength,
    capi.SQLITE_DESERIALIZE_FREEONCLOSE | capi.SQLITE_DESERIALIZE_RESIZEABLE,
  );
  if (rc !== 0) {
    db.close();
    throw new Error(`the database image could not be loaded (${capi.sqlite3_js_rc_str(rc) ?? rc})`);
  }
}

/**
 * js_number(x), as the desktop backend has it: a real as the page's own
 * String(x) writes it, an integer as its digits, NULL for an infinity or
 * anything that is not a number.
 */
function jsNumber(_ctx: number, x: unknown): string | null {
  if (typeof x === "bigint") return String(x);
  return typeof x === "number" && Number.isFinite(x) ? String(x) : null;
}

/**
 * csv_line(a, b, ...), as the desktop backend has it: the values as one CSV
 * line without its end, each cell by the export's rules (a number as
 * String() writes it, a text guarded against formulas and quoted, nothing
 * for a null or a blob), held to the same table of cases as the backend's.
 */
function csvLine(_ctx: number, ...values: unknown[]): string {
  return values.map(csvCell).join(",");
}

function csvCell(x: unknown): string {
  if (typeof x === "bigint") return String(x);
  if (typeof x === "number") return Number.isFinite(x) ? String(x) : "";
  if (typeof x !== "string") return "";
  const guarded = /^[-=+@\t\r]/.test(x) ? `'${x}` : x;
  return /[",\n\r]/.test(x) ? `"${guarded.replaceAll('"', '""')}"` : guarded;
}

export async function createBrowserAdapter(image?: Uint8Array): Promise<DbAdapter> {
  const sqlite3 = await startEngine();
  const db = new sqlite3.oo1.DB(":memory:", "c");
  if (image) loadImage(sqlite3, db, image);
  db.createFunction("js_number", jsNumber, { arity: 1, deterministic: true, innocuous: true });
  db.createFunction("csv_line", csvLine, { arity: -1, deterministic: true, innocuous: true });

  const all = async <T = Row>(sql: string, params: readonly SqlParam[] = []): Promise<T[]> =>
    prepared(db, sql, params, (st) => {
      const rows: T[] = [];
      while (st.step()) rows.push({ ...st.get({}) } as T);
      return rows;
    });

  return {
    async run(sql, params = []) {
      prepared(db, sql, params, (st) => {
        st.step();
      });
    },
    all,
    async get<T = Row>(sql: string, params: readonly SqlParam[] = []) {
      return (await all<T>(sql, params))[0];
    },
    async lastId() {
      const row = (await all<{ id: number }>("SELECT last_insert_rowid() AS id"))[0];
      return Number(row.id);
    },
    async close() {
      db.close();
    },
    exportBytes() {
      return sqlite3.capi.sqlite3_js_db_export(db);
    },
  };
}
