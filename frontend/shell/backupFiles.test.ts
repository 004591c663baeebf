import { afterEach, describe, expect, it, vi } from "vitest";
import {
  backupName,
  createDesktopBackup,
  dateOfBackup,
  listDesktopBackups,
  maintainDesktopBackups,
  planRotation,
  preRestoreBackupName,
  preUpdateBackupName,
  validateBackupBytes,
} from "./backupFiles";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { localDate, localDateAfter } from "../data/time";
import type { DbAdapter } from "../data/adapter";
import { installFolderShell, type FakeFolder } from "../test/backupFolder";
import { withTransaction } from "../data/transactions";

const at = new Date(2025, 2, 7, 9, 5, 33);

describe("backup names", () => {
  it("names each kind from the local time", () => {
    expect(backupName(at)).toBe("quenby-backup-2025-03-07-0905.db");
    expect(backupName(at, true)).toBe("quenby-backup-2025-03-07-090533.db");
    expect(preUpdateBackupName(at)).toBe("quenby-backup-2025-03-07-090533-before-update.db");
    expect(preRestoreBackupName(at)).toBe("quenby-backup-2025-03-07-090533-before-restore.db");
  });

  it.each([
    ["vellmark-backup-2025-03-07-0905.db", "2025-03-07"],
    ["quenby-backup-2025-13-40-0905.db", "2025-13-40"],
    ["quenby-backup-2025-03-07-090533.db", "2025-03-07"],
    ["quenby-backup-2025-03-07-090533-before-update.db", null],
    ["quenby-backup-2025-03-07-09053.db", null],
    ["quenby-backup-2025-03-07-095.db", null],
    ["quenby-backup-2025-03-07-0905.db.bak", null],
    ["quenby-recovery-2025-03-07-0905.db", null],
  ])("dateOfBackup(%s) is %s", (name, date) => {
    expect(dateOfBackup(name)).toBe(date);
  });
});

const q = (date: string, hhmm = "1200") => `quenby-backup-${date}-${hhmm}.db`;
const v = (date: string, hhmm = "1200") => `vellmark-backup-${date}-${hhmm}.db`;

describe("rotation", () => {
  it("keeps the newest of a date", () => {
    const names = [q("2025-03-07", "0800"), q("2025-03-07", "1900"), q("2025-03-07", "1230")];
    expect(planRotation(names)).toEqual({
      keep: [q("2025-03-07", "1900")],
      remove: [q("2025-03-07", "1230"), q("2025-03-07", "0800")],
    });
  });

  it("keeps 30 dates and the newest of each month among 45 daily backups", () => {
    const names: string[] = [];
    for (let d = new Date(2025, 9, 29); d <= new Date(2025, 11, 12); d.setDate(d.getDate() + 1)) names.push(q(localDate(d)));
    expect(names).toHaveLength(45);
    const plan = planRotation(names);
    const kept = plan.keep.map((n) => dateOfBackup(n));
    expect(kept).toHaveLength(31);
    expect(kept[0]).toBe("2025-12-12");
    expect(kept[29]).toBe("2025-11-13");
    expect(kept[30]).toBe("2025-10-31");
    expect(plan.remove).toHaveLength(14);
    expect(plan.remove).toContain(q("2025-11-12"));
    expect(plan.remove).not.toContain(q("2025-10-31"));
  });

  it("orders across prefixes by what follows the prefix, older prefix first on a tie", () => {
    const old = Array.from({ length: 40 }, (_, i) => v(localDateAfter(-i, new Date(2024, 11, 31))));
    const today = q("2025-06-01");
    const plan = planRotation([...old, today]);
    expect(plan.keep[0]).toBe(today);
    expect(plan.keep.slice(1, 30)).toEqual(old.slice(0, 29));
    expect(planRotation([q("2025-03-07", "0905"), v("2025-03-07", "0905")]).keep).toEqual([v("2025-03-07", "0905")]);
  });

  it("never removes undated names and keeps them last in input order", () => {
    const undated = ["quenby-backup-2025-03-07-090533-before-update.db", "quenby-backup-x-before-encryption.db"];
    const plan = planRotation([undated[0], q("2025-03-07"), undated[1]]);
    expect(plan).toEqual({ keep: [q("2025-03-07"), ...undated], remove: [] });
    expect(planRotation([])).toEqual({ keep: [], remove: [] });
  });
});

