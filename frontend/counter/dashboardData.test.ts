// The overview's and reports' data: cards, drawer keys, chart scale and the
// reads over a small in-memory shop with a pinned clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { closeDrawer, openDay, openDrawer, recordExpense } from "../ledger/cash";
import { recordReturn } from "../ledger/returns";
import { recordSale, type SaleInput } from "../ledger/sales";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addProduct, addStaff, type Staff } from "../test/ledgerFixtures";
import { loadCash } from "./CashView";
import {
  actionCards,
  drawerKeys,
  gridlines,
  loadOverview,
  loadReport,
  reorderAdvice,
  runsOutCandidates,
  type OverviewFigures,
  type Words,
} from "./dashboardData";
import { daysOfStock } from "../stock/InventoryView";
import { translateWith } from "../i18n";

// 15:00 in Phnom Penh on 1 March: a month's first day, so a sale just after
// midnight tests the day and the month at once.
const NOW = "2026-03-01T08:00:00.000Z";
const JUST_AFTER_MIDNIGHT = "2026-02-28T17:30:00.000Z"; // 00:30 local, 1 March

describe("chart gridlines", () => {
  // No line at a fraction of a cent, however small the days.
  it.each([
    [0, ["$0"]], // a new pharmacy: no sales yet
    [1, ["$0.01"]],
    [8, ["$0.02", "$0.04", "$0.06", "$0.08"]],
    [16, ["$0.05", "$0.10", "$0.15"]],
    [30, ["$0.10", "$0.20", "$0.30"]],
    [45, ["$0.20", "$0.40"]],
    [300, ["$1.25", "$2.50"]],
    [100_000, ["$500", "$1,000"]],
    [3_000_000, ["$12,500", "$25,000"]],
  ])("largest %d cents: %j", (cents, labels) => {
    const lines = gridlines(cents);
    expect(lines.map((g) => g.label)).toEqual(labels);
    expect(lines.filter((g) => !Number.isInteger(g.cents))).toEqual([]);
  });
});

const product = (id: number, name = `P${id}`) => ({ id, name, active: 1 });

describe("runs-out candidates", () => {
  it.each([
    [21, 2, null], // 10.5 days
    [20, 2, 10],
    [23, 23 / 30, null],
    [5, 0, null],
    [0, 2, null],
  ])("%d sellable at %d a day: %s days", (s, v, days) => {
    const got = runsOutCandidates([product(1)], new Map([[1, v]]), new Map([[1, s]]));
    expect(got.map((c) => c.days)).toEqual(days === null ? [] : [days]);
  });

  it("orders by urgency, skips inactive products, and only two make cards", () => {
    const got = runsOutCandidates(
      [product(1), product(2), { ...product(3), active: 0 }, product(4)],
      new Map([[1, 2], [2, 2], [3, 2], [4, 2]]),
      new Map([[1, 18], [2, 4], [3, 1], [4, 10]]),
    );
    expect(got.map((c) => c.productId)).toEqual([2, 4, 1]);
    const cards = actionCards({ ...quiet(), runsOut: got }, 0);
    expect(cards.map((c) => c.focus)).toEqual([
      { productId: 2, action: "batches" },
      { productId: 4, action: "batches" },
    ]);
  });
});

describe("drawer keys", () => {
  const open = { key: "2026-03-01T01:00:00.000Z" };
  const c1 = { key: "2026-02-28T01:00:00.000Z" };
  const c2 = { key: "2026-02-27T01:00:00.000Z" };
  it.each([
    ["open, two closed", open, [c1, c2], open.key, c1.key],
    ["none open, two closed", null, [c1, c2], c1.key, c2.key],
    ["none open, one closed", null, [c1], c1.key, "2026-02-28"],
    ["open, none closed", open, [], open.key, "2026-02-28"],
    ["nothing at all", null, [], "2026-03-01", "2026-02-28"],
  ])("%s", (_, o, closed, current, previous) => {
    expect(drawerKeys(o, closed, "2026-03-01", "2026-02-28")).toEqual({ current, previous });
  });
});

