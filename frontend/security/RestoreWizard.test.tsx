// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { translate, translateWith, type Lang } from "../i18n";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import type { VaultRecord } from "../shell/appContext";
import { renderWithApp } from "../test/appHarness";
import { keepLogged } from "../test/consoleLog";
import { SHEET_WORDS, SUPPORT_WORDS } from "../test/installWords";
import { addUser } from "../test/ledgerFixtures";
import { clearOwnerConfirm } from "./ownerConfirm";
import { pageReload } from "./pageReload";
import { groupsOf4, recoveryKeyOf } from "./recoveryKey";
import { RestoreWizard } from "./RestoreWizard";
import { setCommandSender, takeNote, type RestoreCheck } from "./vault";

const KEY = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => i));
const GOOD: RestoreCheck = {
  ok: true,
  needsKey: false,
  reason: null,
  products: 12,
  lastActivity: "2024-01-31T09:05:00.000Z",
  migrations: [1, 2, 3],
  encryptedSource: true,
};
const VAULT: VaultRecord = { encrypted: true, recoverySaved: true, escrowed: false, escrowFull: false, keyId: null, supportBuild: false };

let sent: string[];
let answers: Record<string, (() => unknown)[]>;

beforeEach(() => {
  clearOwnerConfirm();
  sent = [];
  answers = {};
  (window as unknown as { __QUENBY__?: unknown }).__QUENBY__ = { invoke: async () => null, event: {} };
  setCommandSender(async (name) => {
    sent.push(name);
    const next = answers[name]?.shift();
    return next ? next() : name === "restore_stage" ? GOOD : null;
  });
  pageReload.reload = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setCommandSender(null);
  delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
  takeNote();
});

