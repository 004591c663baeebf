import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addProduct, addSupplier } from "../test/ledgerFixtures";
import { insertSale, type SaleRowLine } from "../test/stockRows";
import {
  fastSellers,
  monthsOfYear,
  monthSummary,
  movementIntegrity,
  paymentMix,
  periodSummary,
  recentActivity,
  salesByDay,
  salesByMonth,
  salesYears,
  slowMovers,
  topProfit,
  localDayStart,
  recentMovements,
} from "./reports";

// Noon of 2 March 2025 in Phnom Penh (UTC+7).
const NOW = "2025-03-02T05:00:00.000Z";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(NOW));
});
afterEach(() => {
  vi.useRealTimers();
});

/** A sale of `cents` on one line; its items cost 10 cents a unit (the fixture's cost). */
async function sale(db: DbAdapter, at: string, cents: number, o: { productId?: number; method?: "cashUSD" | "aba" } = {}) {
  const productId = o.productId ?? (await addProduct(db));
  const { saleId } = await insertSale(db, {
    at,
    userId: null,
    lines: [{ productId, enteredQty: 1, unitPriceCents: cents, items: [] }],
    legs: [{ method: o.method ?? "cashUSD", amountCents: cents }],
  });
  await db.run("UPDATE sales SET cost_cents = ? WHERE id = ?", [Math.floor(cents / 2), saleId]);
  return saleId;
}

/** A return as the return operation stores it: negative money, positive quantities. */
async function returnOf(
  db: DbAdapter,
  o: { at: string; saleId: number; lineId: number; productId: number; batchId: number; enteredQty: number; baseQty: number; refund: number; costMc: number },
) {
  await db.run(
    `INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, original_sale_id)
     VALUES(?,'RETURN',?,0,?,?,4100,?)`,
    [o.at, -o.refund, -o.refund, -Math.round((o.baseQty * o.costMc) / 1000), o.saleId],
  );
  const id = await db.lastId();
  await db.run(
    `INSERT INTO sale_lines(sale_id, product_id, uom_label, entered_qty, base_qty, unit_price_cents, original_line_id, net_cents)
     VALUES(?,?,?,?,?,?,?,?)`,
    [id, o.productId, "tablet", o.enteredQty, o.baseQty, o.refund / o.enteredQty, o.lineId, o.refund],
  );
  const lineId = await db.lastId();
  await db.run(
    `INSERT INTO sale_items(sale_id, sale_line_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents, unit_cost_mcents)
     VALUES(?,?,?,?,?,0,0,?)`,
    [id, lineId, o.productId, o.batchId, o.baseQty, o.costMc],
  );
  await db.run("INSERT INTO sale_payments(sale_id, method, amount_cents) VALUES(?,?,?)", [id, "cashUSD", -o.refund]);
  return id;
}

const movement = (db: DbAdapter, at: string, type: string, productId: number, batchId: number, qty: number, reason: string | null = null) =>
  db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty, reason) VALUES(?,?,?,?,?,?)", [
    at,
    type,
    productId,
    batchId,
    qty,
    reason,
  ]);

it("turns a local date into the UTC instant of its midnight", () => {
  expect([localDayStart("2025-03-02"), localDayStart("2025-01-01"), localDayStart("0000-01-01")]).toEqual([
    "2025-03-01T17:00:00.000Z",
    "2024-12-31T17:00:00.000Z",
    "0000-01-01T00:00:00.000Z",
  ]);
});

