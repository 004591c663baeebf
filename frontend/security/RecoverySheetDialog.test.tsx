// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import type { VaultRecord } from "../shell/appContext";
import { renderWithApp } from "../test/appHarness";
import { addUser } from "../test/ledgerFixtures";
import { clearOwnerConfirm } from "./ownerConfirm";
import { groupsOf4, recoveryKeyOf } from "./recoveryKey";
import { RecoverySheetDialog } from "./RecoverySheetDialog";
import { setCommandSender } from "./vault";

const KEY = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => i));
const VAULT: VaultRecord = { encrypted: true, recoverySaved: false, escrowed: false, escrowFull: false, keyId: null, supportBuild: false };
let sent: string[];
let keyAnswers: (() => unknown)[];

beforeEach(() => {
  clearOwnerConfirm();
  vi.spyOn(Math, "random").mockReturnValue(0); // groups 1, 2 and 3
  sent = [];
  keyAnswers = [];
  setCommandSender(async (name) => {
    sent.push(name);
    if (name === "db_recovery_key") return (keyAnswers.shift() ?? (() => KEY))();
    if (name === "backups_encrypt_old") return { converted: 2, failed: [] };
    return null;
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  setCommandSender(null);
});

async function open(mode: "gate" | "settings", vault: VaultRecord = VAULT) {
  const db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner", pin: "123456" });
  const user = (await db.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;
  const onClose = vi.fn();
  renderWithApp(<RecoverySheetDialog mode={mode} onClose={onClose} />, { db, user, vault });
  const actions = async () =>
    (await db.all<{ action: string; detail: string }>("SELECT action, detail FROM audit_log ORDER BY id")).map((r) => r.action);
  return { db, onClose, actions };
}

const click = (name: string | RegExp) => act(async () => void fireEvent.click(screen.getByRole("button", { name })));
const type = (label: string, value: string) => act(() => void fireEvent.change(screen.getByLabelText(label), { target: { value } }));

describe("recovery sheet dialog", () => {
  it("settings mode: fetches once, shows the key after its row, checks the typed groups and saves", async () => {
    const { onClose, actions } = await open("settings", { ...VAULT, escrowed: true });
    await screen.findByText(groupsOf4(KEY)[13]!);
    expect(sent.filter((n) => n === "db_recovery_key")).toHaveLength(1);
    expect(await actions()).toEqual(["RECOVERY_KEY_SHOWN"]);

    await click("Next: check the sheet");
    type("Group 1", "000g");
    type("Group 2", "40-r4");
    type("Group 3", "0M3");
    await click("Confirm");
    expect(screen.getByRole("alert").textContent).toMatch(/does not match/);
    await click("Back");
    await click("Next: check the sheet");
    expect((screen.getByLabelText("Group 2") as HTMLInputElement).value).toBe("40-r4");
    type("Group 3", "oM30");
    await click("Confirm");
    await waitFor(() => expect(onClose).toHaveBeenCalledWith(true));
    await screen.findByText("Recovery key confirmed.");
    await waitFor(async () => expect(await actions()).toEqual(["RECOVERY_KEY_SHOWN", "RECOVERY_KEY_SAVED", "ENCRYPT_OLD_BACKUPS"]));
    expect(sent).toEqual(["db_recovery_key", "db_recovery_saved", "backups_encrypt_old"]);
  });

  it("warns in the person's words when the owner declines the PIN the backend asked for", async () => {
    keyAnswers.push(() => {
      throw "OWNER_PIN_NEEDED: the owner's PIN is needed again";
    });
    const { actions } = await open("settings");
    await screen.findByLabelText("PIN");
    await act(async () => void fireEvent.click(screen.getAllByRole("button", { name: "Cancel" }).at(-1)!));
    await screen.findByText("The owner's PIN is needed again: confirm it and try once more.");
    expect(sent).toEqual(["db_recovery_key"]);
    expect(await actions()).toEqual([]);
    expect(screen.queryByText(groupsOf4(KEY)[0]!)).toBeNull();
  });

  it("gate mode: no way out but postponing with the tick, or confirming", async () => {
    const { onClose, actions } = await open("gate");
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(onClose).not.toHaveBeenCalled();
    expect(sent).toEqual([]);

    await click("Not now");
    const later = screen.getByRole("button", { name: "Not now" }) as HTMLButtonElement;
    expect(later.disabled).toBe(true);
    act(() => void fireEvent.click(screen.getByRole("checkbox")));
    await click("Not now");
    await waitFor(() => expect(onClose).toHaveBeenCalledWith(false));
    expect(await actions()).toEqual(["RECOVERY_KEY_POSTPONED"]);
  });
});
