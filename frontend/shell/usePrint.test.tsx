// @vitest-environment jsdom
// The Print of the receipt, the recovery sheet and the dispensing labels, over
// a printer whose faces load when the test lets them: each press goes through
// the shared print guard, so what failed reaches the person and a press made
// while the faces load prints nothing more.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { errorText } from "../ledger/refusals";
import type { SaleResult } from "../ledger/sales";
import { DispensingLabels } from "../counter/DispensingLabels";
import { ReceiptDialog } from "../counter/ReceiptDialog";
import { clearOwnerConfirm } from "../security/ownerConfirm";
import { recoveryKeyOf } from "../security/recoveryKey";
import { RecoverySheetDialog } from "../security/RecoverySheetDialog";
import { setCommandSender } from "../security/vault";
import { renderWithApp } from "../test/appHarness";
import { addUser } from "../test/ledgerFixtures";
import { translate, type Lang } from "../i18n";
import { PrintFacesMissing } from "./printFaces";

const printed = vi.hoisted(() => ({
  titles: [] as string[],
  refusal: null as unknown,
  // While set, a print waits for it, as one does for its faces.
  faces: null as Promise<void> | null,
}));
vi.mock("./printing", async (original) => {
  const real = await original<typeof import("./printing")>();
  const printDocument = (title: string) => {
    printed.titles.push(title);
    if (printed.refusal !== null) return Promise.reject(printed.refusal);
    return printed.faces ?? Promise.resolve();
  };
  return { ...real, printDocument, printReceipt: (n: string) => printDocument(`Receipt-${n}`) };
});

let db: DbAdapter;
let owner: UserRow;
beforeEach(async () => {
  printed.titles = [];
  printed.refusal = null;
  printed.faces = null;
  clearOwnerConfirm();
  // The guard logs each failed print; these fail on purpose.
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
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

const SALE: SaleResult = {
  saleId: 42,
  allocations: [],
  lines: [
    {
      saleLineId: 1,
      productId: 101,
      uomId: null,
      uomLabel: "",
      uomNameKm: null,
      enteredQty: 1,
      baseQty: 1,
      unitPriceCents: 850,
      totalCents: 850,
      batchNos: ["MUL2690"],
      taken: [{ batchId: 1, batchNo: "MUL2690", qty: 1 }],
    },
  ],
  subtotalCents: 850,
  discountCents: 0,
  totalCents: 850,
  costCents: 0,
  changeCents: 0,
  payments: [{ method: "cashUSD", amountCents: 850, changeCents: 0 }],
};
// One object, as the register's list gives: the labels read their rows again when it changes.
const MULTIVITAMIN = { name: "Multivitamin adult", unit: "bottle" };
const product = () => MULTIVITAMIN;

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
  [
    "dispensing labels",
    async (lang) => {
      renderWithApp(<DispensingLabels sale={SALE} lineIndex={0} productById={product} onClose={() => undefined} />, { db, user: owner, lang });
      const print = await screen.findByRole<HTMLButtonElement>("button", { name: translate(lang, "print") });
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
      printed.refusal = new PrintFacesMissing(["Noto Sans Khmer"]);
      await press(await open(lang));
      const message = (await screen.findByText(translate(lang, "print_fonts_missing"))).closest<HTMLElement>(".toast")!;
      // A staying toast, not a passing one: it has no timer, only its Close.
      expect(message.classList).toContain("stays");
      expect(within(message).getByRole("button", { name: translate(lang, "close") })).toBeTruthy();
    },
  );

  it("prints one sheet for presses made while its faces load, and another for a press after", async () => {
    let facesIn = () => undefined as void;
    printed.faces = new Promise<void>((done) => (facesIn = done));
    const print = await open("en");
    await press(print);
    await waitFor(() => expect(printed.titles).toHaveLength(1));
    await press(print);
    await press(print);
    expect(printed.titles).toHaveLength(1);
    await act(async () => facesIn());
    await press(print);
    await waitFor(() => expect(printed.titles).toHaveLength(2));
  });
});

describe("a print that fails for another reason", () => {
  // The receipt's printing code is a chunk of its own, fetched at the first
  // Print: a page left open across an update asks for one that is gone. The
  // guard reads the failure the same wherever in the print it comes from.
  const failure = new TypeError("Failed to fetch dynamically imported module: http://localhost/assets/printing-5c1e9a.js");

  it.each<Lang>(["en", "km"])("says that failure in the person's language (%s) as a warning, not the fonts message", async (lang) => {
    printed.refusal = failure;
    await press(await openReceipt(lang));
    const warning = (await screen.findByText(errorText(failure, lang))).closest<HTMLElement>(".toast")!;
    expect(warning.classList).toContain("warn");
    expect(warning.textContent).toContain(failure.message);
    expect(screen.queryByText(translate(lang, "print_fonts_missing"))).toBeNull();
  });
});
