import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OpenInfo } from "../data/adapter";
import { oldBackupsDetail, setCommandSender, type CommandSender } from "../security/vault";
import { standInDesktop, type StandInDesktop } from "../test/standInBackend";
import { bootBrowser, bootDesktop, bootStep, readStartSettings, startUp, type BootStep } from "./boot";
import { localDate } from "../data/time";
import { backupRun, clearBackupRun } from "./backupRuns";

// The test's stand-ins, and how many times the window shell listed the backups folder.
const made: { b: StandInDesktop; broken: boolean }[] = [];
let folderReads = 0;

/** The desktop stand-in, put in place as the window shell and the vault's command sender. */
function backend(info: Partial<OpenInfo>, opts: Parameters<typeof standInDesktop>[1] = {}): StandInDesktop {
  const b = standInDesktop(info, opts);
  made.push({ b, broken: !!opts.brokenFolder });
  setCommandSender(b.invoke as CommandSender);
  const invoke: typeof b.invoke = (name, args) => {
    if (name === "plugin:fs|read_dir") folderReads += 1;
    return b.invoke(name, args);
  };
  Object.defineProperty(globalThis, "window", { value: { __QUENBY__: { invoke, event: {} } }, configurable: true });
  return b;
}

/**
 * Waits for the day's backup behind each desktop start to end while the shell
 * is still there: it lists the folder before and after writing its file (a
 * folder that refuses, once), and asks nothing more.
 */
async function dayBackupsEnded(): Promise<void> {
  const reads = made.reduce((n, { b, broken }) => n + b.calls.filter((c) => c === "db_open").length * (broken ? 1 : 2), 0);
  await vi.waitFor(() => expect(folderReads).toBeGreaterThanOrEqual(reads), { timeout: 10_000 });
  made.length = 0;
  folderReads = 0;
}

const store = new Map<string, string>();
beforeEach(() => {
  store.clear();
  vi.stubGlobal("sessionStorage", {
    getItem: (k: string) => store.get(k) ?? null,
    setItem: (k: string, v: string) => void store.set(k, v),
    removeItem: (k: string) => void store.delete(k),
  });
});
afterEach(async () => {
  await dayBackupsEnded();
  setCommandSender(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete (globalThis as { window?: unknown }).window;
});

async function auditRows(db: { all: <T>(sql: string) => Promise<T[]> }) {
  return db.all<{ action: string; detail: string; user_id: number | null; entity: string }>(
    "SELECT action, detail, user_id, entity FROM audit_log ORDER BY id",
  );
}

describe("desktop boot: the opening report", () => {
  it.each<[string, Partial<OpenInfo>, string[], number]>([
    ["nothing to report", {}, [], 0],
    [
      "adopted, converted and escrow made: three rows, then one confirmation",
      { adopted: "C:/old", converted: true, escrowMade: true, escrowFull: true },
      ["ADOPT_VELLMARK_DATA", "ENCRYPT_DATABASE", "RECOVERY_ESCROWED"],
      1,
    ],
    ["an escrow error alone is written but not confirmed", { escrowError: "x".repeat(500) }, ["RECOVERY_ESCROW_PROBLEM"], 0],
  ])("%s", async (_name, info, actions, reports) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const b = backend(info);
    const { db } = await bootDesktop(b.invoke);
    const rows = (await auditRows(db)).filter((r) => r.entity === "database");
    expect(rows.map((r) => r.action)).toEqual(actions);
    expect(rows.every((r) => r.user_id === null)).toBe(true);
    expect(b.calls.filter((c) => c === "db_open_reported")).toHaveLength(reports);
    if (info.escrowError) expect(rows[0].detail).toBe("x".repeat(300));
    if (info.adopted) {
      expect(rows[0].detail).toBe(
        "copied from C:/old on the first start of Quenby; the old folder and its backups were left in place",
      );
      expect(rows[2].detail).toContain("(key ABCD-EFGH) is kept in the key file and the backups folder");
    }
  });

  it("writes a carried restore note cut to 300 and drops an unknown one", async () => {
    store.set("tw-vault-note", JSON.stringify({ action: "RESTORE_BACKUP", detail: "r".repeat(400) }));
    let b = backend({});
    let rows = await auditRows((await bootDesktop(b.invoke)).db);
    expect(rows).toEqual([{ action: "RESTORE_BACKUP", detail: "r".repeat(300), user_id: null, entity: "database" }]);
    store.set("tw-vault-note", JSON.stringify({ action: "DELETE_EVERYTHING", detail: "no" }));
    b = backend({});
    rows = await auditRows((await bootDesktop(b.invoke)).db);
    expect(rows).toEqual([]);
    expect(store.has("tw-vault-note")).toBe(false);
  });

  it("starts today's backup behind the start, and a failing upkeep does not stop the start", async () => {
    let release!: () => void;
    clearBackupRun();
    const b = backend({}, { backupGate: new Promise<void>((r) => (release = r)) });
    await bootDesktop(b.invoke);
    // The start is over while the backup is still being written.
    await vi.waitFor(() => expect(backupRun()).toEqual({ kind: "day", state: "running" }));
    expect(b.backups).toEqual([]);
    release();
    const name = expect.stringMatching(new RegExp(`^quenby-backup-${localDate()}-\\d{4}\\.db$`));
    await vi.waitFor(() => expect(backupRun()).toEqual({ kind: "day", state: "done", name }));
    expect(b.backups).toEqual([name]);

    clearBackupRun();
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const broken = backend({}, { brokenFolder: true });
    await expect(bootDesktop(broken.invoke)).resolves.toBeTruthy();
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith("backup maintenance failed", expect.anything()));
    // Nothing was being backed up, so the line stays away.
    expect(backupRun()).toBeNull();
  });
});

