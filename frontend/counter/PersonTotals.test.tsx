// @vitest-environment jsdom
import { afterEach, expect, it } from "vitest";
import { cleanup, screen } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import type { StaffMoneyRow } from "../ledger/drawer";
import type { UserRow } from "../ledger/pins";
import { renderWithApp } from "../test/appHarness";
import { PersonTotals } from "./PersonTotals";

afterEach(cleanup);

const user = { id: 1, name: "Dara", role: "cashier", active: 1, pin_hash: null } as unknown as UserRow;
const row = (r: Partial<StaffMoneyRow>): StaffMoneyRow => ({
  user_id: 1,
  name: "Dara",
  refunds_n: 0,
  refunds_cents: 0,
  refunds_approved: 0,
  discounts_n: 0,
  discounts_cents: 0,
  noncash_cents: 0,
  ...r,
});
// The table reads nothing of the database.
const show = (rows: StaffMoneyRow[]) => renderWithApp(<PersonTotals rows={rows} />, { db: {} as DbAdapter, user });
const cells = () => screen.getAllByRole("row").slice(1).map((tr) => Array.from(tr.children, (td) => td.textContent));

it("shows nothing for no rows", () => {
  const { container } = show([]);
  expect(container.textContent).toBe("");
});

it("writes each person's refunds, discounts and transfers in the order given", () => {
  show([
    row({ name: "Dara", refunds_n: 2, refunds_cents: 1250, refunds_approved: 1, discounts_n: 1, discounts_cents: 300 }),
    row({ user_id: 2, name: "Vanna", noncash_cents: 4500 }),
    row({ user_id: 3, name: null, noncash_cents: -700 }),
  ]);
  screen.getByText("Refunds, discounts and transfers today, by person");
  expect(cells()).toEqual([
    ["Dara", "$12.50 2× · 1 approved", "$3.00 1×", "—"],
    ["Vanna", "—", "—", "$45.00"],
    ["—", "—", "—", "\u2212\u2060$7.00"],
  ]);
});
