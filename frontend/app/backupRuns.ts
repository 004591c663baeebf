// The backups the page makes by itself: the day's backup, which runs behind
// the start, and the one at close. Their progress is one small store the
// screens follow. A close-time backup that fails, or that the close cuts off,
// is written down (an audit row) and kept as a notice for the owner.
import type { DbAdapter } from "../data/adapter";
import { errText } from "../data/errText";
import { deleteSetting, getSetting, putSetting, SETTING_KEYS } from "../data/settings";
import { withTransaction } from "../data/transactions";
import { writeAudit, type AuditAction } from "../ledger/audit";
import { createDesktopBackup, listDesktopBackups, maintainDesktopBackups } from "../shell/backupFiles";
import { valueStore } from "../shell/valueStore";

export type BackupKind = "day" | "close";
export type BackupRun =
  | { kind: BackupKind; state: "running" }
  | { kind: BackupKind; state: "done"; name: string }
  | { kind: BackupKind; state: "failed"; error: string };

/** The settings key naming the close-time backup under way; left behind when the close cut it off. */
export const CLOSE_PENDING_KEY = SETTING_KEYS.closeBackupPending;
/** The settings key of the owner's notice: a `BackupProblem` as JSON. */
export const CLOSE_PROBLEM_KEY = SETTING_KEYS.closeBackupProblem;
export const CLOSE_BACKUP_FAILED: AuditAction = "BACKUP_AT_CLOSE_FAILED";

export interface BackupProblem {
  /** When the close began. */
  at: string;
  /** The close went before the backup finished; else it failed with `reason`. */
  cut: boolean;
  reason: string;
}

/** The latest run, for the screens; null when there is nothing to show. */
export const runs = valueStore<BackupRun | null>(null);
const set = runs.set;
// The day's backup while it runs; the close waits for it. Never rejects.
let dayRun: Promise<void> | null = null;

export const backupRun = runs.get;
export const useBackupRun = runs.use;

/** Takes the last run off the screen (the line's "done" fading, a failure dismissed). */
export function clearBackupRun(): void {
  set(null);
}

/**
 * Starts the day's backup (when none is dated today) and the rotation behind
 * the start, and answers at once. A failing rotation is only logged: the
 * backup itself is what the line reports.
 */
export function startDayBackup(db: DbAdapter): Promise<void> {
  let made = false;
  const run = maintainDesktopBackups(db, {
    backingUp: () => {
      made = true;
      set({ kind: "day", state: "running" });
    },
    backedUp: (name) => set({ kind: "day", state: "done", name }),
  }).catch((e: unknown) => {
    if (made && runs.get()?.state === "running") set({ kind: "day", state: "failed", error: errText(e) });
    console.error("backup maintenance failed", e);
  });
  dayRun = run;
  void run.then(() => {
    if (dayRun === run) dayRun = null;
  });
  return run;
}

async function setSetting(db: DbAdapter, key: string, value: string | null): Promise<void> {
  if (value === null) await deleteSetting(db, key);
  else await putSetting(db, key, value);
}

/** The audit row and the owner's notice, together. */
async function recordProblem(db: DbAdapter, problem: BackupProblem, detail: string): Promise<void> {
  await withTransaction(db, async () => {
    await writeAudit(db, null, CLOSE_BACKUP_FAILED, "database", 0, detail.slice(0, 300));
    await setSetting(db, CLOSE_PROBLEM_KEY, JSON.stringify({ ...problem, reason: problem.reason.slice(0, 300) }));
    await setSetting(db, CLOSE_PENDING_KEY, null);
  });
}

/**
 * The close-time backup: after the day's backup when one is running, under a
 * name noted beforehand, so that a close that cuts it off is found at the next
 * start. A failure is recorded here; it never throws.
 */
export async function closeTimeBackup(db: DbAdapter): Promise<void> {
  const at = new Date().toISOString();
  set({ kind: "close", state: "running" });
  if (dayRun) await dayRun;
  // The day's backup has said it is done meanwhile; the prompt is the close's again.
  set({ kind: "close", state: "running" });
  try {
    const name = await createDesktopBackup(db, {
      before: (n) => withTransaction(db, () => setSetting(db, CLOSE_PENDING_KEY, JSON.stringify({ name: n, at }))),
    });
    await withTransaction(db, () => setSetting(db, CLOSE_PENDING_KEY, null));
    set({ kind: "close", state: "done", name });
  } catch (e) {
    const error = errText(e);
    set({ kind: "close", state: "failed", error });
    try {
      await recordProblem(db, { at, cut: false, reason: error }, `the backup at close failed: ${error}`);
    } catch (again) {
      console.error("recording the failed backup failed", again);
    }
  }
}

/**
 * At start: a close-time backup whose name was noted but is not in the
 * backups folder was cut off; it is recorded as a failed one.
 */
export async function noteCutOffBackup(db: DbAdapter): Promise<void> {
  const text = await getSetting(db, CLOSE_PENDING_KEY);
  if (text === undefined) return;
  const pending = parsed<{ name: string; at: string }>(text) ?? { name: text, at: "" };
  if ((await listDesktopBackups()).includes(String(pending.name))) {
    await withTransaction(db, () => setSetting(db, CLOSE_PENDING_KEY, null));
    return;
  }
  await recordProblem(
    db,
    { at: String(pending.at ?? ""), cut: true, reason: "" },
    `the backup at close (${pending.name}) did not finish before the window closed`,
  );
}

function parsed<T>(text: string): Partial<T> | null {
  try {
    const v: unknown = JSON.parse(text);
    return v !== null && typeof v === "object" ? (v as Partial<T>) : null;
  } catch {
    return null;
  }
}

/** The owner's notice of a failed close-time backup; null when there is none. */
export async function backupProblem(db: DbAdapter): Promise<BackupProblem | null> {
  const text = await getSetting(db, CLOSE_PROBLEM_KEY);
  if (text === undefined) return null;
  const p = parsed<BackupProblem>(text) ?? { reason: text };
  return { at: String(p.at ?? ""), cut: p.cut === true, reason: String(p.reason ?? "") };
}

/** Takes the notice down (dismissed, or a backup made since). */
export async function clearBackupProblem(db: DbAdapter): Promise<void> {
  await withTransaction(db, () => setSetting(db, CLOSE_PROBLEM_KEY, null));
}