describe("older backups at start", () => {
  it.each([
    [{ converted: 0, failed: [] }, null],
    [{ converted: 3, failed: [] }, "3 older backup file(s) encrypted"],
    [{ converted: 0, failed: ["a.db: busy", "b.db: gone"] }, "0 older backup file(s) encrypted; could not encrypt: a.db: busy; b.db: gone"],
    [{ converted: 1, failed: ["f".repeat(500)] }, `1 older backup file(s) encrypted; could not encrypt: ${"f".repeat(400)}`],
  ])("detail of %j", (outcome, detail) => {
    expect(oldBackupsDetail(outcome)).toBe(detail);
  });

  it.each<[string, Partial<OpenInfo>, boolean]>([
    ["encrypted without a second way in: not started", { encrypted: true }, false],
    ["encrypted and escrowed: started, its row written", { encrypted: true, escrowed: true }, true],
    ["not encrypted: not started", { encrypted: false, recoverySaved: true }, false],
  ])("%s", async (_name, info, started) => {
    const b = backend(info, { encrypted: { converted: 2, failed: [] } });
    const { db } = await bootDesktop(b.invoke);
    // After the day's backup, behind the start.
    await vi.waitFor(async () =>
      expect((await auditRows(db)).map((r) => r.action)).toEqual(started ? ["ENCRYPT_OLD_BACKUPS"] : []),
    );
    expect(b.calls.includes("backups_encrypt_old")).toBe(started);
    if (started) expect(b.calls.indexOf("backups_encrypt_old")).toBeGreaterThan(b.calls.indexOf("db_backup"));
  });
});

describe("start settings and gates", () => {
  it("takes defaults only for absent keys and ignores an unknown language", async () => {
    const b = backend({});
    const { db } = await bootDesktop(b.invoke);
    expect(await readStartSettings(db)).toEqual({ rate: 4100, nameEn: "My Pharmacy", nameKm: "ឱសថស្ថាន", lang: undefined });
    for (const [k, v] of [["khr_rate", "4050"], ["ui_lang", "fr"], ["pharmacy_name_en", ""], ["pharmacy_name_km", "ហាង"]])
      await db.run("INSERT INTO settings(key, value) VALUES(?, ?)", [k, v]);
    expect(await readStartSettings(db)).toEqual({ rate: 4050, nameEn: "", nameKm: "ហាង", lang: undefined });
    await db.run("UPDATE settings SET value = 'km' WHERE key = 'ui_lang'");
    expect((await readStartSettings(db)).lang).toBe("km");
  });

  it("asks for the terms and setup on a new desktop database", async () => {
    backend({});
    const s = await startUp(true, new URLSearchParams());
    expect({ setupNeeded: s.setupNeeded, termsNeeded: s.termsNeeded, vault: s.vault?.keyId }).toEqual({
      setupNeeded: true,
      termsNeeded: true,
      vault: "ABCD-EFGH",
    });
  });

  it.each([
    ["?fresh=1", true, false],
    ["?fresh=1&tos=1", true, true],
    ["", false, false],
  ])("browser demo %s: setup needed %s, terms %s", async (query, setup, terms) => {
    const s = await startUp(false, new URLSearchParams(query));
    expect([s.setupNeeded, s.termsNeeded, s.vault]).toEqual([setup, terms, null]);
  });

  it("the browser demo's start says it checks the database, with no share, until the check is done", async () => {
    const seen: BootStep[] = [];
    const stop = bootStep.subscribe(() => seen.push(bootStep.get()));
    try {
      await bootBrowser(new URLSearchParams("fresh"));
    } finally {
      stop();
    }
    expect(seen.slice(0, 2)).toEqual([{ step: "check", share: null }, null]);
    expect(seen.filter((s) => s?.step === "check")).toHaveLength(1);
  });
});