function quiet(): OverviewFigures {
  const drawer = {
    openingCents: 0, cashSalesCents: 0, outCents: 0, expectedCents: 0, countedCents: null, diffCents: null,
    openingKhr: 0, cashSalesKhr: 0, outKhr: 0, expectedKhr: 0, countedKhr: null, diffKhr: null, closeSeal: null,
  };
  return {
    expired: 0, expiring: 0, low: 0, slow: 0, runsOut: [], days: [], current: drawer, previous: drawer, previousDay: "2026-02-28",
    held: 0, inventoryCents: 0, batchCount: 0, top: [], activity: [],
  };
}

describe("action cards", () => {
  const views = (f: OverviewFigures, integrity: number | null) => actionCards(f, integrity).map((c) => c.view);

  it("a quiet shop: only the all-clear, and only once the movement check answered empty", () => {
    expect(actionCards(quiet(), 0)).toEqual([{ tone: "good", bold: { key: "all_good" }, line: null, view: "dashboard" }]);
    expect(actionCards(quiet(), null)).toEqual([]);
  });

  it("builds every card in the fixed order", () => {
    const f: OverviewFigures = {
      ...quiet(),
      expired: 1, expiring: 2, low: 3, slow: 4, held: 2,
      runsOut: [{ productId: 7, name: "Amoxicillin", days: 3, ratio: 0.1 }],
      previous: { ...quiet().previous, diffCents: -375 },
    };
    expect(views(f, 5)).toEqual(["inventory", "alerts", "alerts", "alerts", "inventory", "alerts", "cash", "inventory"]);
    const cards = actionCards(f, 5);
    expect(cards[0].bold).toEqual({ items: 5 });
    expect([cards[6].bold, cards[6].figures]).toEqual([{ key: "cash_gap" }, ["\u2212\u2060$3.75"]]);
  });

  // A card's words for a count: grouped, with the sentence's form for one.
  it.each([
    [1, 1, "1 returned item waiting for a decision", "may run out in about 1 day"],
    [1200, 2, "1,200 returned items waiting for a decision", "may run out in about 2 days"],
  ])("held returns %i, days left %i: %j and %j", (held, days, heldText, runsOutText) => {
    const cards = actionCards({ ...quiet(), held, runsOut: [{ productId: 7, name: "Amoxicillin", days, ratio: 0.1 }] }, 0);
    const said = (w: unknown) => {
      const { key, vars } = w as { key: string; vars: Record<string, string> };
      return translateWith("en", key, vars);
    };
    expect([said(cards[1].bold), said(cards[0].line)]).toEqual([heldText, runsOutText]);
  });

  it.each([
    [250, "+\u2060$2.50"],
    [0, null],
    [null, null],
  ])("the previous drawer off by %s makes %s", (diff, text) => {
    const cards = actionCards({ ...quiet(), previous: { ...quiet().previous, diffCents: diff } }, 0);
    const cash = cards.find((c) => c.view === "cash");
    expect(cash ? cash.figures : null).toEqual(text === null ? null : [text]);
  });

  it.each<[string, number | null, number | null, string, "en" | "km", string[], Words]>([
    ["riel only, closed today", 0, -3800, "2026-03-01", "en", ["\u2212\u20603,800\u17DB"], { key: "today" }],
    ["both, closed today", -1, -3800, "2026-03-01", "en", ["\u2212\u2060$0.01", "\u2212\u20603,800\u17DB"], { key: "today" }],
    ["both in Khmer, yesterday", 25, 15500, "2026-02-28", "km", ["+\u2060$0.25", "+\u206015.500\u17DB"], { key: "yesterday" }],
    ["dollars only, an older day", -375, null, "2026-02-20", "en", ["\u2212\u2060$3.75"], { text: "20 Feb" }],
    ["an earlier year names it", -375, 0, "2025-12-30", "en", ["\u2212\u2060$3.75"], { text: "30 Dec 2025" }],
  ])("%s: the card names each difference as a figure of its own and the drawer's own day", (_name, usd, khr, day, lang, figures, line) => {
    const f = { ...quiet(), previous: { ...quiet().previous, diffCents: usd, diffKhr: khr }, previousDay: day };
    const card = actionCards(f, 0, lang, "2026-03-01", "2026-02-28").find((c) => c.view === "cash");
    expect(card).toEqual({ tone: "bad", bold: { key: "cash_gap" }, figures, line, view: "cash" });
  });
});

