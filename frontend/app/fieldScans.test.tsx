// @vitest-environment jsdom
// A scan made while the cursor sits in a quantity, cost, count, float or
// expense field is dropped by that screen: the field keeps what was typed,
// and nothing is received, counted, recorded or opened.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ReactNode } from "react";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { openDrawer } from "../ledger/cash";
import type { UserRow } from "../ledger/pins";
import { CashView } from "../counter/CashView";
import { ExpenseDialog } from "../counter/ExpenseDialog";
import { PurchasingView } from "../stock/PurchasingView";
import { StockCountView } from "../stock/StockCountView";
import { renderWithApp, settleScreen } from "../test/appHarness";
import { addBatch, addProduct, addStaff, addSupplier, type Staff } from "../test/ledgerFixtures";
import { scanInto } from "../test/scanBurst";

const CODE = "8850001234567";

let db: DbAdapter;
let staff: Staff;
let owner: UserRow;
let product: number;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  staff = await addStaff(db);
  owner = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [staff.owner]))!;
  await addSupplier(db, "Riverbend Medical Wholesale");
  product = await addProduct(db, { name: "Amoxicillin 500 mg", unit: "capsule" });
  await addBatch(db, { productId: product, batchNo: "AMX-1", expiry: "2030-01-31", qty: 40 });
});
afterEach(async () => {
  await settleScreen();
  cleanup();
  vi.restoreAllMocks();
  await db.close();
});

/** Every row of every table: what a scan must leave as it was. */
async function everything(): Promise<Record<string, unknown[]>> {
  const tables = await db.all<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  const rows: Record<string, unknown[]> = {};
  for (const { name } of tables) rows[name] = await db.all(`SELECT * FROM "${name}"`);
  return rows;
}

const show = (ui: ReactNode) => renderWithApp(ui, { db, user: owner, rate: 4100 });
const input = (el: Element | null) => el as HTMLInputElement;
const inputs = (selector: string) => Array.from(document.querySelectorAll<HTMLInputElement>(`${selector} input`));

/** Each screen shown, and its fields with the text a person typed first. */
const SCREENS: [string, () => Promise<[HTMLInputElement, string][]>][] = [
  [
    "the receive form's line quantity and cost",
    async () => {
      show(<PurchasingView />);
      await waitFor(() => expect(input(document.getElementById("recv-invoice")).value).toBe("INV-0001"));
      const row = document.querySelector(".recv-tbl tbody tr")!;
      return [
        [screen.getByLabelText("Qty"), "10"],
        [input(row.querySelector(".money-in input")), "12.50"],
      ];
    },
  ],
  [
    "the stock count's field",
    async () => {
      show(<StockCountView productId={product} onBack={() => undefined} />);
      await screen.findByText(/^How we reached/);
      return [[screen.getByLabelText("Counted AMX-1"), "38"]];
    },
  ],
  [
    "the expense dialog's description and amount",
    async () => {
      // On its own: inside the cash view, that view's drop would hide a missing one here.
      show(<ExpenseDialog onClose={() => undefined} onSaved={() => undefined} />);
      return [
        [screen.getByPlaceholderText("e.g. Electricity"), "Ice"],
        [screen.getByLabelText(/^Amount/), "2.50"],
      ];
    },
  ],
  [
    "the cash view's opening float",
    async () => {
      show(<CashView />);
      await screen.findByText("No drawer is open.");
      const [usd, riel] = inputs(".cash-open");
      return [
        [usd, "50"],
        [riel, "100.000"],
      ];
    },
  ],
  [
    "the cash view's count and float change",
    async () => {
      await openDrawer(db, { openingCents: 5000, openingKhr: 100_000, userId: staff.owner });
      show(<CashView />);
      fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
      const [countUsd, countRiel] = inputs(".cash-count");
      const [floatUsd, floatRiel] = inputs(".cash-float");
      return [
        [countUsd, "48.25"],
        [countRiel, "99.500"],
        [floatUsd, "60"],
        [floatRiel, "120,000"],
      ];
    },
  ],
];

describe("a scan into a field of a screen that drops scans", () => {
  it.each(SCREENS)("%s: the field keeps its text and nothing is written", async (_name, open) => {
    const fields = await open();
    for (const [field, typed] of fields) fireEvent.change(field, { target: { value: typed } });
    const before = await everything();
    for (const [field] of fields) {
      const shown = field.value;
      act(() => field.focus());
      let enter!: KeyboardEvent;
      await act(async () => {
        enter = scanInto(field, CODE);
      });
      expect(field.value).toBe(shown);
      expect(enter.defaultPrevented).toBe(true);
    }
    // A write a slipped-through Enter started runs in microtasks on the
    // in-memory database: one turn of the event loop sees it done.
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(await everything()).toEqual(before);
  });
});
