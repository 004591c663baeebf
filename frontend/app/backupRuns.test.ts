import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { installFolderShell, type FakeFolder } from "../test/backupFolder";
import { auditRows } from "../test/ledgerFixtures";
import { planRotation } from "../shell/backupFiles";
import {
  backupProblem,
  backupRun,
  CLOSE_BACKUP_FAILED,
  CLOSE_PENDING_KEY,
  clearBackupRun,
  closeTimeBackup,
  noteCutOffBackup,
  startDayBackup,
} from "./backupRuns";

/**
 * A migrated database whose backups land in a folder behind the window
 * shell's commands; a backup waits for `gate` and refuses a name that exists
 * as the backend does, or fails with `fail`.
 */
async function setUp() {
  const folder: FakeFolder = { files: [], calls: [] };
  const files = folder.files!;
  const state = { gate: Promise.resolve(), fail: null as string | null };
  installFolderShell(folder);
  const base = await createBrowserAdapter();
  await migrate(base);
  const db: DbAdapter = Object.assign(Object.create(base) as DbAdapter, {
    backup: async (name: string) => {
      await state.gate;
      if (state.fail) throw new Error(state.fail);
      if (files.includes(name)) throw new Error(`a backup called ${name} already exists`);
      files.push(name);
    },
  });
  return { db, files, state };
}

const pending = (db: DbAdapter) =>
  db.get<{ value: string }>("SELECT value FROM settings WHERE key = ?", [CLOSE_PENDING_KEY]).then((r) => r?.value);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: new Date(2026, 2, 2, 9, 5, 10) });
  clearBackupRun();
});
afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { window?: unknown }).window;
});

describe("the close-time backup", () => {
  it("waits for the day's backup of the same minute, then takes the name stamped to the second", async () => {
    const { db, files, state } = await setUp();
    let release!: () => void;
    state.gate = new Promise<void>((r) => (release = r));
    void startDayBackup(db);
    const closing = closeTimeBackup(db);
    await vi.waitFor(() => expect(backupRun()).toEqual({ kind: "close", state: "running" }));
    expect(files).toEqual([]);
    release();
    await closing;
    expect(files).toEqual(["quenby-backup-2026-03-02-0905.db", "quenby-backup-2026-03-02-090510.db"]);
    expect(backupRun()).toEqual({ kind: "close", state: "done", name: "quenby-backup-2026-03-02-090510.db" });
    // The rotation keeps the later one as the day's.
    expect(planRotation(files)).toEqual({ keep: [files[1]], remove: [files[0]] });
    expect(await pending(db)).toBeUndefined();
    expect(await backupProblem(db)).toBeNull();
  });

  it("that fails is written down and kept as the owner's notice", async () => {
    const { db, state } = await setUp();
    state.fail = "backup: copying the database: No space left on device (os error 28)";
    await closeTimeBackup(db);
    const detail = `the backup at close failed: ${state.fail}`;
    expect(backupRun()).toEqual({ kind: "close", state: "failed", error: state.fail });
    expect((await auditRows(db)).map((r) => [r.action, r.user_id, r.detail])).toEqual([[CLOSE_BACKUP_FAILED, null, detail]]);
    expect(await backupProblem(db)).toEqual({ at: new Date(2026, 2, 2, 9, 5, 10).toISOString(), cut: false, reason: state.fail });
    expect(await pending(db)).toBeUndefined();
  });

  it.each([
    ["cut off by the close: written down at the next start", false, 1],
    ["finished after the window went: nothing to say", true, 0],
  ])("%s", async (_name, finished, rows) => {
    const { db, files, state } = await setUp();
    state.gate = new Promise<void>(() => undefined);
    void closeTimeBackup(db);
    await vi.waitFor(async () => expect(await pending(db)).toBeDefined());
    if (finished) files.push("quenby-backup-2026-03-02-0905.db");

    await noteCutOffBackup(db);
    expect(await auditRows(db)).toHaveLength(rows);
    expect(await pending(db)).toBeUndefined();
    if (finished) expect(await backupProblem(db)).toBeNull();
    else {
      expect(await backupProblem(db)).toEqual({ at: new Date(2026, 2, 2, 9, 5, 10).toISOString(), cut: true, reason: "" });
      expect((await auditRows(db))[0].detail).toBe(
        "the backup at close (quenby-backup-2026-03-02-0905.db) did not finish before the window closed",
      );
    }
  });
});
