// @vitest-environment jsdom
// The vault screens over the real backend: a restore, an owner PIN reset and
// an unlock with the recovery key, each through the screen's own calls.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { parseOpenError } from "../data/openErrors";
import { signIn, type UserRow } from "../ledger/pins";
import { bootDesktop } from "../app/boot";
import { renderWithApp } from "../test/appHarness";
import { hostUnavailable, startHost, type HostProcess } from "../test/hostInvoke";
import { addProduct, addUser } from "../test/ledgerFixtures";
import { translate } from "../i18n";
import { SUPPORT_WORDS } from "../test/installWords";
import { recoveryKeyOf } from "./recoveryKey";
import { sealingDeskLines, testDesk } from "../test/supportDesk";
import { ForgotPinFlow } from "./ForgotPinFlow";
import { clearOwnerConfirm } from "./ownerConfirm";
import { pageReload } from "./pageReload";
import { RecoveryScreen } from "./RecoveryScreen";
import { RestoreWizard } from "./RestoreWizard";
import { setCommandSender, takeNote, type CommandSender } from "./vault";

vi.hoisted(() => {
  process.env.QUENBY_HOST ||= `${process.cwd()}/../build/quenby-host`;
});

let skip: string | undefined;
const homes: string[] = [];
const hosts: HostProcess[] = [];
beforeAll(async () => {
  skip = await hostUnavailable();
}, 60_000);
beforeEach(() => {
  clearOwnerConfirm();
  pageReload.reload = vi.fn();
  (window as unknown as { __QUENBY__?: unknown }).__QUENBY__ = { invoke: async () => null, event: {} };
});
afterEach(async () => {
  cleanup();
  setCommandSender(null);
  delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
  takeNote();
  for (const h of hosts.splice(0)) await h.stop().catch(() => undefined);
  for (const home of homes.splice(0)) rmSync(home, { recursive: true, force: true });
});

