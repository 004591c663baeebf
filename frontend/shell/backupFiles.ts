// Backup files: what they are called, which stay and which go, and when the
// page asks the backend for one. The backend writes every desktop backup; the
// page only names them, lists the backups folder and removes what rotation
// gives up.
import type { DbAdapter } from "../data/adapter";
import { errText } from "../data/errText";
import { localDate } from "../data/time";
import { runBetweenTransactions } from "../data/transactions";
import { checkBackupDatabase, type BackupCheck } from "../ledger/backupCheck";
import { localStamp } from "../data/openErrors";
import { shellBridge } from "./shellBridge";

export const BACKUP_PREFIX = "quenby-backup-";
export const LEGACY_BACKUP_PREFIX = "vellmark-backup-";
const PREFIXES = [BACKUP_PREFIX, LEGACY_BACKUP_PREFIX];

/** year-month-day-hhmm of the local time. */
const minuteStamp = (d: Date) => localStamp(d).slice(0, -2);

/** The regular name; `seconds` stamps it to the second, for when the minute's name is taken. */
export function backupName(date: Date, seconds = false): string {
  return `${BACKUP_PREFIX}${seconds ? localStamp(date) : minuteStamp(date)}.db`;
}

export function preUpdateBackupName(date: Date): string {
  return `${BACKUP_PREFIX}${localStamp(date)}-before-update.db`;
}

export function preRestoreBackupName(date: Date): string {
  return `${BACKUP_PREFIX}${localStamp(date)}-before-restore.db`;
}

function prefixOf(name: string): string | undefined {
  return PREFIXES.find((p) => name.startsWith(p));
}

// hhmm, or hhmmss when a backup of the same minute existed: "." sorts below
// the digits, so the second one of a minute sorts newer, as it is.
const DATED = /^(\d{4}-\d{2}-\d{2})-\d{4}(?:\d{2})?\.db$/;

/** The date of a regular backup's name; null for every other name. */
export function dateOfBackup(name: string): string | null {
  const prefix = prefixOf(name);
  if (prefix === undefined) return null;
  return DATED.exec(name.slice(prefix.length))?.[1] ?? null;
}

// Character-code order, never the locale's.
const cmp = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Newest first: by the text after the prefix, then by the whole name, both descending. */
function newestFirst(a: string, b: string): number {
  const rest = (n: string) => n.slice(prefixOf(n)?.length ?? 0);
  return cmp(rest(b), rest(a)) || cmp(b, a);
}

export interface RotationPlan {
  keep: string[];
  remove: string[];
}

/** Keeps the newest backup of each of the `days` latest dates and of the `months` latest months. */
export function planRotation(names: readonly string[], days = 30, months = 12): RotationPlan {
  const dated = names
    .map((name) => ({ name, date: dateOfBackup(name) }))
    .filter((d): d is { name: string; date: string } => d.date !== null)
    .sort((a, b) => newestFirst(a.name, b.name));
  const kept = new Set<string>();
  const keepNewestPer = (key: (date: string) => string, limit: number) => {
    const seen = new Set<string>();
    for (const d of dated) {
      const k = key(d.date);
      if (seen.has(k)) continue;
      seen.add(k);
      if (seen.size <= limit) kept.add(d.name);
    }
  };
  keepNewestPer((date) => date, days);
  keepNewestPer((date) => date.slice(0, 7), months);
  const undated = names.filter((n) => dateOfBackup(n) === null);
  return {
    keep: [...kept, ...undated],
    remove: dated.filter((d) => !kept.has(d.name)).map((d) => d.name),
  };
}

async function shell(name: string, args: Record<string, unknown>): Promise<unknown> {
  const bridge = shellBridge();
  if (!bridge) throw new Error("backups to the backups folder need the desktop app");
  try {
    return await bridge.invoke(name, args);
  } catch (failure) {
    throw failure instanceof Error ? failure : new Error(String(failure));
  }
}

export async function desktopBackupDir(): Promise<string> {
  const data = (await shell("plugin:path|resolve_directory", { directory: "AppData" })) as string;
  return (await shell("plugin:path|join", { paths: [data, "backups"] })) as string;
}

/** The backup names in the backups folder, newest first; none when the folder is missing. */
export async function listDesktopBackups(): Promise<string[]> {
  const dir = await desktopBackupDir();
  if (!(await shell("plugin:fs|exists", { path: dir }))) return [];
  const entries = (await shell("plugin:fs|read_dir", { path: dir })) as { name?: unknown }[];
  return entries
    .map((e) => (typeof e.name === "string" ? e.name : ""))
    .filter((n) => n !== "" && prefixOf(n) !== undefined)
    .sort(newestFirst);
}

const nameTaken = (e: unknown) => /already exists/.test(errText(e));

// The backend refuses to copy while a transaction is open ("the database is
// busy"): the page's own ends soon, so the copy waits for it and asks again.
// It does not hold the page's turn through the copy and its checks, which
// would keep a sale waiting for the whole backup.
const BUSY_TRIES = 5;
const isBusy = (e: unknown) => e instanceof Error && e.message.startsWith("the database is busy");

async function backupOnce(db: DbAdapter, name: string): Promise<void> {
  for (let i = 1; ; i++) {
    try {
      await db.backup!(name);
      return;
    } catch (e) {
      if (i >= BUSY_TRIES || !isBusy(e)) throw e;
      await runBetweenTransactions(db, async () => undefined);
    }
  }
}

/**
 * Asks the backend for a backup and answers its name. The backend refuses a
 * name that exists, so a second regular backup within one minute takes the
 * name stamped to the second instead.
 */
export async function createDesktopBackup(
  db: DbAdapter,
  options: { kind?: "pre-update"; before?: (name: string) => Promise<unknown> } = {},
): Promise<string> {
  if (!db.backup) throw new Error("backups to the backups folder need the desktop app");
  const now = new Date();
  const names = options.kind === "pre-update" ? [preUpdateBackupName(now)] : [backupName(now), backupName(now, true)];
  for (let i = 0; ; i++) {
    try {
      await options.before?.(names[i]);
      await backupOnce(db, names[i]);
      return names[i];
    } catch (e) {
      if (i + 1 >= names.length || !nameTaken(e)) throw e;
    }
  }
}

export interface MaintainHooks {
  /** The day's backup is starting (there was none dated today). */
  backingUp?: () => void;
  backedUp?: (name: string) => void;
}

/** A backup when none is dated today, then the rotation's removals; the first failure ends it. */
export async function maintainDesktopBackups(db: DbAdapter, hooks: MaintainHooks = {}): Promise<void> {
  const today = localDate();
  if (!(await listDesktopBackups()).some((n) => dateOfBackup(n) === today)) {
    hooks.backingUp?.();
    const name = await createDesktopBackup(db);
    hooks.backedUp?.(name);
  }
  const { remove } = planRotation(await listDesktopBackups());
  if (remove.length === 0) return;
  const dir = await desktopBackupDir();
  for (const name of remove) {
    const path = (await shell("plugin:path|join", { paths: [dir, name] })) as string;
    await shell("plugin:fs|remove", { path });
  }
}

/** Checks a picked backup file in the page's own SQLite (browser demo only); never fails. */
export async function validateBackupBytes(bytes: Uint8Array): Promise<BackupCheck> {
  let db: DbAdapter | undefined;
  try {
    const { createBrowserAdapter } = await import("../data/browserAdapter");
    db = await createBrowserAdapter(bytes);
    return await checkBackupDatabase(db);
  } catch (e) {
    return { ok: false, reason: errText(e) };
  } finally {
    await db?.close().catch(() => undefined);
  }
}
