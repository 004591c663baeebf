// @vitest-environment jsdom
// Every card and dialog that shows a caught failure, with the disk full: the
// backend and the engine answer in their own English, and the person reads the
// disk's sentence in the language on screen instead.
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { ExportCard } from "../counter/ExportCard";
import { DICTIONARY, translateWith, type Lang } from "../i18n";
import { exportsFor, publish } from "../ledger/exportRuns";
import type { UserRow } from "../ledger/pins";
import { EncryptionCard } from "../security/EncryptionCard";
import { ForgotPinFlow } from "../security/ForgotPinFlow";
import { clearOwnerConfirm } from "../security/ownerConfirm";
import { RecoveryScreen } from "../security/RecoveryScreen";
import { RecoverySheetDialog } from "../security/RecoverySheetDialog";
import { groupsOf4, recoveryKeyOf } from "../security/recoveryKey";
import { RestoreWizard } from "../security/RestoreWizard";
import { UsersCard } from "../security/UsersCard";
import { setCommandSender, type RestoreCheck } from "../security/vault";
import type { VaultRecord } from "../shell/appContext";
import { renderWithApp } from "../test/appHarness";
import { folderCommand, NOT_A_FOLDER_COMMAND } from "../test/backupFolder";
import { keepLogged } from "../test/consoleLog";
import { failingDisk } from "../test/db";
import { engineRefusals, ROLLBACK_AFTER_FULL_DISK } from "../test/engineLog";
import { addUser } from "../test/ledgerFixtures";
import { saidTwice } from "../test/nothingKept";
import { BackupLine, BackupProblemBanner } from "./BackupStatus";
import { backupProblem, clearBackupRun, closeTimeBackup, startDayBackup } from "./backupRuns";
import { BackupsCard } from "./BackupsCard";
import { MenuOrderCard } from "./MenuOrderCard";
import { PharmacyCard } from "./PharmacyCard";

// What the backend answers when a file cannot be written, and what the engine says for a statement.
const BACKEND_FULL = "copying the database file: No space left on device";
const ENGINE_FULL = "database or disk is full";
const OWNER_PIN = "470261";
const KEY = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => i));
const GOOD: RestoreCheck = {
  ok: true,
  needsKey: false,
  reason: null,
  products: 3,
  lastActivity: null,
  migrations: [1],
  encryptedSource: true,
};
const VAULT: VaultRecord = { encrypted: true, recoverySaved: true, escrowed: false, escrowFull: false, keyId: "K7", supportBuild: false };

// The backend as each screen finds it: `full` names the commands the full
// disk refuses, and "page" the page's own new rows.
let full: Set<string>;
// The language on screen, and its texts that the rows press.
let lang: Lang;
let d: (typeof DICTIONARY)["en"];
let answers: Record<string, () => unknown>;
let db: DbAdapter;
let owner: UserRow;

async function backend(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
  if (full.has(name)) throw BACKEND_FULL;
  if (name in answers) return answers[name]!();
  const folder = folderCommand({ files: [], calls: [] }, name, args);
  return folder === NOT_A_FOLDER_COMMAND ? null : folder;
}

beforeEach(async () => {
  clearOwnerConfirm();
  full = new Set();
  answers = {
    db_recovery_key: () => KEY,
    db_recovery_requests: () => [],
    legacy_status: () => ({ folder: "C:\\Vellmark", plainFiles: 2 }),
    owner_reset_request: () => ({ text: "QNBR AAAA BBBB", made: "2026-03-01" }),
    restore_stage: () => GOOD,
  };
  (window as unknown as { __QUENBY__?: unknown }).__QUENBY__ = { invoke: backend, event: { listen: async () => () => undefined } };
  setCommandSender((name, args) => backend(name, args as Record<string, unknown>));
  const base = await createBrowserAdapter();
  await migrate(base);
  // The engine refuses new rows once the disk is full; "page" in `full` turns it on.
  db = {
    ...failingDisk(base, (sql) => full.has("page") && /^\s*INSERT/i.test(sql), ENGINE_FULL),
    backup: (name) => backend("db_backup", { name }).then(() => undefined),
  };
  const id = await addUser(base, { name: "Sophea", role: "owner", pin: OWNER_PIN });
  owner = (await base.get<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE id = ?", [id]))!;
  await addUser(base, { name: "Dara", role: "cashier", pin: "2958" });
});

afterEach(async () => {
  cleanup();
  clearBackupRun();
  setCommandSender(null);
  delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
  await db.close();
});

const show = (ui: ReactNode, vault: VaultRecord | null = VAULT) => renderWithApp(ui, { db, user: owner, lang, vault });
const press = (name: string) => act(async () => void fireEvent.click(screen.getByRole("button", { name })));
const pressFound = async (name: string) => {
  const button = await screen.findByRole("button", { name });
  await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
  await act(async () => void fireEvent.click(button));
};
const type = (el: Element, value: string) => act(() => void fireEvent.change(el, { target: { value } }));
const field = (id: string) =>
  waitFor(() => {
    const el = document.getElementById(id);
    if (!el) throw new Error(`#${id} is not shown`);
    return el;
  });

async function ownerPin() {
  await type(await screen.findByLabelText(d.pin_label), OWNER_PIN);
  await press(d.approve);
}

const pickFile = () =>
  act(async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    // jsdom's File cannot read itself.
    const file = Object.assign(new File([bytes], "backup.db"), { arrayBuffer: async () => bytes.slice().buffer });
    fireEvent.change(screen.getByTestId("restore-file"), { target: { files: [file] } });
  });

