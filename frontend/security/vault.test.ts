import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { hostUnavailable, startHost } from "../test/hostInvoke";
import { addUser, STAFF_PINS } from "../test/ledgerFixtures";
import {
  encryptOldBackups,
  invokeCommand,
  leaveNote,
  needsRecoveryPrompt,
  ownerConfirm,
  ownerResetAvailable,
  restoreStage,
  setCommandSender,
  takeNote,
  unknownMigrations,
  type CommandSender,
} from "./vault";

// Session storage as the web view has it, for the carried note.
beforeEach(() => {
  const items = new Map<string, string>();
  vi.stubGlobal("sessionStorage", {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, String(v)),
    removeItem: (k: string) => void items.delete(k),
  });
});

afterEach(() => {
  setCommandSender(null);
  vi.unstubAllGlobals();
});

describe("vault client outside the desktop shell", () => {
  it("ownerConfirm answers at once, ownerResetAvailable false, other wrappers fail", async () => {
    await expect(ownerConfirm(1, "470261")).resolves.toBeUndefined();
    await expect(ownerResetAvailable()).resolves.toBe(false);
    await expect(encryptOldBackups()).rejects.toThrow("the desktop window shell is not present");
  });
});

describe("invokeCommand", () => {
  it("sends names and argument keys unchanged and raw bytes as the whole body", async () => {
    const sent: [string, unknown][] = [];
    setCommandSender(async (name, args) => {
      sent.push([name, args]);
      return null;
    });
    const bytes = new Uint8Array([1, 2, 3]);
    await ownerConfirm(4, "");
    await restoreStage(bytes);
    await encryptOldBackups();
    expect(sent).toEqual([
      ["owner_confirm", { userId: 4, pin: "" }],
      ["restore_stage", bytes],
      ["backups_encrypt_old", undefined],
    ]);
  });

  it.each<[string, unknown, string]>([
    ["a backend text", "wrong owner PIN", "wrong owner PIN"],
    ["a number", 42, "42"],
  ])("turns %s into an Error of that text", async (_, value, message) => {
    setCommandSender(() => Promise.reject(value));
    const failure = await invokeCommand("x").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(message);
  });

  it("passes an Error on unchanged; ownerResetAvailable answers false on any error", async () => {
    const original = new Error("boom");
    const failing: CommandSender = () => Promise.reject(original);
    setCommandSender(failing);
    await expect(invokeCommand("x")).rejects.toBe(original);
    await expect(ownerResetAvailable()).resolves.toBe(false);
    setCommandSender(async () => true);
    await expect(ownerResetAvailable()).resolves.toBe(true);
  });
});

describe("carried note", () => {
  it("is answered once", () => {
    leaveNote({ action: "RESTORE_BACKUP", detail: "from quenby-backup.db" });
    leaveNote({ action: "UNLOCK_WITH_RECOVERY_KEY", detail: "typed" });
    expect(takeNote()).toEqual({ action: "UNLOCK_WITH_RECOVERY_KEY", detail: "typed" });
    expect(takeNote()).toBeNull();
  });

  it.each([['{"action":"RESTORE_BACKUP","detail":7}'], ["not json"], ["null"], ['"text"']])(
    "answers null for %s and removes it",
    (stored) => {
      sessionStorage.setItem("tw-vault-note", stored);
      expect(takeNote()).toBeNull();
      expect(sessionStorage.getItem("tw-vault-note")).toBeNull();
    },
  );
});

describe("needsRecoveryPrompt and unknownMigrations", () => {
  const base = { encrypted: true, recoverySaved: false, escrowed: false, escrowFull: false, keyId: "ABCD-EFGH", supportBuild: false };
  it.each([
    ["no vault state", null, false],
    ["an encrypted database with no second way in", base, true],
    ["a plain database", { ...base, encrypted: false }, false],
    ["a saved recovery key", { ...base, recoverySaved: true }, false],
    ["a sealed support copy", { ...base, escrowed: true }, false],
    ["a support build", { ...base, supportBuild: true }, false],
  ])("%s", (_, vault, expected) => {
    expect(needsRecoveryPrompt(vault)).toBe(expected);
  });

  it("lists ids a newer program made, in their order", () => {
    const known = [1, 2, 3, 4, 5, 6, 7, 8, 9];
    expect(unknownMigrations([1, 2, 3, 4, 5, 6, 7, 8, 9, 10], known)).toEqual([10]);
    expect(unknownMigrations([12, 3, 11], known)).toEqual([12, 11]);
  });
});

const hostSkip = await hostUnavailable();

describe.skipIf(hostSkip !== undefined)(`vault client against quenby-host${hostSkip ? ` [skipped: ${hostSkip}]` : ""}`, () => {
  it("confirms the owner's PIN, refuses a wrong one, and refuses a file too small to restore", async () => {
    const host = startHost();
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      const owner = await addUser(db, { name: "Sophea", role: "owner", pin: STAFF_PINS.owner });
      setCommandSender(host.invoke as CommandSender);
      await expect(ownerConfirm(owner, STAFF_PINS.owner)).resolves.toBeUndefined();
      await expect(ownerConfirm(owner, "000001")).rejects.toThrow(/^wrong owner PIN$/);
      const staged = await restoreStage(new Uint8Array(511)).then(
        (check) => check.reason,
        (e: Error) => e.message,
      );
      expect(staged).toBe("the file is too small to be a database");
    } finally {
      await host.stop();
    }
  });
});