function host(home: string, env: Record<string, string> = {}) {
  const h = startHost(env, home);
  hosts.push(h);
  setCommandSender(h.invoke as CommandSender);
  return h;
}
function newHome() {
  const home = mkdtempSync(join(tmpdir(), "quenby-vault-screens-"));
  homes.push(home);
  return home;
}
const appFolder = (home: string) => {
  const data = join(home, "data");
  return join(data, readdirSync(data)[0]!);
};
async function owner(h: HostProcess, pin = "470261") {
  const db = await createDesktopAdapter(h.invoke);
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner", pin });
  const user = (await db.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;
  return { db, user };
}

describe("vault screens over quenby-host", () => {
  it("restores a staged backup, and the next start reopens the restored data with its audit row", async ({ skip: skipTest }) => {
    if (skip) return skipTest(skip);
    const home = newHome();
    const h = host(home);
    const { db, user } = await owner(h);
    await addProduct(db, { name: "Kept in the backup" });
    await db.backup!("quenby-backup-2024-01-31-0900.db");
    await addProduct(db, { name: "Made after the backup" });
    const bytes = readFileSync(join(appFolder(home), "backups", "quenby-backup-2024-01-31-0900.db"));

    renderWithApp(<RestoreWizard onClose={() => undefined} />, { db, user });
    await act(async () => {
      const file = Object.assign(new File([bytes], "b.db"), { arrayBuffer: async () => new Uint8Array(bytes).buffer });
      fireEvent.change(screen.getByTestId("restore-file"), { target: { files: [file] } });
    });
    await screen.findByText(/File checked: 1 product,/, undefined, { timeout: 10_000 });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Yes, replace everything and restore" })));
    const pinField = await screen.findByLabelText("PIN");
    act(() => void fireEvent.change(pinField, { target: { value: "470261" } }));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Approve" })));
    await waitFor(() => expect(pageReload.reload).toHaveBeenCalled(), { timeout: 10_000 });

    const { db: reopened } = await bootDesktop(h.invoke);
    const names = await reopened.all<{ name: string }>("SELECT name FROM products ORDER BY id");
    expect(names.map((r) => r.name)).toEqual(["Kept in the backup"]);
    const row = await reopened.get<{ detail: string }>("SELECT detail FROM audit_log WHERE action = 'RESTORE_BACKUP'");
    expect(row?.detail).toMatch(/^restored by Sophea: 1 products, last activity .*; the data from before is in backups\/quenby-backup-.*-before-restore\.db$/);
    expect(readdirSync(join(appFolder(home), "backups")).some((n) => n.endsWith("-before-restore.db"))).toBe(true);
  }, 60_000);

  it("resets a forgotten owner PIN with a code signed by the support desk", async ({ skip: skipTest }) => {
    if (skip) return skipTest(skip);
    const desk = testDesk(0x35);
    const home = newHome();
    const keysFile = join(home, "keys.conf");
    writeFileSync(keysFile, `# test keys\n${desk.keyLine}`, { mode: 0o600 });
    const h = host(home, { QUENBY_KEYS_CONFIG_FOR_TESTS: keysFile });
    const { db, user } = await owner(h);
    const onDone = vi.fn();
    render(<ForgotPinFlow lang="en" owner={user} onBack={() => undefined} onDone={onDone} />);
    const request = await screen.findByLabelText("Reset request", undefined, { timeout: 10_000 });
    const code = desk.resetCodeFor(request.textContent!);
    act(() => {
      fireEvent.change(screen.getByLabelText(/Type the reset code/), { target: { value: code } });
      fireEvent.change(screen.getByLabelText("New PIN (6 to 8 digits)"), { target: { value: "582914" } });
      fireEvent.change(screen.getByLabelText("Confirm PIN"), { target: { value: "582914" } });
    });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Set new PIN" })));
    await screen.findByText("The new PIN is set. Sign in with it now.", undefined, { timeout: 10_000 });
    expect(await signIn(db, user.id, "582914")).toMatchObject({ ok: true });
    expect(await signIn(db, user.id, "470261")).toMatchObject({ ok: false });
  }, 60_000);

  // The state folder holds the user's secret the key file is locked with: lost, the key file no longer opens.
  it("with the state folder lost, the unlock screen offers support only where the support desk's key is configured", async ({ skip: skipTest }) => {
    if (skip) return skipTest(skip);
    for (const configured of [false, true]) {
      const home = newHome();
      const env: Record<string, string> = {};
      if (configured) {
        env.QUENBY_KEYS_CONFIG_FOR_TESTS = join(home, "keys.conf");
        writeFileSync(env.QUENBY_KEYS_CONFIG_FOR_TESTS, sealingDeskLines(0x47), { mode: 0o600 });
      }
      const first = host(home, env);
      await owner(first);
      await first.stop();
      hosts.splice(0);
      rmSync(join(home, "state"), { recursive: true, force: true });

      const second = host(home, env);
      const needed = parseOpenError(await second.invoke("db_open", { stamp: "2024-02-01-090000" }).catch((e: unknown) => e));
      expect(needed).not.toBeNull();
      render(<RecoveryScreen lang="en" setLang={() => undefined} reason={needed!.reason} />);
      await screen.findByText(translate("en", configured ? "recovery_call_support" : "recovery_sheet_only"), undefined, { timeout: 10_000 });
      expect(screen.getByText(translate("en", configured ? "recovery_type" : "recovery_type_sheet"))).toBeTruthy();
      expect(SUPPORT_WORDS.en.test(document.body.textContent!)).toBe(configured);

      // A valid key of other data: the backend's refusal points where keys come from here.
      const other = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => i + 5));
      act(() => void fireEvent.change(screen.getByLabelText("Recovery key"), { target: { value: other } }));
      await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Unlock" })));
      await screen.findByText(translate("en", configured ? "err_key_other_db" : "err_key_other_db_sheet"), undefined, { timeout: 10_000 });
      cleanup();
      await second.stop();
      hosts.splice(0);
    }
  }, 60_000);

  it("unlocks with the recovery key read before, once the key file is gone", async ({ skip: skipTest }) => {
    if (skip) return skipTest(skip);
    const home = newHome();
    const first = host(home);
    await owner(first);
    await first.invoke("owner_confirm", { userId: 1, pin: "470261" });
    const key = (await first.invoke("db_recovery_key")) as string;
    await first.stop();
    hosts.splice(0);
    for (const name of ["quenby.key", "quenby.key.bak"]) {
      const path = join(appFolder(home), name);
      if (existsSync(path)) rmSync(path);
    }

    const second = host(home);
    await expect(second.invoke("db_open", { stamp: "2024-02-01-090000" })).rejects.toMatch(/^RECOVERY_NEEDED/);
    render(<RecoveryScreen lang="en" setLang={() => undefined} reason="no-key" />);
    act(() => void fireEvent.change(screen.getByLabelText("Recovery key"), { target: { value: key.toLowerCase() } }));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Unlock" })));
    await waitFor(() => expect(pageReload.reload).toHaveBeenCalled(), { timeout: 10_000 });
    expect(takeNote()?.action).toBe("UNLOCK_WITH_RECOVERY_KEY");
    const db = await createDesktopAdapter(second.invoke);
    expect(await db.get<{ name: string }>("SELECT name FROM users WHERE id = 1")).toEqual({ name: "Sophea" });
  }, 60_000);
});
