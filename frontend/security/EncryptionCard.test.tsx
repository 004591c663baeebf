// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { translate } from "../i18n";
import type { UserRow } from "../ledger/pins";
import type { VaultRecord } from "../shell/appContext";
import { renderWithApp } from "../test/appHarness";
import { SUPPORT_WORDS } from "../test/installWords";
import { addUser } from "../test/ledgerFixtures";
import { EncryptionCard } from "./EncryptionCard";
import { clearOwnerConfirm } from "./ownerConfirm";
import { recoveryKeyOf } from "./recoveryKey";
import { setCommandSender } from "./vault";

const KEY = recoveryKeyOf(new Uint8Array(32));
const BASE: VaultRecord = { encrypted: true, recoverySaved: false, escrowed: false, escrowFull: true, keyId: "K7", supportBuild: false };
let sent: string[];
let legacy: { converted: number; failed: string[] };

beforeEach(() => {
  clearOwnerConfirm();
  vi.spyOn(Math, "random").mockReturnValue(0);
  sent = [];
  legacy = { converted: 1, failed: ["a.db: locked", "x".repeat(500)] };
  (window as unknown as { __QUENBY__?: unknown }).__QUENBY__ = { invoke: async () => null, event: {} };
  setCommandSender(async (name) => {
    sent.push(name);
    if (name === "legacy_status") return { folder: "C:\\Vellmark", plainFiles: 3 };
    if (name === "legacy_encrypt") return legacy;
    if (name === "db_export_plain") return "C:\\Quenby\\quenby-plain.db";
    if (name === "db_recovery_key") return KEY;
    if (name === "backups_encrypt_old") return { converted: 0, failed: [] };
    return null;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setCommandSender(null);
  delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
});

async function show(vault: VaultRecord | null, lang: "en" | "km" = "en") {
  const db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner", pin: "123456" });
  const user = (await db.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;
  const view = renderWithApp(<EncryptionCard />, { db, user, vault, lang });
  await act(async () => undefined);
  return { db, view };
}
const text = () => document.body.textContent ?? "";
const has = (name: RegExp) => screen.queryByRole("button", { name }) !== null;
async function pin() {
  const field = await screen.findByLabelText("PIN");
  act(() => void fireEvent.change(field, { target: { value: "123456" } }));
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Approve" })));
}

describe("encryption card", () => {
  it("draws nothing in the demo", async () => {
    delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
    await show(BASE);
    expect(document.querySelector(".encryption-card")).toBeNull();
    expect(sent).toEqual([]);
  });

  it.each([
    ["escrowed, copy partial", { escrowed: true, escrowFull: false }, /key K7/, true, false, true],
    ["escrowed, partial flag missing", { escrowed: true, escrowFull: undefined }, /key K7/, false, false, true],
    ["support build, no sealed copy", { supportBuild: true }, /could not be saved this time/, false, true, false],
    ["not saved", {}, /has not been confirmed yet/, false, true, false],
    ["saved", { recoverySaved: true }, /printed and checked against the sheet/, false, true, true],
  ])("%s", async (_name, over, line, partial, sheetButton, legacyButton) => {
    await show({ ...BASE, ...over } as VaultRecord);
    expect(text()).toMatch(line);
    expect(text().includes("could not be written yet")).toBe(partial);
    expect(has(/Show and print the recovery key/)).toBe(sheetButton);
    await waitFor(() => expect(sent).toContain("legacy_status"));
    expect(has(/Encrypt the old Vellmark files \(3\)/)).toBe(legacyButton);
    expect(text().includes("C:\\Vellmark")).toBe(legacyButton);
  });

  // The support desk's help is offered where its key is configured or its sealed copy exists; elsewhere
  // the card names the printed sheet alone.
  it.each([
    ["no support keys, sheet not saved", {}, "enc_on_sheet", false],
    ["no support keys, sheet saved", { recoverySaved: true }, "enc_on_sheet", false],
    ["support keys, sealed copy kept", { supportBuild: true, escrowed: true }, "enc_on", true],
    ["support keys, sealed copy not made", { supportBuild: true }, "enc_on", true],
  ])("%s: says what this installation can do, in both languages", async (_name, over, said, support) => {
    for (const lang of ["en", "km"] as const) {
      await show({ ...BASE, ...over }, lang);
      expect(screen.getByText(translate(lang, said))).toBeTruthy();
      expect(SUPPORT_WORDS[lang].test(text())).toBe(support);
      cleanup();
    }
  });

  it("support build: after a confirmed sheet the saved line and the old-folder button appear", async () => {
    await show({ ...BASE, supportBuild: true });
    act(() => void fireEvent.click(screen.getByRole("button", { name: /Show and print/ })));
    await pin();
    await waitFor(() => expect((screen.getByRole("button", { name: "Next: check the sheet" }) as HTMLButtonElement).disabled).toBe(false));
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Next: check the sheet" })));
    for (const n of [1, 2, 3]) act(() => void fireEvent.change(screen.getByLabelText(`Group ${n}`), { target: { value: "0000" } }));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Confirm" })));
    await screen.findByText(/printed and checked against the sheet/);
    expect(text()).toMatch(/could not be saved this time/);
    await screen.findByRole("button", { name: /Encrypt the old Vellmark files \(3\)/ });
    expect(sent.filter((n) => n === "legacy_status").length).toBeGreaterThanOrEqual(2);
  });

  it("encrypts the old folder: a partial run warns and its row names the failures cut to 400", async () => {
    const { db } = await show({ ...BASE, recoverySaved: true });
    const button = await screen.findByRole("button", { name: /Encrypt the old Vellmark/ });
    act(() => void fireEvent.click(button));
    await pin();
    await screen.findByText("1 old Vellmark file(s) encrypted.");
    const row = await db.get<{ detail: string }>("SELECT detail FROM audit_log WHERE action = 'ENCRYPT_VELLMARK_FOLDER'");
    expect(row?.detail).toBe(
      "1 file(s) in the old Vellmark folder encrypted; could not encrypt: " + ("a.db: locked; " + "x".repeat(500)).slice(0, 400),
    );
    expect(screen.getByText("1 old Vellmark file(s) encrypted.").closest(".toast")?.classList.contains("warn")).toBe(true);
  });

  it("saves a plain copy: the row first, then the path", async () => {
    const { db } = await show({ ...BASE, recoverySaved: true });
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Save an unencrypted copy" })));
    await pin();
    await screen.findByText(/Saved, unencrypted: C:\\Quenby\\quenby-plain.db/);
    const row = await db.get<{ detail: string }>("SELECT detail FROM audit_log WHERE action = 'EXPORT_UNENCRYPTED'");
    expect(row?.detail).toBe("the owner saved an unencrypted copy of the database: C:\\Quenby\\quenby-plain.db");
  });
});