/** A backups folder behind the window shell's path and file-access commands. */
function fakeFolder(files: string[] | null, failRemoveOf?: string) {
  const folder: FakeFolder = { files, calls: [], failRemoveOf };
  installFolderShell(folder);
  const db = {
    backup: async (name: string) => {
      folder.calls.push(`backup ${name}`);
      folder.files = [...(folder.files ?? []), name];
    },
  } as unknown as DbAdapter;
  return { calls: folder.calls, folder, db };
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe("the desktop backups folder", () => {
  it("lists only backups, newest first, and nothing when the folder is missing", async () => {
    fakeFolder(["quenby-recovery-2025-01-01.txt", q("2025-01-01"), "notes.txt", v("2025-02-01"), q("2025-01-02")]);
    expect(await listDesktopBackups()).toEqual([v("2025-02-01"), q("2025-01-02"), q("2025-01-01")]);
    fakeFolder(null);
    expect(await listDesktopBackups()).toEqual([]);
  });

  it("makes a backup when none is dated today, a before-update copy not counting", async () => {
    const today = localDate();
    const f = fakeFolder([`quenby-backup-${today}-000001-before-update.db`]);
    await maintainDesktopBackups(f.db);
    expect(f.calls).toHaveLength(1);
    expect(f.calls[0]).toMatch(new RegExp(`^backup quenby-backup-${today}-\\d{4}\\.db$`));
  });

  it("makes none on a day that has one, and stops the removals at the first failure", async () => {
    const day = (n: number) => localDateAfter(-n);
    const files = [q(day(0)), q(day(1), "0800"), q(day(1), "0900"), q(day(2), "0800"), q(day(2), "0900")];
    const f = fakeFolder(files, q(day(1), "0800"));
    await expect(maintainDesktopBackups(f.db)).rejects.toThrow("permission denied");
    expect(f.calls).toEqual([`remove ${q(day(1), "0800")}`]);
    expect(f.folder.files).toContain(q(day(2), "0800"));
  });

  it("waits for the page's open transaction, which the backend would refuse to copy inside", async () => {
    let open = false;
    const sent: string[] = [];
    const db = {
      run: async (sql: string) => {
        sent.push(sql);
        open = sql === "BEGIN IMMEDIATE" ? true : sql === "COMMIT" || sql === "ROLLBACK" ? false : open;
      },
      backup: async (name: string) => {
        if (open) throw new Error("the database is busy; try again in a moment");
        sent.push(`backup ${name}`);
      },
    } as unknown as DbAdapter;
    let finish!: () => void;
    const writing = withTransaction(db, () => new Promise<void>((resolve) => (finish = resolve)));
    await vi.waitFor(() => expect(open).toBe(true));
    const backup = createDesktopBackup(db);
    await new Promise((resolve) => setTimeout(resolve, 20));
    finish();
    await writing;
    const name = await backup;
    expect(sent).toEqual(["BEGIN IMMEDIATE", "COMMIT", `backup ${name}`]);
  });

  it("refuses without the desktop adapter", async () => {
    await expect(createDesktopBackup({} as DbAdapter)).rejects.toThrow("backups to the backups folder need the desktop app");
  });
});

describe("checking a picked backup in the browser demo", () => {
  it.each<[string, () => Promise<Uint8Array>, object]>([
    ["a text file", async () => new TextEncoder().encode("hello, this is not a database at all ".repeat(40)), { ok: false }],
    [
      "a database without migrations",
      async () => {
        const db = await createBrowserAdapter();
        await db.run("CREATE TABLE t(x)");
        return db.exportBytes!();
      },
      { ok: false, reason: "not an Quenby database" },
    ],
    [
      "a migrated database",
      async () => {
        const db = await createBrowserAdapter();
        await migrate(db);
        return db.exportBytes!();
      },
      { ok: true, products: 0, lastActivity: null },
    ],
  ])("%s", async (_name, bytes, expected) => {
    const got = await validateBackupBytes(await bytes());
    expect(got).toMatchObject(expected);
    if (!got.ok) expect(got.reason).not.toBe("");
  });
});
