// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { closeDrawer, openDrawer, recordExpense } from "../ledger/cash";
import type { UserRow } from "../ledger/pins";
import { recordReturn } from "../ledger/returns";
import { recordSale } from "../ledger/sales";
import { addBatch, addProduct, addStaff, drawerSessions, STAFF_PINS, type Staff } from "../test/ledgerFixtures";
import { renderWithApp } from "../test/appHarness";
import { failingDisk, LATER_TIMERS } from "../test/db";
import { engineRefusals, ROLLBACK_AFTER_FULL_DISK } from "../test/engineLog";
import { TOAST_MS } from "../shell/ui";
import { CashView } from "./CashView";


let db: DbAdapter;
let staff: Staff;
let owner: UserRow;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  staff = await addStaff(db);
  owner = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [staff.owner]))!;
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await db.close();
});

const sessions = () => drawerSessions(db);

async function show(on: DbAdapter = db) {
  renderWithApp(<CashView />, { db: on, user: owner });
  await screen.findByRole("button", { name: "Add expense" });
}
const card = () => document.querySelector<HTMLElement>(".cash-card")!;
const row = (label: string) =>
  Array.from(card().querySelectorAll("tr")).find((r) => r.querySelector("td")?.textContent === label)!;
const cells = (label: string) => Array.from(row(label).querySelectorAll("td")).slice(1, 3).map((c) => c.textContent);
const fields = (el: HTMLElement) => Array.from(el.querySelectorAll("input")) as HTMLInputElement[];
const type = (field: HTMLInputElement, value: string) => fireEvent.change(field, { target: { value } });
const historyRows = () => Array.from(document.querySelectorAll(".cash-history tbody tr"));
async function approveAsOwner() {
  fireEvent.change(await screen.findByLabelText("PIN"), { target: { value: STAFF_PINS.owner } });
  fireEvent.click(screen.getByRole("button", { name: "Approve" }));
}
const SEAL = /^Day closed\. Audit seal [0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}: write it in your cash book\.$/;
/**
 * The seal is for the cash book: it is still there once a passing toast's
 * life is over, when "Drawer count saved" has gone (needs LATER_TIMERS).
 */
async function sealStays() {
  await screen.findByText("Drawer count saved");
  await screen.findByText(SEAL);
  await act(() => vi.advanceTimersByTimeAsync(TOAST_MS));
  expect(screen.queryByText("Drawer count saved")).toBeNull();
  expect(screen.queryByText(SEAL)).not.toBeNull();
}
async function closedDrawer(cents: number, khr: number) {
  await openDrawer(db, { openingCents: 0, userId: staff.owner });
  await closeDrawer(db, { countedCents: cents, countedKhr: khr, userId: staff.owner });
}

