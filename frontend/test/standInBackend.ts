// A stand-in for the backend's SQL commands over in-memory SQLite, answering
// as the real bridge does (ExecOutcome after every statement, rows with keys
// in name order), so the desktop adapter's own logic runs without the host.
import { createBrowserAdapter } from "../data/browserAdapter";
import type { OpenInfo, SqlParam } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";

export const STAND_IN_OPEN_INFO: OpenInfo = {
  adopted: null,
  encrypted: true,
  converted: false,
  recoverySaved: false,
  escrowed: false,
  escrowFull: false,
  escrowMade: false,
  keyId: "ABCD-EFGH",
  escrowError: null,
  supportBuild: false,
};

export function standInBackend(): Invoke {
  const engine = createBrowserAdapter();
  return async (name, args) => {
    const db = await engine;
    const { sql, params } = (args ?? {}) as { sql: string; params: SqlParam[] };
    try {
      switch (name) {
        case "db_open":
          return STAND_IN_OPEN_INFO;
        case "db_execute": {
          await db.run(sql, params);
          const o = await db.get<{ c: number; id: number }>("SELECT changes() AS c, last_insert_rowid() AS id");
          return { rows_affected: o!.c, last_insert_id: o!.id };
        }
        case "db_select":
          return (await db.all(sql, params)).map((row) =>
            Object.fromEntries(Object.entries(row).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))),
          );
        case "db_close":
          await db.close();
          return null;
        default:
          throw new Error(`Command ${name} not found`);
      }
    } catch (e) {
      // The bridge answers failures as texts.
      throw e instanceof Error ? e.message : String(e);
    }
  };
}