async function onUserRow(name: string, button: string) {
  const row = await waitFor(() => {
    const found = document.querySelector<HTMLElement>(`tr[data-user="${name}"]`);
    if (!found) throw new Error(`${name} is not listed`);
    return found;
  });
  await act(async () => void fireEvent.click(within(row).getByText(button)));
}

/** Opens a dialog of the users card behind the owner's PIN, fills its fields and saves. */
async function userDialog(open: () => Promise<void>, fields: Record<string, string>) {
  show(<UsersCard />);
  await open();
  await ownerPin();
  for (const [id, value] of Object.entries(fields)) await type(await field(id), value);
  await press(d.save);
}

const ROWS: [string, string[], () => Promise<unknown>][] = [
  ["the backups card's Back up now", ["db_backup"], async () => {
    show(<BackupsCard />);
    await pressFound(d.backup_now);
  }],
  ["the line of the day's backup at start", ["db_backup"], async () => {
    show(<BackupLine lang={lang} />);
    await act(() => startDayBackup(db));
  }],
  ["the notice of a backup not made at close", ["db_backup"], async () => {
    await closeTimeBackup(db);
    show(<BackupProblemBanner db={db} lang={lang} problem={(await backupProblem(db))!} onGone={() => undefined} />);
  }],
  ["the notice's own Back up now", ["db_backup"], async () => {
    show(<BackupProblemBanner db={db} lang={lang} problem={{ at: "", cut: true, reason: "" }} onGone={() => undefined} />);
    await pressFound(d.backup_now);
  }],
  ["the restore wizard's check of the file", ["restore_stage"], async () => {
    show(<RestoreWizard onClose={() => undefined} />);
    await pickFile();
  }],
  ["the restore wizard's check that could not prepare the file", [], async () => {
    answers.restore_stage = () => ({ ...GOOD, ok: false, reason: `preparing it failed: writing the ready copy: ${ENGINE_FULL}` });
    show(<RestoreWizard onClose={() => undefined} />);
    await pickFile();
  }],
  ["the restore wizard's recovery key", ["restore_stage_key"], async () => {
    answers.restore_stage = () => ({ ...GOOD, ok: false, needsKey: true });
    show(<RestoreWizard onClose={() => undefined} />);
    await pickFile();
    await type(await field("restore-key-in"), KEY);
    await pressFound(d.restore_try_key);
  }],
  ["the restore wizard's restore", ["restore_apply"], async () => {
    show(<RestoreWizard onClose={() => undefined} />);
    await pickFile();
    await pressFound(d.confirm_restore);
    await ownerPin();
  }],
  ["the export card's line of an export the disk stopped", [], async () => {
    publish(exportsFor(db), { kind: "sales", written: 4000, total: 9000, state: "failed", error: `writing /data/exports/quenby-sales.csv.part: No space left on device` });
    show(<ExportCard />);
  }],
  ["the recovery sheet fetching the key", ["db_recovery_key"], async () => {
    show(<RecoverySheetDialog mode="settings" onClose={() => undefined} />);
  }],
  ["the recovery sheet confirming the groups", ["db_recovery_saved"], async () => {
    show(<RecoverySheetDialog mode="settings" onClose={() => undefined} />);
    await pressFound(d.recovery_next_check);
    for (const input of document.querySelectorAll<HTMLInputElement>(".recovery-group-in"))
      await type(input, groupsOf4(KEY)[Number(input.id.replace("recovery-group-", "")) - 1]!);
    await pressFound(d.recovery_done);
  }],
  ["the recovery sheet postponed", ["page"], async () => {
    show(<RecoverySheetDialog mode="gate" onClose={() => undefined} />);
    await press(d.recovery_not_now);
    act(() => void fireEvent.click(screen.getByRole("checkbox")));
    await pressFound(d.recovery_not_now);
  }],
  ["the encryption card's old files", ["legacy_encrypt"], async () => {
    show(<EncryptionCard />);
    await pressFound(translateWith(lang, "legacy_encrypt", { n: 2 }));
    await ownerPin();
  }],
  ["the encryption card's plain copy", ["db_export_plain"], async () => {
    show(<EncryptionCard />);
    await pressFound(d.plain_copy_make);
    await ownerPin();
  }],
  ["the recovery screen", ["db_unlock"], async () => {
    show(<RecoveryScreen lang={lang} setLang={() => undefined} reason="no-key" />);
    await type(await field("recovery-key-in"), KEY);
    await pressFound(d.recovery_unlock);
  }],
  ["the forgotten PIN's request", ["owner_reset_request"], async () => {
    show(<ForgotPinFlow lang={lang} owner={owner} onBack={() => undefined} onDone={() => undefined} />);
  }],
  ["the forgotten PIN's reset", ["owner_reset_apply"], async () => {
    show(<ForgotPinFlow lang={lang} owner={owner} onBack={() => undefined} onDone={() => undefined} />);
    await screen.findByText("QNBR AAAA BBBB");
    await type(await field("reset-code"), "QNBC " + "ABCD ".repeat(27));
    await type(await field("reset-pin"), "806142");
    await type(await field("reset-pin2"), "806142");
    await pressFound(d.reset_set_pin);
  }],
  ["the add-user dialog", ["page"], () => userDialog(() => pressFound(d.add_user), { "user-name": "Mony", "user-pin": "3958" })],
  ["the edit-user dialog", ["page"], () => userDialog(() => onUserRow("Dara", d.edit), { "edit-user-name": "Dara Sok" })],
  ["the set-PIN dialog", ["page"], () => userDialog(() => onUserRow("Dara", d.set_pin), { "pin-new": "3958" })],
  ["the users card's deactivate", ["page"], async () => {
    show(<UsersCard />);
    await onUserRow("Dara", d.deactivate);
    await ownerPin();
  }],
  ["the pharmacy card", ["page"], async () => {
    show(<PharmacyCard />);
    await press(d.save);
  }],
  ["the menu-order card", ["page"], async () => {
    show(<MenuOrderCard />);
    // The stored order, once read, leaves the card clean: the reset comes after it.
    await vi.waitFor(async () => {
      await press(d.menu_reset);
      expect((screen.getByRole("button", { name: d.save }) as HTMLButtonElement).disabled).toBe(false);
    });
    await press(d.save);
  }],
];