describeEachAdapter("report queries", (suite) => {
  it("places every sale on its local day in day, period, month and year figures", async () => {
    const db = await openMigrated(suite);
    await sale(db, "2024-12-31T16:59:59.999Z", 1000); // 2024-12-31 23:59:59.999 local
    await sale(db, "2024-12-31T17:00:00.000Z", 1); // 2025-01-01 00:00 local
    await sale(db, "2025-02-28T16:59:59.999Z", 10); // 2025-02-28 23:59:59.999 local
    await sale(db, "2025-03-01T18:30:00.000Z", 100); // 2025-03-02 01:30 local

    expect(await salesByDay(db, 2)).toEqual([
      { d: "2025-03-01", revCents: 0, profitCents: 0, count: 0 },
      { d: "2025-03-02", revCents: 100, profitCents: 50, count: 1 },
    ]);
    const revenue = async (from: string, to?: string) => (await periodSummary(db, from, to)).revenueCents;
    expect([
      await revenue("2025-03-02"),
      await revenue("2025-03-01", "2025-03-02"),
      await revenue("2025-01-01", "2026-01-01"),
      await revenue("2024-01-01", "2025-01-01"),
      await revenue("0000-01-01"),
      (await monthSummary(db)).revenueCents,
    ]).toEqual([100, 0, 111, 1000, 1111, 100]);
    const months = (rows: { m: string; revCents: number }[]) => rows.map((r) => [r.m, r.revCents]);
    expect(months(await salesByMonth(db, 3))).toEqual([
      ["2025-01", 1],
      ["2025-02", 10],
      ["2025-03", 100],
    ]);
    const y2024 = await monthsOfYear(db, "2024");
    expect([y2024.length, y2024[0].m, y2024[11]]).toEqual([12, "2024-01", { m: "2024-12", revCents: 1000, profitCents: 500, count: 1 }]);
    expect(months(await monthsOfYear(db, "2025")).slice(0, 4)).toEqual([
      ["2025-01", 1],
      ["2025-02", 10],
      ["2025-03", 100],
      ["2025-04", 0],
    ]);
    expect(await salesYears(db)).toEqual(["2025", "2024"]);
  });

  it("answers zero rows ending today on an empty database", async () => {
    const db = await openMigrated(suite);
    const days = await salesByDay(db, 14);
    expect(days).toHaveLength(14);
    expect([days[0].d, days[13].d]).toEqual(["2025-02-17", "2025-03-02"]);
    expect(days.every((d) => d.revCents === 0 && d.profitCents === 0 && d.count === 0)).toBe(true);
    const year = await salesByMonth(db, 12);
    expect([year.length, year[0].m, year[11].m]).toEqual([12, "2024-04", "2025-03"]);
    expect(await periodSummary(db, "0000-01-01")).toEqual({
      revenueCents: 0, costCents: 0, profitCents: 0, saleCount: 0, itemsSold: 0, discountCents: 0, returnsCents: 0,
      expensesCents: 0, expensesByKind: [], receivedCents: 0, purchaseCount: 0, netCents: 0, cashOutCents: 0,
    });
  });

  it("sums a period: returns lower revenue, packs count once, deliveries stay out of net", async () => {
    const db = await openMigrated(suite);
    const tabs = await addProduct(db, { name: "Paracetamol" });
    const batch = await addBatch(db, { productId: tabs, qty: 100 });
    const at = "2025-03-02T02:00:00.000Z";
    // One strip of 10 at 60 and 3 loose at 7: 81 cents, 13 tablets costing 10 cents each; 1 cent off.
    const lines: SaleRowLine[] = [
      { productId: tabs, enteredQty: 1, factor: 10, unitPriceCents: 60, items: [{ batchId: batch, qty: 10 }] },
      { productId: tabs, enteredQty: 3, unitPriceCents: 7, items: [{ batchId: batch, qty: 3 }] },
    ];
    const { saleId, lineIds } = await insertSale(db, {
      at,
      userId: null,
      lines,
      legs: [{ method: "cashUSD", amountCents: 50 }, { method: "aba", amountCents: 30 }],
      discountCents: 1,
    });
    await db.run("UPDATE sales SET cost_cents = 130 WHERE id = ?", [saleId]);
    await sale(db, at, 1000, { productId: tabs, method: "aba" });
    // Two loose tablets back: 500 cents refunded (a generous refund keeps the figures apart).
    await returnOf(db, { at, saleId, lineId: lineIds[1], productId: tabs, batchId: batch, enteredQty: 2, baseQty: 2, refund: 500, costMc: 10000 });
    const expense = (kind: string, cents: number, source: string) =>
      db.run("INSERT INTO expenses(at, kind, description, amount_cents, source) VALUES(?,?,?,?,?)", [at, kind, "x", cents, source]);
    await expense("EXPENSE", 300, "drawer");
    await expense("EXPENSE", 200, "external");
    await expense("WITHDRAWAL", 700, "drawer");
    await expense("EXPENSE", 999, "drawer");
    await db.run("UPDATE expenses SET at = '2025-03-01T16:59:59.999Z' WHERE amount_cents = 999");
    const supplier = await addSupplier(db);
    await db.run("INSERT INTO purchases(supplier_id, received_at, total_cents) VALUES(?,?,?)", [supplier, at, 4000]);

    expect(await periodSummary(db, "2025-03-02")).toEqual({
      revenueCents: 80 + 1000 - 500,
      costCents: 130 + 500 - 20,
      profitCents: 580 - 610,
      saleCount: 2,
      itemsSold: 1 + 3 + 1 - 2,
      discountCents: 1,
      returnsCents: 500,
      expensesCents: 1200,
      expensesByKind: [
        { kind: "WITHDRAWAL", amount_cents: 700, n: 1 },
        { kind: "EXPENSE", amount_cents: 500, n: 2 },
      ],
      receivedCents: 4000,
      purchaseCount: 1,
      netCents: 580 - 610 - 1200,
      cashOutCents: 5200,
    });
    // The refund leg never shows; n counts sales, not legs.
    expect(await paymentMix(db, "2025-03-02")).toEqual([
      { method: "aba", amount_cents: 1030, n: 2 },
      { method: "cashUSD", amount_cents: 50, n: 1 },
    ]);
    // Line prices before the discount; 14 tablets sold, 2 back; cost 13 x 10 less 2 x 10 (the second sale took no batch).
    const fast = await fastSellers(db);
    expect(fast).toEqual([{ product_id: tabs, name: "Paracetamol", units: 12, rev_cents: 81 + 1000 - 500, profit_cents: 581 - 110 }]);
    const activity = await recentActivity(db, 8);
    expect(activity.filter((a) => a.kind !== "EXPENSE" && a.kind !== "WITHDRAWAL" && a.label !== "0").map((a) => [a.kind, a.label, a.amount_cents, a.sign])).toEqual(
      expect.arrayContaining([
        ["SALE", "13", 80, 1],
        ["RETURN", "2", 500, -1],
      ]),
    );
  });

  it("ranks products by profit and by units over a window or a range", async () => {
    const db = await openMigrated(suite);
    const a = await addProduct(db, { name: "A" });
    const b = await addProduct(db, { name: "B" });
    const c = await addProduct(db, { name: "C" });
    const sell = (productId: number, at: string, qty: number, price: number) =>
      insertSale(db, { at, userId: null, lines: [{ productId, enteredQty: qty, unitPriceCents: price, items: [] }], legs: [] });
    await sell(a, "2025-03-01T02:00:00.000Z", 1, 900);
    await sell(b, "2025-03-01T02:00:00.000Z", 5, 10);
    await sell(c, "2025-01-10T02:00:00.000Z", 50, 10); // 51 days ago
    // 30 days ago at local midnight is inside the window; a moment earlier is not.
    await sell(c, "2025-01-30T17:00:00.000Z", 2, 10);
    await sell(c, "2025-01-30T16:59:59.999Z", 7, 10);

    expect((await topProfit(db)).map((r) => [r.name, r.profit_cents, r.units])).toEqual([
      ["A", 900, 1],
      ["B", 50, 5],
      ["C", 20, 2],
    ]);
    expect((await topProfit(db, 30, 1)).map((r) => r.name)).toEqual(["A"]);
    expect((await fastSellers(db, 30)).map((r) => [r.name, r.units])).toEqual([
      ["B", 5],
      ["C", 2],
      ["A", 1],
    ]);
    // A range wins over the days.
    expect((await fastSellers(db, 1, 8, { from: "2025-01-01", to: "2025-02-01" })).map((r) => [r.name, r.units])).toEqual([["C", 59]]);
    expect((await fastSellers(db, 1, 2, { from: "2025-01-01" })).map((r) => r.name)).toEqual(["C", "B"]);
  });

  it("finds slow movers: stock without a sale in the window, the most value first", async () => {
    const db = await openMigrated(suite);
    const fresh = await addProduct(db, { name: "Received yesterday" });
    const sold = await addProduct(db, { name: "Sold lately" });
    const stale = await addProduct(db, { name: "Sold long ago" });
    const gone = await addProduct(db, { name: "Inactive", active: false });
    const empty = await addProduct(db, { name: "No stock" });
    const batchOf = (productId: number, qty: number, costMcents: number) => addBatch(db, { productId, qty, costMcents });
    await batchOf(fresh, 3, 1500);
    await batchOf(fresh, 1, 1);
    const s = await batchOf(sold, 10, 1000);
    const t = await batchOf(stale, 10, 99999);
    await batchOf(gone, 10, 1000);
    await batchOf(empty, 0, 1000);
    await movement(db, "2024-09-02T17:00:00.000Z", "SALE", sold, s, -1); // local 2024-09-03: 180 days ago
    await movement(db, "2024-09-02T16:59:59.999Z", "SALE", stale, t, -1);
    await movement(db, "2025-03-01T00:00:00.000Z", "RETURN", stale, t, 1);

    expect(await slowMovers(db)).toEqual([
      { id: stale, name: "Sold long ago", stock: 10, value_cents: 1000 },
      { id: fresh, name: "Received yesterday", stock: 4, value_cents: 5 },
    ]);
  });

  it("merges the newest sales, deliveries, expenses and adjustments", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "Amoxicillin" });
    const batch = await addBatch(db, { productId: p, qty: 5 });
    const supplier = await addSupplier(db, "Mekong Supply");
    await db.run("INSERT INTO purchases(supplier_id, received_at, total_cents) VALUES(?,?,?)", [supplier, "2025-03-01T01:00:00.000Z", 4000]);
    const purchase = await db.lastId();
    for (let i = 0; i < 2; i++) {
      await db.run("INSERT INTO purchase_items(purchase_id, product_id, qty, unit_cost_cents) VALUES(?,?,?,?)", [purchase, p, 1, 1]);
    }
    await db.run("INSERT INTO expenses(at, kind, description, amount_cents) VALUES(?,?,?,?)", ["2025-03-01T03:00:00.000Z", "SUPPLIER_PAY", "Invoice 12", 2500]);
    await movement(db, "2025-03-01T04:00:00.000Z", "ADJUST", p, batch, -2, "r_expired: leaking");
    await movement(db, "2025-03-01T05:00:00.000Z", "ADJUST", p, batch, 1, null);
    await sale(db, "2025-03-01T02:00:00.000Z", 120);
    await sale(db, "2025-02-01T02:00:00.000Z", 999);

    expect(await recentActivity(db, 5)).toEqual([
      { at: "2025-03-01T05:00:00.000Z", kind: "ADJUST", label: "Amoxicillin \u00b7 1 ()", amount_cents: 0, sign: -1 },
      { at: "2025-03-01T04:00:00.000Z", kind: "ADJUST", label: "Amoxicillin \u00b7 -2 (r_expired: leaking)", amount_cents: 0, sign: -1 },
      { at: "2025-03-01T03:00:00.000Z", kind: "SUPPLIER_PAY", label: "Invoice 12", amount_cents: 2500, sign: -1 },
      { at: "2025-03-01T02:00:00.000Z", kind: "SALE", label: "0", amount_cents: 120, sign: 1 },
      { at: "2025-03-01T01:00:00.000Z", kind: "RECEIVE", label: "Mekong Supply \u00b7 2", amount_cents: 4000, sign: 1 },
    ]);
  });

  it("reports batches whose stock disagrees with their movements", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db);
    const ok = await addBatch(db, { productId: p, qty: 10 });
    const changed = await addBatch(db, { productId: p, qty: 10 });
    const unrecorded = await addBatch(db, { productId: p, qty: 4 });
    await addBatch(db, { productId: p, qty: 0 });
    for (const id of [ok, changed]) await movement(db, NOW, "RECEIVE", p, id, 10);
    await movement(db, NOW, "SALE", p, ok, -3);
    await db.run("UPDATE product_batches SET qty_remaining = 7 WHERE id IN (?, ?)", [ok, changed]);

    const rows = await movementIntegrity(db);
    expect(rows.sort((x, y) => x.batch_id - y.batch_id)).toEqual([
      { batch_id: changed, qty_remaining: 7, ledger_qty: 10 },
      { batch_id: unrecorded, qty_remaining: 4, ledger_qty: 0 },
    ]);
  });
});

describeEachAdapter("recent stock movements", (suite) => {
  it("lists the newest 100, and of one time the higher id first", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "Zinc" });
    const b = await addBatch(db, { productId: p, batchNo: "Z1", qty: 500 });
    for (let i = 0; i < 101; i++) {
      await db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty) VALUES(?,?,?,?,?)", [
        `2026-01-01T00:${String(Math.floor(i / 2)).padStart(2, "0")}:00.000Z`,
        "SALE",
        p,
        b,
        -(i + 1),
      ]);
    }
    const rows = await recentMovements(db);
    expect(rows).toHaveLength(100);
    expect(rows.slice(0, 3).map((r) => r.qty)).toEqual([-101, -100, -99]);
    expect(rows[99].qty).toBe(-2);
  });
});
