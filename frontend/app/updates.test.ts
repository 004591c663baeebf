import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { auditRows } from "../test/ledgerFixtures";
import buildConfig from "../../config/build.json";
import { translateWith } from "../i18n";
import {
  CHANNEL_HEADER,
  checkForUpdate,
  dailyUpdateLook,
  dueForDailyCheck,
  getUpdateChannel,
  installUpdate,
  lookForUpdate,
  makeOffer,
  setUpdateChannel,
  signedVersionOf,
  updateHost,
  UpdateStepError,
  type DownloadProgress,
} from "./updates";

const sig = (file: string, trusted = `trusted comment: timestamp:1760000000\tfile:${file}`) =>
  ["untrusted comment: signature from minisign secret key", "RUQf6LRCGA9i559r3g7V1qNyJDApGip8MfqcadIgT9CuhV3EMhHoN1mGTkUidF/z7SrlQgXdy8ofjb7bNJJylDOocrCo8KLzZwo=", trusted, "fYxq4EHYc5WgcTHU+GmN/RTXg8rtAamjjeD8sSLRkFpM0SM6jqAuq/M3SrzAD4fqlvoyi5r4Hqu6n4OOFsHrAw=="].join("\n");
const base64Lines = (text: string) => (Buffer.from(text, "utf8").toString("base64").match(/.{1,60}/g) ?? []).join("\r\n");

describe("signedVersionOf", () => {
  it.each([
    ["a plain file name", sig("Quenby_2.2.0_x64-setup.exe"), "2.2.0"],
    ["a v and a beta suffix", sig("Quenby_v2.2.0-beta.1_x64-setup.exe"), "2.2.0-beta.1"],
    ["upper-case suffix", sig("QUENBY_2.3.1_X64-SETUP.EXE"), "2.3.1"],
    ["file: at the start of the comment", sig("x", "trusted comment: file:Quenby_2.2.0_x64-setup.exe"), "2.2.0"],
    ["an msi", sig("Quenby_2.2.0_x64-setup.msi"), null],
    ["a 32-bit installer", sig("Quenby_2.2.0_x86-setup.exe"), null],
    ["two-part version", sig("Quenby_2.2_x64-setup.exe"), null],
    ["file: glued to another word", sig("x", "trusted comment: timestamp:1file:Quenby_2.2.0_x64-setup.exe"), null],
    ["no trusted comment", "untrusted comment: x\nRUQ=\n", null],
    ["no untrusted comment first", "trusted comment: file:Quenby_2.2.0_x64-setup.exe", null],
    ["not base64", "%%%%", null],
    ["empty", "", null],
    ["not a text", 42, null],
  ])("%s", (_label, signature, expected) => {
    expect(signedVersionOf(signature)).toBe(expected);
  });

  it("reads the same signature as base64 with line breaks inside", () => {
    const raw = sig("Quenby_2.2.0_x64-setup.exe");
    expect(signedVersionOf(`  ${base64Lines(raw)}\n`)).toBe("2.2.0");
    expect(signedVersionOf(raw.replace(/\n/g, "\r\n"))).toBe("2.2.0");
  });

  it("refuses a signature longer than 8,192 characters", () => {
    const raw = sig("Quenby_2.2.0_x64-setup.exe");
    const at = (n: number) => raw + "\n" + "A".repeat(n - raw.length - 1);
    expect(signedVersionOf(at(8192))).toBe("2.2.0");
    expect(signedVersionOf(at(8193))).toBeNull();
  });
});

describe("dueForDailyCheck", () => {
  const now = new Date("2026-03-10T20:00:00Z"); // 11 March in Phnom Penh
  it.each([
    [null, true],
    ["2026-03-11", false],
    ["2026-03-10", true],
    ["2026-03-12", true],
  ])("last %s", (last, due) => {
    expect(dueForDailyCheck(last, now)).toBe(due);
  });
});

it("the checking line names the host of the first configured endpoint", () => {
  const host = new URL(buildConfig.plugin_settings.updater.endpoints[0]).host;
  expect(updateHost()).toBe(host);
  for (const lang of ["en", "km"] as const) expect(translateWith(lang, "update_checking", { name: host })).toContain(host);
});

// A stand-in for the shell's updater bridge.
function fakeUpdate(version: string, signed: string, download?: (onEvent: (e: unknown) => void) => Promise<void>) {
  return {
    version,
    body: "notes",
    rawJson: { version, platforms: { "windows-x86_64": { signature: sig(`Quenby_${signed}_x64-setup.exe`) } } },
    download: vi.fn(download ?? (async () => {})),
    install: vi.fn(async () => {}),
  };
}