// What the code logs on the way keeps the failure in the backend's words, for
// whoever reads the log; other rows log nothing.
const LOGGED: Record<string, RegExp> = {
  "the line of the day's backup at start": /^backup maintenance failed .*: No space left on device$/,
  "the restore wizard's check of the file": /^the restore check refused the file: .*: No space left on device$/,
  "the restore wizard's check that could not prepare the file": /^the restore check refused the file: .*: database or disk is full$/,
};

describe.each(["en", "km"] as const)("in %s", (language) => {
  it.each(ROWS)("%s says a full disk in words", async (name, refused, run) => {
    const logged = keepLogged(/no space left on device|database or disk is full/i);
    lang = language;
    d = DICTIONARY[language];
    full = new Set(refused);
    await run();
    const text = () => document.body.textContent ?? "";
    await waitFor(() => expect(text()).toContain(d.disk_full));
    // Each message says once that nothing was kept, however it was put together.
    expect(saidTwice(document.body, language)).toEqual([]);
    expect(text()).not.toMatch(/no space left on device|database or disk is full/i);
    if (language === "km") expect(text()).not.toContain(DICTIONARY.en.disk_full);
    expect(logged).toEqual(LOGGED[name] ? [expect.stringMatching(LOGGED[name])] : []);
    expect(engineRefusals()).toEqual(refused.includes("page") ? [ROLLBACK_AFTER_FULL_DISK] : []);
  });
});
