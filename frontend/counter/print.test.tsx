// @vitest-environment jsdom
// The Print of the receipt and of the recovery sheet (the labels' has its own
// tests), over a printer whose faces load when the test lets them: each press
// goes through the shared print guard, so what failed reaches the person and a
// press made while the faces load prints nothing more.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { errorText } from "../ledger/refusals";
import { ReceiptDialog } from "./ReceiptDialog";
import { clearOwnerConfirm } from "../security/ownerConfirm";
import { recoveryKeyOf } from "../security/recoveryKey";
import { RecoverySheetDialog } from "../security/RecoverySheetDialog";
import { setCommandSender } from "../security/vault";
import { renderWithApp } from "../test/appHarness";
import { addUser, saleResult } from "../test/ledgerFixtures";
import { translate, type Lang } from "../i18n";
import { expectOneSheetWhileFacesLoad, facesMissing, keepPrintLog, printed, stoppedBy } from "../test/printStandIn";

vi.mock("../shell/printing", async (original) => (await import("../test/printStandIn")).printStandIn(await original()));

let db: DbAdapter;
let owner: UserRow;
beforeEach(async () => {
  printed.reset();
  clearOwnerConfirm();
  setCommandSender(async (name) => (name === "db_recovery_key" ? recoveryKeyOf(new Uint8Array(32)) : null));
  db = await createBrowserAdapter();
  await migrate(db);
  owner = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [await addUser(db, { name: "Sophea", role: "owner" })]))!;
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  setCommandSender(null);
  await db.close();
});

const SALE = saleResult({});
const product = () => ({ name: "Multivitamin adult", unit: "bottle" });

const openReceipt = async (lang: Lang) => {
  renderWithApp(<ReceiptDialog sale={SALE} productById={product} onClose={() => undefined} />, { db, user: owner, lang });
  return screen.getByRole<HTMLButtonElement>("button", { name: translate(lang, "print") });
};

// Each dialog shown in `lang`, and its Print button once it can print.
const DIALOGS: [string, (lang: Lang) => Promise<HTMLButtonElement>][] = [
  ["receipt", openReceipt],
  [
    "recovery sheet",
    async (lang) => {
      renderWithApp(<RecoverySheetDialog mode="settings" onClose={() => undefined} />, { db, user: owner, lang, vault: null });
      const print = screen.getByRole<HTMLButtonElement>("button", { name: translate(lang, "recovery_print") });
      await waitFor(() => expect(print.disabled).toBe(false));
      return print;
    },
  ],
];

const press = (button: HTMLElement) => act(async () => void fireEvent.click(button));

describe.each(DIALOGS)("Print on the %s", (_name, open) => {
  it.each<Lang>(["en", "km"])(
    "a face that did not load leaves a message in the person's language (%s) that waits for its Close",
    async (lang) => {
      const log = keepPrintLog();
      printed.refusal = facesMissing();
      await press(await open(lang));
      const message = (await screen.findByText(translate(lang, "print_fonts_missing"))).closest<HTMLElement>(".toast")!;
      // A staying toast, not a passing one: it has no timer, only its Close.
      expect(message.classList).toContain("stays");
      expect(within(message).getByRole("button", { name: translate(lang, "close") })).toBeTruthy();
      expect(log).toEqual([stoppedBy(facesMissing())]);
    },
  );

  it("prints one sheet for presses made while its faces load, and another for a press after", async () => {
    await expectOneSheetWhileFacesLoad(await open("en"));
  });
});

describe("a print that fails for another reason", () => {
  // A refusal in the very words a missing face carries, but not of its kind:
  // only what the failure is, never what it says, may choose the fonts message.
  const failure = new Error(facesMissing().message);

  it.each<Lang>(["en", "km"])("says that failure in the person's language (%s) as a warning, not the fonts message", async (lang) => {
    const log = keepPrintLog();
    printed.refusal = failure;
    await press(await openReceipt(lang));
    const warning = (await screen.findByText(errorText(failure, lang))).closest<HTMLElement>(".toast")!;
    expect(warning.classList).toContain("warn");
    expect(warning.textContent).toContain(failure.message);
    expect(screen.queryByText(translate(lang, "print_fonts_missing"))).toBeNull();
    expect(log).toEqual([stoppedBy(failure)]);
  });
});