describe("looking for an update", () => {
  let check: ReturnType<typeof vi.fn>;
  let invoke: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    check = vi.fn(async () => null);
    invoke = vi.fn(async () => "2.1.5");
    vi.stubGlobal("window", { __QUENBY__: { invoke, event: {}, updater: { check } } });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["beta", { [CHANNEL_HEADER]: "beta" }],
    ["Beta", undefined],
    ["", undefined],
    ["stable", undefined],
  ])("channel %j sends headers %j", async (channel, headers) => {
    await lookForUpdate(channel as "beta");
    expect(check).toHaveBeenCalledWith(headers ? { timeout: 10_000, headers } : { timeout: 10_000 });
  });

  it("refuses an offer whose signed installer names another version", async () => {
    check.mockResolvedValue(fakeUpdate("2.2.1", "2.2.0"));
    await expect(lookForUpdate()).rejects.toThrow(
      "the update server offered 2.2.1, but the signed installer is 2.2.0; not offered",
    );
    expect(await checkForUpdate()).toBeNull();
  });

  it("accepts v2.2.0 signed as 2.2.0 and names an unreadable signature unnamed", async () => {
    check.mockResolvedValue(fakeUpdate("v2.2.0", "2.2.0"));
    expect((await lookForUpdate())?.version).toBe("v2.2.0");
    check.mockResolvedValue({ ...fakeUpdate("2.2.0", "2.2.0"), rawJson: { signature: "untrusted comment: x\nRUQ=" } });
    await expect(lookForUpdate()).rejects.toThrow("the signed installer is unnamed; not offered");
  });

  it("the daily look marks the day before asking, and asks once a day", async () => {
    const db = await createBrowserAdapter();
    await migrate(db);
    check.mockRejectedValue(new Error("offline"));
    const now = new Date("2026-03-10T03:00:00Z");
    expect(await dailyUpdateLook(db, now)).toBeNull();
    expect(await dailyUpdateLook(db, now)).toBeNull();
    expect(check).toHaveBeenCalledTimes(1);
    const day = await db.get<{ value: string }>("SELECT value FROM settings WHERE key = 'update_checked_day'");
    expect(day?.value).toBe("2026-03-10");
    await db.close();
  });
});

describe("an offer's download", () => {
  it("a download failing at 40 % is forgotten; Install downloads again from the start", async () => {
    let attempt = 0;
    const update = fakeUpdate("2.2.0", "2.2.0", async (onEvent) => {
      attempt += 1;
      onEvent({ event: "Started", data: { contentLength: 1000 } });
      onEvent({ event: "Progress", data: { chunkLength: 400 } });
      if (attempt === 1) throw new Error("connection reset");
      onEvent({ event: "Progress", data: { chunkLength: 600 } });
      onEvent({ event: "Finished" });
    });
    const restart = vi.fn(async () => {});
    const offer = makeOffer(update, restart);
    const seen: DownloadProgress[] = [];
    offer.onProgress((p) => seen.push(p));
    offer.prefetch();
    await vi.waitFor(() => expect(seen.at(-1)).toEqual({ got: 400, total: 1000, done: false }));
    await new Promise((r) => setTimeout(r, 0));
    seen.length = 0;
    await offer.install();
    expect(update.download).toHaveBeenCalledTimes(2);
    expect(seen[0]).toEqual({ got: 0, total: 1000, done: false });
    expect(seen.at(-1)).toEqual({ got: 1000, total: 1000, done: true });
    expect(update.install).toHaveBeenCalledTimes(1);
    expect(restart).toHaveBeenCalledTimes(1);
  });

  it("a prefetch and an install share one download; an unregistered listener hears nothing", async () => {
    let finish!: () => void;
    const update = fakeUpdate("2.2.0", "2.2.0", () => new Promise<void>((ok) => (finish = ok)));
    const offer = makeOffer(update, async () => {});
    const heard = vi.fn();
    const stop = offer.onProgress(heard);
    expect(heard).toHaveBeenCalledWith({ got: 0, total: 0, done: false });
    stop();
    offer.prefetch();
    const installing = offer.install();
    finish();
    await installing;
    expect(update.download).toHaveBeenCalledTimes(1);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe("installing an update", () => {
  let db: DbAdapter;
  beforeEach(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
  });
  afterEach(() => db.close());

  const updateRows = async () => (await auditRows(db)).filter((r) => r.action.startsWith("UPDATE_"));

  it("a failed backup writes UPDATE_FAILED with the backup's words and never installs", async () => {
    const offer = { version: "2.2.0", install: vi.fn(async () => {}) };
    const failing = { ...db, backup: async () => Promise.reject(new Error("a backup called x already exists")) };
    const error = await installUpdate(failing, offer, 1).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(UpdateStepError);
    expect((error as UpdateStepError).step).toBe("backup");
    expect(offer.install).not.toHaveBeenCalled();
    expect(await updateRows()).toMatchObject([
      { action: "UPDATE_FAILED", entity: "app", user_id: 1, detail: "demo -> 2.2.0, the backup before it: a backup called x already exists" },
    ]);
  });

  it("an install failure follows UPDATE_INSTALL with the install's words, cut to 300 characters", async () => {
    const names: string[] = [];
    const backedUp = { ...db, backup: async (name: string) => void names.push(name) };
    const offer = { version: "2.2.0", install: async () => Promise.reject(new Error("refused ".repeat(60))) };
    const error = await installUpdate(backedUp, offer, null).catch((e: unknown) => e);
    expect((error as UpdateStepError).step).toBe("install");
    expect(names).toEqual([expect.stringMatching(/^quenby-backup-\d{4}-\d{2}-\d{2}-\d{6}-before-update\.db$/)]);
    const rows = await updateRows();
    expect(rows.map((r) => r.action)).toEqual(["UPDATE_INSTALL", "UPDATE_FAILED"]);
    expect(rows[0].detail).toBe("demo -> 2.2.0");
    expect(rows[1].detail).toMatch(/^demo -> 2\.2\.0, the download or install: refused refused/);
    expect(rows[1].detail).toHaveLength(300);
  });

  it("the channel: only the exact text beta; the switch writes its audit row", async () => {
    await db.run("INSERT INTO settings(key, value) VALUES('update_channel', 'Beta')");
    expect(await getUpdateChannel(db)).toBe("stable");
    await setUpdateChannel(db, "beta", 1);
    expect(await getUpdateChannel(db)).toBe("beta");
    expect((await auditRows(db)).at(-1)).toMatchObject({ action: "SET_UPDATE_CHANNEL", entity: "settings", detail: "beta", user_id: 1 });
  });
});
