// A stand-in for the backend's SQL commands over in-memory SQLite, answering
// as the real bridge does (ExecOutcome after every statement, rows with keys
// in name order), so the desktop adapter's own logic runs without the host.
import { createBrowserAdapter } from "../data/browserAdapter";
import type { OpenInfo, SqlParam } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";
import { folderCommand, NOT_A_FOLDER_COMMAND, type FakeFolder } from "./backupFolder";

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

export interface StandInDesktop {
  invoke: Invoke;
  /** Every command asked for, in order. */
  calls: string[];
  /** The names of the backups written, in order. */
  backups: string[];
}

/**
 * The stand-in backend with what a desktop start asks of the backend and the
 * window shell besides SQL: the opening report (`info` over the stand-in's),
 * its confirmation, the older backups' encryption, backups (each waiting for
 * `backupGate`) and the backups folder's commands.
 */
export function standInDesktop(
  info: Partial<OpenInfo> = {},
  opts: { encrypted?: { converted: number; failed: string[] }; brokenFolder?: boolean; backupGate?: Promise<void> } = {},
): StandInDesktop {
  const inner = standInBackend();
  const calls: string[] = [];
  const backups: string[] = [];
  const folder: FakeFolder = { files: backups, calls: [], broken: opts.brokenFolder };
  const invoke: Invoke = async (name, args = {}) => {
    calls.push(name);
    switch (name) {
      case "db_open":
        return { ...STAND_IN_OPEN_INFO, ...info };
      case "db_open_reported":
        return null;
      case "backups_encrypt_old":
        return opts.encrypted ?? { converted: 0, failed: [] };
      case "db_backup":
        await opts.backupGate;
        backups.push(String(args.name));
        return null;
    }
    const answer = folderCommand(folder, name, args);
    if (answer !== NOT_A_FOLDER_COMMAND) return answer;
    return inner(name, args);
  };
  return { invoke, calls, backups };
}