describe("the drawer card", () => {
  it("with no drawer ever: the open row only, no table, nothing spent, no history", async () => {
    await show();
    expect(within(card()).getByRole("heading").textContent).toBe("This drawer");
    expect(within(card()).getByText("No drawer is open.")).toBeTruthy();
    expect(card().querySelector("table")).toBeNull();
    expect(document.querySelector(".cash-expenses")!.textContent).toContain("—");
    expect(historyRows()).toEqual([]);
  });

  it("opens once with the float typed, riel to the nearest 100", async () => {
    await show();
    const [usd, riel] = fields(document.querySelector(".cash-open")!);
    type(usd, "50");
    type(riel, "12,345");
    const open = within(card()).getByRole("button", { name: "Open drawer" });
    fireEvent.click(open);
    fireEvent.click(open);
    await screen.findByText("Drawer count saved");
    await waitFor(() => expect(cells("Float")).toEqual(["$50.00", "12,300៛"]));
    expect(await sessions()).toMatchObject([{ opening_cents: 5000, opening_khr: 12300 }]);
  });

  it("changes only the dollar float after the owner's PIN; Save with nothing typed just ends editing", async () => {
    await openDrawer(db, { openingCents: 1000, openingKhr: 20000, userId: staff.owner });
    await show();
    fireEvent.click(within(row("Float")).getByRole("button", { name: "Edit" }));
    fireEvent.click(within(row("Float")).getByRole("button", { name: "Save" }));
    await within(row("Float")).findByRole("button", { name: "Edit" });
    expect(screen.queryByLabelText("PIN")).toBeNull();

    fireEvent.click(within(row("Float")).getByRole("button", { name: "Edit" }));
    type(fields(row("Float"))[0], "25");
    fireEvent.click(within(row("Float")).getByRole("button", { name: "Save" }));
    await approveAsOwner();
    await screen.findByText("Drawer count saved");
    await waitFor(() => expect(cells("Float")).toEqual(["$25.00", "20,000៛"]));
  });

  it.each([
    { counted: [1650, 0], badges: ["+\u2060$1.50", "OK"] },
    { counted: [1350, 0], badges: ["−\u2060$1.50", "OK"] },
    { counted: [1500, 0], badges: ["OK", "OK"] },
  ])("closes with a count of $counted and shows the difference $badges, then the seal", async ({ counted, badges }) => {
    vi.useFakeTimers(LATER_TIMERS);
    await openDrawer(db, { openingCents: 1500, userId: staff.owner });
    await show();
    const [usd, riel] = fields(row("Close drawer"));
    type(usd, String(counted[0] / 100));
    fireEvent.click(within(row("Close drawer")).getByRole("button", { name: "Close drawer" }));
    await screen.findByText("Count both currencies. If there is none of one, type 0.");
    expect((await sessions())[0].closed_at).toBeNull();

    type(riel, String(counted[1]));
    fireEvent.click(within(row("Close drawer")).getByRole("button", { name: "Close drawer" }));
    await screen.findByText("Drawer count saved");
    await sealStays();
    await waitFor(() => expect(within(card()).getByRole("heading").textContent).toBe("Last drawer"));
    await waitFor(() => expect(card().querySelector(".cash-seal")).not.toBeNull());
    expect(cells("Difference").map((c) => c!.trim())).toEqual(badges);
  });

  it("a full disk at the close is said in words and leaves the drawer open", async () => {
    await openDrawer(db, { openingCents: 1500, userId: staff.owner });
    await show(failingDisk(db, (sql) => sql === "COMMIT"));
    const [usd, riel] = fields(row("Close drawer"));
    type(usd, "15");
    type(riel, "0");
    fireEvent.click(within(row("Close drawer")).getByRole("button", { name: "Close drawer" }));
    await screen.findByText("The disk is full: nothing was saved. Free some space and try again.");
    expect(engineRefusals()).toEqual([ROLLBACK_AFTER_FULL_DISK]);
    expect((await sessions())[0].closed_at).toBeNull();
    expect(within(card()).getByRole("heading").textContent).toBe("This drawer");
  });

  it("re-enters the last count with dollars only after the owner's PIN, keeping the riel counted before", async () => {
    vi.useFakeTimers(LATER_TIMERS);
    await closedDrawer(1000, 8000);
    await show();
    type(fields(row("Counted at close"))[0], "12");
    fireEvent.click(within(row("Counted at close")).getByRole("button", { name: "Re-enter count" }));
    await approveAsOwner();
    await sealStays();
    expect(await sessions()).toMatchObject([{ counted_cents: 1200, counted_khr: 8000 }]);
  });
});

