// The migration runner: refuses a damaged or tampered database and one from a
// newer build, backs up before changing an existing database, then applies
// each pending migration in a transaction of its own.
import type { DbAdapter } from "./adapter";
import { diskErrorKey } from "./diskErrors";
import { errText } from "./errText";
import { ensureReadIndexes } from "./indexes";
import { MIGRATIONS } from "./migrations";
import { ALLOWED_OBJECTS, ALLOWED_UNIQUE_INDEXES, REQUIRED_TABLES } from "./schema";
import { nowIso } from "./time";
import { rollBack } from "./transactions";

const TAMPER_TAIL =
  "It may have been tampered with, so the app will not open it. " +
  "Restore a known-good backup by hand (docs/RESTORE-MANUAL.md).";

/** The database records migrations this build does not know. */
export class NewerSchema extends Error {
  readonly unknownIds: number[];

  constructor(unknownIds: number[]) {
    super(
      `this database was last opened by a newer version of Quenby (schema ${Math.max(...unknownIds)}); ` +
        "install that version or newer. Nothing was changed.",
    );
    this.name = "NewerSchema";
    this.unknownIds = unknownIds;
  }
}

export interface MigrateResult {
  /** "id name" of each migration applied now, in order. */
  applied: string[];
  backedUp: boolean;
}

/**
 * The database file does not read back whole. `detail` is what the check
 * found: its rows, or the engine's failure when a damaged page stopped the
 * check itself. The start adds the backups folder, which only the window
 * shell can name.
 */
export class DamagedDatabase extends Error {
  readonly detail: string;
  readonly checkFailed: boolean;
  readonly backupsFolder: string | null;

  constructor(detail: string, checkFailed: boolean, backupsFolder: string | null = null) {
    super(
      `database failed integrity check: ${checkFailed ? `the database file is damaged (${detail})` : detail}` +
        (backupsFolder === null ? "" : `; the backups in ${backupsFolder} can be restored by hand`),
    );
    this.name = "DamagedDatabase";
    this.detail = detail;
    this.checkFailed = checkFailed;
    this.backupsFolder = backupsFolder;
  }
}

async function checkIntegrity(db: DbAdapter): Promise<void> {
  let rows: { integrity_check: unknown }[];
  try {
    rows = await db.all<{ integrity_check: unknown }>("PRAGMA integrity_check");
  } catch (e) {
    // On an encrypted file a page that fails its check stops the check
    // itself, with the engine's plain "SQL logic error": the file is damaged
    // all the same. A failing disk is told as such.
    if (diskErrorKey(e) !== null) throw e;
    throw new DamagedDatabase(errText(e), true);
  }
  if (rows.length !== 1 || rows[0].integrity_check !== "ok") throw new DamagedDatabase(JSON.stringify(rows), false);
}

async function checkObjects(db: DbAdapter): Promise<void> {
  const rows = await db.all<{ type: string; name: string }>(
    "SELECT type, name FROM sqlite_master WHERE type IN ('trigger','view') ORDER BY type, name",
  );
  const refused = rows.map((r) => `${r.type} ${r.name}`).filter((o) => !ALLOWED_OBJECTS.includes(o));
  if (refused.length > 0) {
    throw new Error(`database contains objects Quenby never creates (${refused.join(", ")}). ${TAMPER_TAIL}`);
  }
}