describe("reorder advice", () => {
  it.each([
    // reorder point, sellable, sold a day, order, days left, urgent
    [10, 4, 0, 6, null, false],
    [10, 0, 2, 42, 0, true],
    [5, 4, 0.1, 1, 40, false],
    [10, 9, 5, 96, 1, true],
    [30, 23, 23 / 30, 7, 30, false],
  ])("point %d, %d sellable, %d a day: order %d, %s days", (rp, s, v, order, days, urgent) => {
    const a = reorderAdvice({ reorder_point: rp, sellable: s }, v, daysOfStock(s, v));
    expect([a.order, a.daysLeft, a.urgent]).toEqual([order, days, urgent]);
  });
});

describe("over a shop's database", () => {
  let db: DbAdapter;
  let staff: Staff;
  let para: number;

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(NOW));
    db = await createBrowserAdapter();
    await migrate(db);
    staff = await addStaff(db);
    para = await addProduct(db, { name: "Paracetamol", priceCents: 100 });
    await addBatch(db, { productId: para, qty: 100, costCents: 40 });
  });
  afterEach(() => vi.useRealTimers());

  const sell = (qty: number, at: string) =>
    recordSale(db, { lines: [{ productId: para, qty, unitPriceCents: 100 }], method: "cashUSD", khrRate: 4100, userId: staff.owner, at });

  it("a sale at 00:30 local counts for today and this month; a return today lowers both", async () => {
    const sale = await sell(3, JUST_AFTER_MIDNIGHT);
    await sell(1, "2026-02-28T10:00:00.000Z"); // yesterday, 17:00 local
    let f = await loadOverview(db);
    expect(f.days.at(-1)).toMatchObject({ d: "2026-03-01", revCents: 300, profitCents: 180, count: 1 });
    expect(f.days.at(-2)).toMatchObject({ d: "2026-02-28", revCents: 100, count: 1 });

    await recordReturn(db, { originalSaleId: sale.saleId, lines: [{ saleLineId: sale.lines[0].saleLineId, qty: 1 }], userId: staff.owner });
    f = await loadOverview(db);
    expect(f.days.at(-1)).toMatchObject({ revCents: 200, profitCents: 120, count: 1 });
    expect(f.activity.map((a) => [a.kind, a.sign, a.amount_cents])).toEqual([
      ["RETURN", -1, 100],
      ["SALE", 1, 300],
      ["SALE", 1, 100],
    ]);

    const report = await loadReport(db, "month");
    expect(report.sum.revenueCents).toBe(200);
    expect(report.months.at(-1)).toMatchObject({ m: "2026-03", revCents: 200 });
    expect(report.months.at(-2)).toMatchObject({ m: "2026-02", revCents: 100 });
  });

  it("a legacy day key without a session has no count and makes no cash card", async () => {
    const f = await loadOverview(db);
    expect(f.previous.diffCents).toBeNull();
    expect(actionCards(f, 0).map((c) => c.view)).not.toContain("cash");
  });

  // The drawer's day is the local day it was opened: before 07:00 in Phnom
  // Penh that is still the day before in UTC.
  it.each([
    ["08:00", "2026-02-28T01:00:00.000Z"],
    ["06:30", "2026-02-27T23:30:00.000Z"],
  ])("the last closed drawer, opened yesterday at %s local, is compared while one is open", async (_local, openedAt) => {
    await db.run(
      "INSERT INTO cash_sessions(day, opening_cents, opening_khr, closed_at, counted_cents, counted_khr) VALUES(?,?,?,?,?,?)",
      [openedAt, 5000, 0, "2026-02-28T11:00:00.000Z", 4625, 0],
    );
    await db.run("INSERT INTO cash_sessions(day, opening_cents, opening_khr) VALUES(?,?,?)", ["2026-03-01T01:00:00.000Z", 5000, 0]);
    await sell(2, "2026-03-01T02:00:00.000Z");
    const f = await loadOverview(db);
    expect(f.current.expectedCents).toBe(5200);
    expect(f.previous.diffCents).toBe(-375);
    expect(f.previousDay).toBe("2026-02-28");
    const card = actionCards(f, 0).find((c) => c.view === "cash");
    expect([card?.bold, card?.figures, card?.line]).toEqual([{ key: "cash_gap" }, ["\u2212\u2060$3.75"], { key: "yesterday" }]);
  });

  it("the picked current year equals this year; returns beyond sales give negative units", async () => {
    const sale = await sell(2, "2026-01-10T03:00:00.000Z");
    await sell(1, "2025-12-10T03:00:00.000Z");
    const year = await loadReport(db, "year");
    expect(await loadReport(db, { year: "2026" })).toEqual(year);
    expect(year.sum.revenueCents).toBe(200);

    await recordReturn(db, { originalSaleId: sale.saleId, lines: [{ saleLineId: sale.lines[0].saleLineId, qty: 2 }], userId: staff.owner });
    const month = await loadReport(db, "month");
    expect(month.fast).toMatchObject([{ product_id: para, units: -2, rev_cents: -200 }]);
  });
});