describe("around the drawer", () => {
  it("lists the 7 drawers before the shown one, while open and after its close", async () => {
    for (let i = 1; i <= 8; i++) await closedDrawer(i * 100, 0);
    await openDrawer(db, { openingCents: 0, userId: staff.owner });
    await show();
    await waitFor(() => expect(historyRows()).toHaveLength(7));
    expect(historyRows()[0].textContent).toContain("$8.00");
    const [usd, riel] = fields(row("Close drawer"));
    type(usd, "0");
    type(riel, "0");
    fireEvent.click(within(row("Close drawer")).getByRole("button", { name: "Close drawer" }));
    await screen.findByText(/^Day closed\. Audit seal/);
    await waitFor(() => expect(within(card()).getByRole("heading").textContent).toBe("Last drawer"));
    await waitFor(() => expect(historyRows()[0].textContent).toContain("$8.00"));
    expect(historyRows()).toHaveLength(7);
    expect(historyRows()[6].textContent).toContain("$2.00");
  });

  it("nets an ABA refund off the transfers and lists the drawer's expenses, riel and outside ones marked", async () => {
    await openDrawer(db, { openingCents: 0, userId: staff.owner });
    const product = await addProduct(db, { priceCents: 500 });
    await addBatch(db, { productId: product, qty: 10 });
    const sale = await recordSale(db, { lines: [{ productId: product, qty: 2, unitPriceCents: 500 }], method: "aba", khrRate: 4100, userId: staff.owner });
    await recordReturn(db, { originalSaleId: sale.saleId, lines: [{ saleLineId: sale.lines[0].saleLineId, qty: 1 }], userId: staff.owner });
    await recordExpense(db, { description: "Ice", amountCents: 2, amountKhr: 100, userId: staff.owner });
    await recordExpense(db, { description: "Rent", amountCents: 5000, source: "external", kind: "WITHDRAWAL", userId: staff.owner });
    await show();
    expect(card().querySelector(".cash-transfers")!.textContent).toBe("ABA / Wing$5.00 (not in drawer)");
    expect(within(card()).getByText("ABA transfer · Refund")).toBeTruthy();
    const spent = Array.from(document.querySelectorAll(".cash-expenses tbody tr")).map((r) =>
      Array.from(r.querySelectorAll("td")).slice(1).map((c) => c.textContent),
    );
    expect(spent).toEqual([
      ["Withdrawal", "Rent (not from drawer)", "−\u2060$50.00"],
      ["Expense", "Ice", "−\u2060100៛"],
    ]);
  });

  it("Add expense records through the dialog, toasts and reloads", async () => {
    await openDrawer(db, { openingCents: 0, userId: staff.owner });
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Add expense" }));
    type(screen.getByPlaceholderText("e.g. Electricity") as HTMLInputElement, "Ice");
    type(screen.getByLabelText(/^Amount/) as HTMLInputElement, "1");
    fireEvent.click(screen.getByRole("button", { name: "Record" }));
    await screen.findByText("Expense recorded");
    await waitFor(() => expect(cells("Expenses")).toEqual(["−\u2060$1.00", "0៛"]));
  });
});

describe("the times of a drawer left open overnight", () => {
  const zone = process.env.TZ;
  afterEach(() => {
    vi.useRealTimers();
    process.env.TZ = zone;
  });

  /** Opens the drawer at `opened`, records an ABA sale and expenses at their times, and shows the view at `now`. */
  async function shownAt(opened: string, sale: string, expenses: string[], now: string) {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date(opened) });
    await openDrawer(db, { openingCents: 0, userId: staff.owner });
    const product = await addProduct(db, { priceCents: 500 });
    await addBatch(db, { productId: product, qty: 10 });
    await recordSale(db, { lines: [{ productId: product, qty: 1, unitPriceCents: 500 }], method: "aba", khrRate: 4100, userId: staff.owner, at: sale });
    for (const at of expenses) await recordExpense(db, { description: at, amountCents: 100, userId: staff.owner, at });
    vi.setSystemTime(new Date(now));
    await show();
    const first = (sel: string) => Array.from(document.querySelectorAll(`${sel} tbody tr`)).map((r) => r.querySelector("td")!.textContent);
    return { transfers: first(".cash-transfer-list"), expenses: first(".cash-expenses") };
  }

  // Today's rows show their time only, an earlier day's its day too, judged by
  // the shop's calendar: east of UTC the small hours fall on the day before in
  // UTC, west of it an evening falls on the next.
  it.each([
    ["after 07:00, when UTC has reached today too", "2026-03-10T00:30:00Z"],
    ["before 07:00, when UTC is still on yesterday", "2026-03-09T23:59:30Z"],
  ])("in Phnom Penh %s", async (_when, now) => {
    // Opened 20:00 on 9 March; the rows at 23:30 on the 9th and 00:30 and 06:59 on the 10th, local.
    const shown = await shownAt(
      "2026-03-09T13:00:00Z",
      "2026-03-09T17:30:00Z",
      ["2026-03-09T16:30:00Z", "2026-03-09T17:30:00Z", "2026-03-09T23:59:00Z"],
      now,
    );
    expect(shown).toEqual({ transfers: ["00:30"], expenses: ["06:59", "00:30", "9 Mar, 23:30"] });
  });

  it("west of UTC, yesterday evening's rows keep their day though UTC has reached today", async () => {
    process.env.TZ = "America/New_York";
    // Opened 17:00 on 14 January (UTC−5); rows at 20:30 on the 14th and 08:00 on the 15th; shown 09:00 on the 15th.
    const shown = await shownAt(
      "2026-01-14T22:00:00Z",
      "2026-01-15T01:30:00Z",
      ["2026-01-15T01:30:00Z", "2026-01-15T13:00:00Z"],
      "2026-01-15T14:00:00Z",
    );
    expect(shown).toEqual({ transfers: ["14 Jan, 20:30"], expenses: ["08:00", "14 Jan, 20:30"] });
  });
});