const ON_CONFLICT = /\bON\s+CONFLICT\b/i;
const GENERATED = /\bGENERATED\b|\bAS\s*\(/i;
const PLAIN_NAME = /^[A-Za-z_][A-Za-z0-9_]*$/;

const quoteIdent = (name: string) => `"${name.replace(/"/g, '""')}"`;

async function checkConstraints(db: DbAdapter): Promise<void> {
  const tables = await db.all<{ name: string; sql: string | null }>(
    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
  );
  const problems: string[] = [];
  for (const { name, sql } of tables) {
    const text = sql ?? "";
    if (ON_CONFLICT.test(text)) problems.push(`ON CONFLICT clause in table ${name}`);
    if (GENERATED.test(text)) problems.push(`generated column in table ${name}`);
    if (!PLAIN_NAME.test(name)) {
      // Such a name is not put into a PRAGMA at all.
      problems.push(`odd table name ${JSON.stringify(name)}`);
      continue;
    }
    const indexes = await db.all<{ name: string; unique: number }>(`PRAGMA index_list("${name}")`);
    for (const index of indexes) {
      if (Number(index.unique) !== 1) continue;
      const cols = await db.all<{ seqno: number; name: string | null }>(`PRAGMA index_info(${quoteIdent(index.name)})`);
      const names = [...cols].sort((a, b) => a.seqno - b.seqno).map((c) => c.name ?? "<expr>");
      const shape = `${name}(${names.join(",")})`;
      if (!ALLOWED_UNIQUE_INDEXES.includes(shape)) problems.push(`unique index ${shape}`);
    }
  }
  if (problems.length > 0) {
    throw new Error(`database contains constraints this app never creates (${problems.join("; ")}). ${TAMPER_TAIL}`);
  }
}

export async function migrate(
  db: DbAdapter,
  options: {
    backup?: () => Promise<void>;
    /** Hears the integrity check begin (true) and end (false), whatever its answer. */
    integrity?: (running: boolean) => void;
    /** Hears the read-index build's (made, to make); see `ensureReadIndexes`. */
    indexProgress?: (made: number, total: number) => void;
  } = {},
): Promise<MigrateResult> {
  options.integrity?.(true);
  try {
    await checkIntegrity(db);
  } finally {
    options.integrity?.(false);
  }
  await checkObjects(db);
  await checkConstraints(db);

  // These hold for the connection's life, so every later statement runs with them.
  await db.run("PRAGMA trusted_schema = OFF");
  await db.run("PRAGMA foreign_keys = ON");

  await db.run(
    "CREATE TABLE IF NOT EXISTS schema_migrations (id INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)",
  );
  const appliedIds = (await db.all<{ id: number }>("SELECT id FROM schema_migrations")).map((r) => Number(r.id));
  const known = new Set(MIGRATIONS.map((m) => m.id));
  const unknown = appliedIds.filter((id) => !known.has(id));
  if (unknown.length > 0) throw new NewerSchema(unknown);

  const done = new Set(appliedIds);
  const pending = MIGRATIONS.filter((m) => !done.has(m.id));

  let backedUp = false;
  if (pending.length > 0 && appliedIds.length > 0 && options.backup) {
    try {
      await options.backup();
    } catch (e) {
      throw new Error(
        "the automatic backup before this update failed, so the update was not applied and your data was not changed: " +
          errText(e),
      );
    }
    backedUp = true;
  }

  const applied: string[] = [];
  for (const m of pending) {
    await db.run("BEGIN IMMEDIATE");
    try {
      for (const sql of m.up) await db.run(sql);
      await db.run("INSERT INTO schema_migrations(id, name, applied_at) VALUES(?,?,?)", [m.id, m.name, nowIso()]);
      await db.run("COMMIT");
    } catch (e) {
      await rollBack(db);
      throw new Error(`migration ${m.id} (${m.name}) failed: ${errText(e)}`);
    }
    applied.push(`${m.id} ${m.name}`);
  }

  const present = new Set(
    (await db.all<{ name: string }>("SELECT name FROM sqlite_master WHERE type='table'")).map((r) => r.name),
  );
  const missing = REQUIRED_TABLES.find((t) => !present.has(t));
  if (missing !== undefined) throw new Error(`schema validation failed: missing table ${missing}`);

  await checkObjects(db);
  await checkConstraints(db);
  await ensureReadIndexes(db, options.indexProgress);
  return { applied, backedUp };
}
