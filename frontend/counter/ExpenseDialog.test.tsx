// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { addUser } from "../test/ledgerFixtures";
import { renderWithApp } from "../test/appHarness";
import { ExpenseDialog } from "./ExpenseDialog";

let db: DbAdapter;
let owner: UserRow;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner" });
  owner = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [id]))!;
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await db.close();
});

const expenses = () =>
  db.all<{ kind: string; description: string; amount_cents: number; currency: string; amount_khr: number | null; source: string; supplier_id: number | null }>(
    "SELECT kind, description, amount_cents, currency, amount_khr, source, supplier_id FROM expenses ORDER BY id",
  );

function show(over: DbAdapter = db) {
  const calls = { onClose: vi.fn(), onSaved: vi.fn() };
  renderWithApp(<ExpenseDialog {...calls} />, { db: over, user: owner, rate: 4100 });
  return calls;
}
const descField = () => screen.getByPlaceholderText("e.g. Electricity") as HTMLInputElement;
const amountField = () => screen.getByLabelText(/^Amount/) as HTMLInputElement;
const currency = () => screen.getByLabelText("$ / ៛") as HTMLSelectElement;
const type = (field: HTMLElement, value: string) => fireEvent.change(field, { target: { value } });
const marked = () => ({
  desc: descField().closest(".field")!.classList.contains("bad"),
  amount: amountField().closest(".field")!.classList.contains("bad"),
});

describe("recording an expense", () => {
  it.each([
    { what: "40 riel rounds to nothing", desc: "Ice", cur: "khr", amount: "40", marks: { desc: false, amount: true }, row: null },
    { what: "149 riel is 100 riel, 2 cents", desc: "Ice", cur: "khr", amount: "149", marks: null, row: { amount_cents: 2, currency: "KHR", amount_khr: 100 } },
    { what: "25,000 riel is 610 cents", desc: "Water", cur: "khr", amount: "25000", marks: null, row: { amount_cents: 610, currency: "KHR", amount_khr: 25000 } },
    { what: "dollars to whole cents", desc: "Bags", cur: "usd", amount: "3.5", marks: null, row: { amount_cents: 350, currency: "USD", amount_khr: null } },
    { what: "an empty description and 0 mark both", desc: "  ", cur: "usd", amount: "0", marks: { desc: true, amount: true }, row: null },
    { what: "a decimal comma in dollars", desc: "Bags", cur: "usd", amount: "3,50", marks: null, row: { amount_cents: 350, currency: "USD", amount_khr: null } },
    { what: "riel grouped with points", desc: "Water", cur: "khr", amount: "25.000", marks: null, row: { amount_cents: 610, currency: "KHR", amount_khr: 25000 } },
    { what: "letters", desc: "Bags", cur: "usd", amount: "3o", marks: { desc: false, amount: true }, row: null, says: "Only digits here, with a point or comma." },
    { what: "riel in Khmer digits", desc: "Water", cur: "khr", amount: "២៥.០០០", marks: null, row: { amount_cents: 610, currency: "KHR", amount_khr: 25000 } },
    { what: "riel with cents", desc: "Ice", cur: "khr", amount: "2,50", marks: { desc: false, amount: true }, row: null, says: "Riel has no cents: write 2500 or 2,500" },
    {
      what: "riel past 400,000,000 though under $100,000 at the rate",
      desc: "Rent",
      cur: "khr",
      amount: "400.000.100",
      marks: { desc: false, amount: true },
      row: null,
      says: "That amount is far too large. Was a barcode scanned into the field?",
    },
    {
      what: "a scanned code",
      desc: "Bags",
      cur: "usd",
      amount: "8851234500031",
      marks: { desc: false, amount: true },
      row: null,
      says: "That amount is far too large. Was a barcode scanned into the field?",
    },
  ])("$what", async ({ desc, cur, amount, marks, row, says }) => {
    const { onSaved } = show();
    type(descField(), desc);
    type(currency(), cur);
    type(amountField(), amount);
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    if (marks) {
      await waitFor(() => expect(marked()).toEqual(marks));
      if (says) expect(screen.getByText(says)).toBeTruthy();
      expect(onSaved).not.toHaveBeenCalled();
      expect(await expenses()).toEqual([]);
    } else {
      await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
      expect(await expenses()).toEqual([{ kind: "EXPENSE", description: desc, source: "drawer", supplier_id: null, ...row }]);
    }
  });

  it("typing clears only that field's mark; changing the currency empties the amount", async () => {
    show();
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await waitFor(() => expect(marked()).toEqual({ desc: true, amount: true }));
    type(descField(), "Electricity");
    expect(marked()).toEqual({ desc: false, amount: true });
    type(amountField(), "12");
    expect(marked()).toEqual({ desc: false, amount: false });
    type(currency(), "khr");
    expect(amountField().value).toBe("");
  });

  it("records a withdrawal from outside the drawer once, however often Record is pressed", async () => {
    const { onSaved } = show();
    type(screen.getByLabelText("Type"), "WITHDRAWAL");
    type(screen.getByLabelText("Paid from"), "external");
    expect(screen.getByText("Recorded as an expense; the drawer count is untouched.")).toBeTruthy();
    type(descField(), "Owner");
    type(amountField(), "20");
    const record = screen.getByRole("button", { name: "Record" });
    fireEvent.click(record);
    fireEvent.click(record);
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(await expenses()).toMatchObject([{ kind: "WITHDRAWAL", source: "external", amount_cents: 2000 }]);
  });

  it("a failed save warns with the operation's words and keeps what was typed", async () => {
    const failing: DbAdapter = {
      ...db,
      run: (sql, params) =>
        sql.startsWith("INSERT INTO expenses")
          ? Promise.reject(new Error("another database transaction did not finish; try again"))
          : db.run(sql, params),
    };
    const { onSaved } = show(failing);
    type(descField(), "Ice");
    type(amountField(), "2");
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await screen.findByText("Another task is still saving. Nothing was changed: try again in a moment.");
    expect(onSaved).not.toHaveBeenCalled();
    expect(descField().value).toBe("Ice");
    expect(amountField().value).toBe("2");
    expect(await expenses()).toEqual([]);
  });
});