async function open(vault: VaultRecord = VAULT, lang: Lang = "en") {
  const db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner", pin: "123456" });
  const user = (await db.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;
  const onClose = vi.fn();
  renderWithApp(<RestoreWizard onClose={onClose} />, { db, user, vault, lang });
  return onClose;
}

const pick = (bytes: Uint8Array = new Uint8Array([1, 2, 3])) =>
  act(async () => {
    const input = screen.getByTestId("restore-file") as HTMLInputElement;
    // jsdom's File cannot read itself.
    const file = Object.assign(new File([bytes as BlobPart], "backup.db"), { arrayBuffer: async () => bytes.slice().buffer });
    fireEvent.change(input, { target: { files: [file] } });
  });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const typeKey = (value: string) =>
  act(() => void fireEvent.change(screen.getByLabelText(/encrypted on another computer/), { target: { value } }));
const backdrop = () => document.querySelector(".backdrop")!;

async function confirmWithPin() {
  await act(async () => void fireEvent.click(button("Yes, replace everything and restore")));
  const field = await screen.findByLabelText("PIN");
  act(() => void fireEvent.change(field, { target: { value: "123456" } }));
  await act(async () => void fireEvent.click(button("Approve")));
}

describe("restore wizard", () => {
  it("refuses a file from a newer program without a reason line", async () => {
    const logged = keepLogged(/^the restore check refused the file:/);
    answers.restore_stage = [() => ({ ...GOOD, reason: "ignored", migrations: [1, 2, 3, 4, 5, 6, 7, 8, 9, 10] })];
    await open();
    await pick();
    await screen.findByText(/made by a newer Quenby/);
    expect(screen.queryByText("ignored")).toBeNull();
    // The backend's reason goes to the log only.
    expect(logged).toEqual(["the restore check refused the file: ignored"]);
    expect(button("Yes, replace everything and restore").disabled).toBe(true);
  });

  it("stages the same file twice, and closing before any file still cancels", async () => {
    const onClose = await open();
    act(() => void fireEvent.click(button("Cancel")));
    expect(sent).toEqual(["restore_cancel"]);
    expect(onClose).toHaveBeenCalledTimes(1);
    cleanup();
    sent = [];
    await open();
    await pick();
    await pick();
    expect(sent).toEqual(["restore_stage", "restore_stage"]);
    expect((screen.getByTestId("restore-file") as HTMLInputElement).value).toBe("");
    await screen.findByText(/File checked: 12 products, last activity 31 Jan 2024/);
  });

  it("asks for a key for another computer's file and checks it before sending", async () => {
    answers.restore_stage = [() => ({ ...GOOD, ok: false, needsKey: true })];
    answers.restore_stage_key = [
      () => {
        throw "That recovery key is valid, but it is not this file's: the backup came from another computer's data. Type the key from the recovery sheet printed for that computer's data.";
      },
      () => ({ ...GOOD, encryptedSource: true }),
    ];
    await open();
    await pick();
    const unlock = () => button("Unlock the backup");
    typeKey(KEY.slice(1));
    expect(screen.getByText("55 of 56 letters and digits")).toBeTruthy();
    expect(unlock().disabled).toBe(true);
    typeKey(KEY.slice(0, 52) + "0000");
    expect(screen.getByText(/56 of 56 letters and digits · This has a typo/)).toBeTruthy();
    expect(unlock().disabled).toBe(true);
    typeKey(groupsOf4(KEY).join(" ").toLowerCase());
    await act(async () => void fireEvent.click(unlock()));
    // The backend's sentence, said by the dictionary in the screen's language.
    expect(screen.getByRole("alert").textContent).toBe(translate("en", "err_key_other_file_sheet"));
    await act(async () => void fireEvent.click(unlock()));
    await screen.findByText(/opens with this computer's recovery key/);
    expect(sent).toEqual(["restore_stage", "restore_stage_key", "restore_stage_key"]);
    await pick();
    await screen.findByText(/File checked/);
    expect(screen.queryByText(/opens with this computer's recovery key/)).toBeNull();
  });

  // Another computer's key comes from support only where support can help here; elsewhere from that computer's sheet.
  it.each([
    ["no support keys", VAULT, "restore_needs_key_sheet", "recovery_typo_sheet", false],
    ["support keys configured", { ...VAULT, supportBuild: true }, "restore_needs_key", "recovery_typo", true],
    ["a sealed copy kept", { ...VAULT, supportBuild: true, escrowed: true }, "restore_needs_key", "recovery_typo", true],
  ])("%s: asks for another computer's key where it comes from, in both languages", async (_name, vault, asked, typo, support) => {
    for (const lang of ["en", "km"] as const) {
      answers.restore_stage = [() => ({ ...GOOD, ok: false, needsKey: true })];
      await open(vault, lang);
      await pick();
      const field = await screen.findByLabelText(translate(lang, asked));
      act(() => void fireEvent.change(field, { target: { value: KEY.slice(0, 52) + "0000" } }));
      expect(document.querySelector(".restore-key .sup-note")!.textContent).toContain(translate(lang, typo));
      expect(SUPPORT_WORDS[lang].test(document.querySelector(".modal")!.textContent!)).toBe(support);
      // The sheet printed for that computer's data opens it whatever that computer had.
      expect(translate(lang, asked)).toMatch(SHEET_WORDS[lang]);
      expect(translate(lang, typo)).toMatch(SHEET_WORDS[lang]);
      cleanup();
    }
  });

  it("says what it is doing while the file is checked and while it is restored", async () => {
    const held: ((v: unknown) => void)[] = [];
    const hold = () => new Promise((resolve) => held.push(resolve));
    answers.restore_stage = [hold];
    answers.restore_apply = [hold];
    await open();
    await pick();
    await screen.findByText("Checking the backup file…");
    await act(async () => held.shift()!(GOOD));
    await screen.findByText(/File checked/);
    expect(screen.queryByText("Checking the backup file…")).toBeNull();
    await confirmWithPin();
    await screen.findByText("Restoring the backup. Quenby starts again when it is done.");
    await act(async () => held.shift()!(null));
    await screen.findByText("Restore complete. Reloading…");
  });

  it("applies after the PIN, leaves the note and reloads", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(2025, 2, 1, 9, 5, 2) });
    await open();
    await pick();
    await screen.findByText(/File checked/);
    await confirmWithPin();
    await screen.findByText("Restore complete. Reloading…");
    expect(sent).toEqual(["restore_stage", "owner_confirm", "restore_apply"]);
    expect(takeNote()).toEqual({
      action: "RESTORE_BACKUP",
      detail:
        "restored by Sophea: 12 products, last activity 2024-01-31T09:05:00.000Z; the data from before is in backups/quenby-backup-2025-03-01-090502-before-restore.db",
    });
    await waitFor(() => expect(pageReload.reload).toHaveBeenCalledTimes(1), { timeout: 2000 });
  });

  it("once the apply went out nothing cancels; an unfinished swap says so and Close reloads", async () => {
    let fail: (why: string) => void = () => undefined;
    answers.restore_apply = [() => new Promise((_, reject) => (fail = reject))];
    const onClose = await open();
    await pick();
    await screen.findByText(/File checked/);
    await confirmWithPin();
    await waitFor(() => expect(sent).toContain("restore_apply"));
    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    act(() => void fireEvent.mouseDown(backdrop()));
    act(() => void fireEvent.click(button("Cancel")));
    await act(async () => fail("the database did not close cleanly: disk I/O error"));
    await screen.findByText(/The restore did not finish/);
    expect(screen.getByText("The disk failed to read or write: nothing was saved. Check the disk, then try again.")).toBeTruthy();
    expect(button("Cancel").disabled).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    act(() => void fireEvent.click(screen.getAllByRole("button", { name: "Close" }).at(-1)!));
    expect(pageReload.reload).toHaveBeenCalledTimes(1);
    expect(sent).not.toContain("restore_cancel");
  });

  it("another apply failure warns and lets the owner close again", async () => {
    answers.restore_apply = [
      () => {
        throw "nothing is ready to restore; choose the file again";
      },
    ];
    const onClose = await open();
    await pick();
    await screen.findByText(/File checked/);
    await confirmWithPin();
    await screen.findByText("Nothing is ready to restore: choose the file again.");
    expect(button("Yes, replace everything and restore").disabled).toBe(false);
    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(sent.at(-1)).toBe("restore_cancel");
    expect(takeNote()).toBeNull();
  });

  it.each(["en", "km"] as const)("in the demo refuses a file that is not a database in the screen's language, the engine's text kept for the log (%s)", async (lang) => {
    delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
    const log = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await open(VAULT, lang);
    await pick(new TextEncoder().encode("not a database at all, just some text ".repeat(20)));
    await screen.findByText(translate(lang, "restore_invalid"), { exact: false }, { timeout: 5000 });
    expect(document.querySelector(".small-reason")?.textContent).toBe(translate(lang, "restore_not_db"));
    expect(log.mock.calls.map((c) => c.join(" ")).join("\n")).toMatch(/file is not a database/);
    expect(sent).toEqual([]);
    log.mockRestore();
  });

  // Files that open as databases: each refusal of the demo's own check is said as what it is.
  const otherDatabase = async () => {
    const other = await createBrowserAdapter();
    await other.run("CREATE TABLE t(x)");
    return other.exportBytes!();
  };
  const damagedDatabase = async () => {
    // An index that no longer matches its table: the file opens, and only its integrity check fails.
    const other = await createBrowserAdapter();
    await other.run("CREATE TABLE t(a, b)");
    await other.run("CREATE INDEX i ON t(a)");
    await other.run("INSERT INTO t VALUES(1, 2), (3, 4)");
    await other.run("PRAGMA writable_schema = ON");
    await other.run("UPDATE sqlite_master SET sql = 'CREATE INDEX i ON t(b)' WHERE name = 'i'");
    return other.exportBytes!();
  };
  it.each([
    ["a database Quenby never made", "en", otherDatabase, "The file is a database, but not one Quenby made."],
    ["a database Quenby never made", "km", otherDatabase, translate("km", "restore_not_ours")],
    ["a file that fails the integrity check", "en", damagedDatabase, "The file is damaged: it failed the database's own check."],
    ["a file that fails the integrity check", "km", damagedDatabase, translate("km", "restore_damaged")],
  ] as const)("in the demo says %s in the screen's language (%s)", async (_, lang, make, shown) => {
    delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
    const log = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const bytes = await make();
    await open(VAULT, lang);
    await pick(bytes);
    await screen.findByText(translate(lang, "restore_invalid"), { exact: false }, { timeout: 5000 });
    expect(document.querySelector(".small-reason")?.textContent).toBe(shown);
    log.mockRestore();
  });

  // The backend's reasons (and a failure it threw) as a Khmer screen says them: never the English.
  it.each([
    ["the file is damaged or is not a database", translate("km", "restore_not_db")],
    ["it does not open as a database (file is not a database)", translate("km", "restore_not_db")],
    ["it contains a unique index products(name), which Quenby never makes, so it may have been tampered with", translate("km", "restore_tampered")],
    ["preparing it failed: database or disk is full", translate("km", "disk_full")],
    ["preparing it failed: the copy did not verify", translateWith("km", "err_general", { d: "preparing it failed: the copy did not verify" })],
  ])("says %j in Khmer", async (reason, shown) => {
    const log = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    answers.restore_stage = [() => ({ ...GOOD, ok: false, reason })];
    await open(VAULT, "km");
    await pick();
    await screen.findByText(translate("km", "restore_invalid"), { exact: false });
    expect(document.querySelector(".small-reason")?.textContent).toBe(shown);
    expect(log.mock.calls.at(-1)?.at(-1)).toBe(reason);
    log.mockRestore();
  });
});