describeEachAdapter("a drawer closed before another opens the same day", (suite) => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
  });
  afterEach(() => vi.useRealTimers());
  const at = (hhmm: string) => `2026-03-01T${hhmm}:00.000Z`;

  it("keeps the dashboard's drawer card and the Earlier drawers row as they were at the close", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    const para = await addProduct(db, { name: "Paracetamol", priceCents: 100 });
    await addBatch(db, { productId: para, qty: 100, costCents: 40 });
    const sell = (qty: number, when: string, method: "cashUSD" | "cashKHR" | "aba", tendered: SaleInput["tendered"] = null) =>
      recordSale(db, {
        lines: [{ productId: para, qty, unitPriceCents: 100 }],
        method,
        reference: method === "aba" ? "5521" : null,
        tendered,
        khrRate: 4100,
        userId: staff.owner,
        at: when,
      });
    // The morning as the demo keeps it: a day session of the local date, from 07:30.
    vi.setSystemTime(new Date(at("00:30")));
    await openDay(db, { day: "2026-03-01", openingCents: 3000, userId: staff.owner });
    await sell(3, at("01:00"), "cashUSD", { amount: 5, currency: "USD" });
    await sell(2, at("02:00"), "cashKHR", { amount: 8200, currency: "KHR" });
    await sell(1, at("03:00"), "aba");
    // Closed at 13:51, counting exactly what is expected.
    vi.setSystemTime(new Date(at("06:51")));
    expect(await closeDrawer(db, { countedCents: 3300, countedKhr: 8200, userId: staff.owner })).toMatchObject({ diffCents: 0, diffKhr: 0 });
    const atClose = (await loadCash(db)).last!;
    expect(atClose).toMatchObject({ key: "2026-03-01", cashSalesCents: 300, cashSalesKhr: 8200, expectedCents: 3300, diffCents: 0, diffKhr: 0 });

    // A new drawer the same afternoon takes cash in both currencies and pays an expense from the drawer.
    vi.setSystemTime(new Date(at("07:00")));
    await openDrawer(db, { openingCents: 2000, userId: staff.owner });
    await sell(4, at("07:30"), "cashUSD", { amount: 4, currency: "USD" });
    await sell(1, at("08:00"), "cashKHR", { amount: 4100, currency: "KHR" });
    await recordExpense(db, { amountCents: 150, description: "Ice", userId: staff.owner, at: at("08:30") });
    vi.setSystemTime(new Date(at("09:00")));

    const cash = await loadCash(db);
    expect(cash.history[0]).toEqual(atClose);
    expect(cash.open).toMatchObject({ cashSalesCents: 400, cashSalesKhr: 4100, outCents: 150 });
    const overview = await loadOverview(db);
    const { id: _id, key: _key, openedAt: _o, closedAt: _c, ...figures } = atClose;
    expect(overview.previous).toEqual(figures);
    expect([overview.previousDay, actionCards(overview, 0, "en", "2026-03-01").filter((c) => c.view === "cash")]).toEqual(["2026-03-01", []]);
  });
});
