import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addPackUnit, addProduct, addStaff, addUser, auditRows, qtyLeft, STAFF_PINS, type Staff } from "../test/ledgerFixtures";
import { ApprovalFailed, NeedsApproval } from "./approvals";
import { NO_EXPIRY } from "./packUnits";
import {
  allocateBatches,
  apportion,
  approverForDiscount,
  InsufficientStock,
  recordSale,
  type PaymentLeg,
  type SaleInput,
} from "./sales";

// 00:30 on 10 March in Phnom Penh (UTC+7), still 9 March in UTC.
const AT = "2024-03-09T17:30:00.000Z";
const RATE = 4100;

describe("apportion", () => {
  it.each([
    [101, [300, 300, 400], [30, 30, 41]],
    [1, [500, 500], [1, 0]],
    [50, [0, 100], [0, 50]],
    [3, [1, 1, 1, 1], [1, 1, 1, 0]],
    [500, [100, 100], [100, 100]],
    [0, [10, 20], [0, 0]],
    [-5, [10, 20], [0, 0]],
    [5, [0, 0], [0, 0]],
    // Products beyond 2^53: only whole-number arithmetic finds the largest remainder.
    [9_007_199_254_746, [9_007_199_254_740, 7], [9_007_199_254_739, 7]],
  ])("splits %d over %j as %j", (amount, weights, shares) => {
    expect(apportion(amount, weights)).toEqual(shares);
  });
});

describe("approverForDiscount", () => {
  const caps = { cashier: 10, pharmacist: 20, owner: 100 };
  it.each([
    ["cashier", 1000, null],
    ["cashier", 1001, "pharmacist"],
    ["cashier", 2000, "pharmacist"],
    ["cashier", 2001, "owner"],
    ["pharmacist", 2000, null],
    ["pharmacist", 2001, "owner"],
    ["owner", 10000, null],
  ] as const)("%s giving %d of 10000 needs %s", (role, discount, want) => {
    expect(approverForDiscount(discount, 10000, role, caps)).toBe(want);
  });
});

const failure = (p: Promise<unknown>) => p.then(() => { throw new Error("resolved"); }, (e: unknown) => e as Error);

const saleCounts = (db: DbAdapter) =>
  db.get(
    `SELECT (SELECT COUNT(*) FROM sales) AS s, (SELECT COUNT(*) FROM sale_lines) AS l, (SELECT COUNT(*) FROM sale_items) AS i,
       (SELECT COUNT(*) FROM stock_movements) AS m, (SELECT COUNT(*) FROM sale_payments) AS p, (SELECT COUNT(*) FROM audit_log) AS a`,
  );
const NOTHING = { s: 0, l: 0, i: 0, m: 0, p: 0, a: 0 };

describeEachAdapter("batch allocation", (suite) => {
  it("takes earliest expiry first by the local day, lower id on ties, no-expiry last, chosen batch first", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db);
    const other = await addProduct(db, { name: "Syrup" });
    const today = await addBatch(db, { productId: p, batchNo: "TODAY", expiry: "2024-03-10", qty: 5 });
    const never = await addBatch(db, { productId: p, batchNo: "NEVER", expiry: NO_EXPIRY, qty: 100, costMcents: null, costCents: 7 });
    await addBatch(db, { productId: p, batchNo: "B", expiry: "2024-03-11", qty: 10 });
    await addBatch(db, { productId: p, batchNo: "C", expiry: "2024-03-11", qty: 50 });
    const late = await addBatch(db, { productId: p, batchNo: "LATE", expiry: "2025-01-31", qty: 5 });
    await addBatch(db, { productId: p, batchNo: "BLOCKED", expiry: "2024-03-12", qty: 9, blocked: true });
    await addBatch(db, { productId: other, batchNo: "X", expiry: "2024-03-11", qty: 9 });
    const take = async (qty: number, chosen: number | null = null) =>
      (await allocateBatches(db, p, qty, AT, chosen))?.map((a) => [a.batchNo, a.qty]) ?? null;

    expect(await take(30)).toEqual([["B", 10], ["C", 20]]);
    expect(await take(70)).toEqual([["B", 10], ["C", 50], ["LATE", 5], ["NEVER", 5]]);
    expect(await take(166)).toBeNull();
    expect(await take(8, late)).toEqual([["LATE", 5], ["B", 3]]);
    expect(await allocateBatches(db, p, 2, AT, never)).toEqual([
      { productId: p, batchId: never, batchNo: "NEVER", qty: 2, unitPriceCents: 0, unitCostCents: 7, unitCostMcents: 7000 },
    ]);
    // The day before, the batch that expires on the 10th is still sold.
    expect(await take(3, today).catch((e: Error) => e.message)).toBe("batch TODAY has expired");
    expect((await allocateBatches(db, p, 3, "2024-03-09T16:59:00.000Z", null))?.[0].batchId).toBe(today);
  });

  it.each([
    ["missing", (ids: Record<string, number>) => 999, "batch 999 is not a batch of this product"],
    ["of another product", (ids: Record<string, number>) => ids.foreign, "batch {foreign} is not a batch of this product"],
    ["blocked and expired", (ids: Record<string, number>) => ids.blocked, "batch OLD is blocked (off sale)"],
    ["expired", (ids: Record<string, number>) => ids.expired, "batch GONE has expired"],
    ["empty", (ids: Record<string, number>) => ids.empty, "batch EMPTY has none left: an earlier line of this sale may already use it up. Pick another batch on one of the lines"],
  ])("refuses a chosen batch that is %s", async (_, pick, message) => {
    const db = await openMigrated(suite);
    const p = await addProduct(db);
    const q = await addProduct(db, { name: "Syrup" });
    await addBatch(db, { productId: p, batchNo: "OK", qty: 50 });
    const ids = {
      foreign: await addBatch(db, { productId: q, batchNo: "F", qty: 5 }),
      blocked: await addBatch(db, { productId: p, batchNo: "OLD", expiry: "2020-01-01", qty: 5, blocked: true }),
      expired: await addBatch(db, { productId: p, batchNo: "GONE", expiry: "2024-03-01", qty: 5 }),
      empty: await addBatch(db, { productId: p, batchNo: "EMPTY", qty: 0 }),
    };
    await expect(allocateBatches(db, p, 1, AT, pick(ids))).rejects.toThrow(message.replace("{foreign}", String(ids.foreign)));
  });
});

interface Shop {
  staff: Staff;
  /** A product of 1 cent a tablet with 100,000 in stock: sales of any total. */
  penny: number;
  pennyBatch: number;
}

async function shop(db: DbAdapter): Promise<Shop> {
  const staff = await addStaff(db);
  const penny = await addProduct(db, { name: "Vitamin C", priceCents: 1 });
  const pennyBatch = await addBatch(db, { productId: penny, batchNo: "V", qty: 100_000 });
  return { staff, penny, pennyBatch };
}

/** A sale of `total` cents of the penny product. */
const pennySale = (s: Shop, total: number, rest: Partial<SaleInput>): SaleInput => ({
  lines: [{ productId: s.penny, qty: total, unitPriceCents: 1 }],
  khrRate: RATE,
  userId: s.staff.owner,
  at: AT,
  ...rest,
});

const payments = (db: DbAdapter) =>
  db.all("SELECT method, amount_cents, tendered_amount, tendered_currency, change_cents, reference FROM sale_payments ORDER BY id");

const usd = (method: PaymentLeg["method"], amount: number, reference: string | null = null): PaymentLeg => ({
  method, amount, currency: "USD", reference,
});
const khr = (amount: number): PaymentLeg => ({ method: "cashKHR", amount, currency: "KHR", reference: null });
const row = (method: string, amount: number, tendered: number | null, currency: string | null, change = 0, reference: string | null = null) => ({
  method, amount_cents: amount, tendered_amount: tendered, tendered_currency: currency, change_cents: change, reference,
});

describeEachAdapter("recordSale", (suite) => {
  it("writes every row of a sale in packs across batches, and answers the result", async () => {
    const db = await openMigrated(suite);
    const { cashier } = await addStaff(db);
    const tab = await addProduct(db, { name: "Paracetamol", unit: "tablet" });
    const box = await addPackUnit(db, { productId: tab, nameEn: "box", nameKm: "ប្រអប់ 10 គ្រាប់", factor: 10, priceCents: 1005 });
    const syrup = await addProduct(db, { name: "Syrup", unit: "bottle" });
    const b1 = await addBatch(db, { productId: tab, batchNo: "P1", expiry: "2025-01-31", qty: 12, costCents: 1, costMcents: 1234 });
    const b2 = await addBatch(db, { productId: tab, batchNo: "P2", expiry: "2025-06-30", qty: 50, costCents: 1, costMcents: 1235 });
    const s1 = await addBatch(db, { productId: syrup, batchNo: "S1", qty: 5, costCents: 300, costMcents: null });

    const result = await recordSale(db, {
      lines: [
        { productId: tab, qty: 2, unitPriceCents: 1005, uomId: box },
        { productId: syrup, qty: 1, unitPriceCents: 490 },
      ],
      method: "cashUSD",
      tendered: { amount: 30, currency: "USD" },
      khrRate: RATE,
      userId: cashier,
      at: AT,
    });
    const saleId = result.saleId;
    expect(await db.all("SELECT * FROM sales")).toEqual([
      { id: saleId, at: AT, kind: "SALE", subtotal_cents: 2500, discount_cents: 0, total_cents: 2500, cost_cents: 325, khr_rate: RATE, user_id: cashier, original_sale_id: null, approved_by: null },
    ]);
    const [l1, l2] = result.lines.map((l) => l.saleLineId);
    expect(await db.all("SELECT id, sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents, original_line_id, legacy_item_id, net_cents FROM sale_lines ORDER BY id")).toEqual([
      { id: l1, sale_id: saleId, product_id: tab, uom_id: box, uom_label: "box", entered_qty: 2, base_qty: 20, unit_price_cents: 1005, original_line_id: null, legacy_item_id: null, net_cents: 2010 },
      { id: l2, sale_id: saleId, product_id: syrup, uom_id: null, uom_label: "bottle", entered_qty: 1, base_qty: 1, unit_price_cents: 490, original_line_id: null, legacy_item_id: null, net_cents: 490 },
    ]);
    expect(await db.all("SELECT sale_id, sale_line_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents, unit_cost_mcents FROM sale_items ORDER BY id")).toEqual([
      { sale_id: saleId, sale_line_id: l1, product_id: tab, batch_id: b1, qty: 12, unit_price_cents: 101, unit_cost_cents: 1, unit_cost_mcents: 1234 },
      { sale_id: saleId, sale_line_id: l1, product_id: tab, batch_id: b2, qty: 8, unit_price_cents: 101, unit_cost_cents: 1, unit_cost_mcents: 1235 },
      { sale_id: saleId, sale_line_id: l2, product_id: syrup, batch_id: s1, qty: 1, unit_price_cents: 490, unit_cost_cents: 300, unit_cost_mcents: 300000 },
    ]);
    expect(await db.all("SELECT at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id FROM stock_movements ORDER BY id")).toEqual([
      [tab, b1, -12], [tab, b2, -8], [syrup, s1, -1],
    ].map(([product_id, batch_id, qty]) => ({ at: AT, type: "SALE", product_id, batch_id, qty, ref_table: "sales", ref_id: saleId, reason: null, user_id: cashier })));
    expect([await qtyLeft(db, b1), await qtyLeft(db, b2), await qtyLeft(db, s1)]).toEqual([0, 42, 4]);
    expect(await payments(db)).toEqual([row("cashUSD", 2500, 30, "USD", 500)]);
    expect((await auditRows(db)).map((r) => [r.user_id, r.action, r.entity, r.entity_id, r.detail])).toEqual([
      [cashier, "SALE", "sales", saleId, "2 lines, 3 allocations, total 2500 cents, cashUSD"],
    ]);
    expect(result).toMatchObject({
      subtotalCents: 2500, discountCents: 0, totalCents: 2500, costCents: 325, changeCents: 500,
      payments: [{ method: "cashUSD", amountCents: 2500, changeCents: 500 }],
      lines: [
        { productId: tab, uomId: box, uomLabel: "box", uomNameKm: "ប្រអប់ 10 គ្រាប់", enteredQty: 2, baseQty: 20, unitPriceCents: 1005, totalCents: 2010, batchNos: ["P1", "P2"], taken: [{ batchId: b1, batchNo: "P1", qty: 12 }, { batchId: b2, batchNo: "P2", qty: 8 }] },
        { productId: syrup, uomId: null, uomLabel: "bottle", uomNameKm: null, enteredQty: 1, baseQty: 1, unitPriceCents: 490, totalCents: 490, batchNos: ["S1"] },
      ],
    });
    expect(result.allocations.map((a) => [a.batchId, a.qty, a.unitPriceCents, a.unitCostMcents])).toEqual([
      [b1, 12, 101, 1234], [b2, 8, 101, 1235], [s1, 1, 490, 300000],
    ]);
  });

  it("writes nothing when stock runs short, undoing the batches an earlier line lowered", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const p = await addProduct(db);
    const only = await addBatch(db, { productId: p, batchNo: "ONLY", qty: 6 });
    await addBatch(db, { productId: p, batchNo: "EXPIRED", expiry: "2024-03-10", qty: 50 });
    const base = { khrRate: RATE, userId: s.staff.cashier, at: AT, method: "cashUSD" as const };
    const err = await failure(recordSale(db, {
      ...base,
      lines: [
        { productId: s.penny, qty: 10, unitPriceCents: 1 },
        { productId: p, qty: 4, unitPriceCents: 10, batchId: only },
        { productId: p, qty: 4, unitPriceCents: 10, batchId: only },
      ],
    }));
    expect(err).toBeInstanceOf(InsufficientStock);
    expect(err).toMatchObject({ productId: p, requested: 4, available: 2, message: `insufficient stock for product ${p}: requested 4, sellable 2` });
    expect([await qtyLeft(db, s.pennyBatch), await qtyLeft(db, only)]).toEqual([100_000, 6]);
    expect(await saleCounts(db)).toEqual(NOTHING);

    // A chosen batch that an earlier line emptied is named.
    await expect(recordSale(db, {
      ...base,
      lines: [
        { productId: p, qty: 6, unitPriceCents: 10 },
        { productId: p, qty: 1, unitPriceCents: 10, batchId: only },
      ],
    })).rejects.toThrow("batch ONLY has none left: an earlier line of this sale may already use it up. Pick another batch on one of the lines");

    // With a second batch, the second line takes the 2 left and then the next batch.
    const next = await addBatch(db, { productId: p, batchNo: "NEXT", expiry: "2031-01-01", qty: 10 });
    const ok = await recordSale(db, {
      ...base,
      lines: [
        { productId: p, qty: 4, unitPriceCents: 10, batchId: only },
        { productId: p, qty: 4, unitPriceCents: 10, batchId: only },
      ],
    });
    expect(ok.lines.map((l) => l.taken.map((t) => [t.batchId, t.qty]))).toEqual([[[only, 4]], [[only, 2], [next, 2]]]);
  });

  it("refuses bad input in the order checked, before or inside the transaction, writing nothing", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const strip = await addPackUnit(db, { productId: s.penny, nameEn: "strip", factor: 10, sellable: false });
    const box = await addPackUnit(db, { productId: s.penny, nameEn: "box", factor: 10 });
    const line = { productId: s.penny, qty: 2, unitPriceCents: 50 };
    const cases: [Partial<SaleInput>, string][] = [
      [{ lines: [] }, "sale has no lines"],
      [{ method: null, payments: [] }, "sale needs a payment method"],
      [{ lines: [line, { ...line, unitPriceCents: 1.5 }] }, "line price must be a whole, non-negative number of cents"],
      [{ lines: [{ ...line, unitPriceCents: -1 }] }, "line price must be a whole, non-negative number of cents"],
      [{ lines: [{ ...line, unitPriceCents: 10_000_001 }] }, "line price is beyond any real amount ($100,000)"],
      [{ discountCents: 0.5 }, "discount must be a whole, non-negative number of cents"],
      [{ discountCents: 101 }, "discount cannot be more than the subtotal"],
      [{ userId: null }, "sale needs a known seller"],
      [{ userId: 999 }, "sale needs a known seller"],
      [{ lines: [line, { ...line, qty: 1.5, unitPriceCents: 2 }] }, "sale qty must be a positive integer"],
      [{ lines: [line, { ...line, uomId: strip }] }, "unit strip is not sellable"],
      [{ lines: [line, { ...line, qty: 8851234500031, unitPriceCents: 0 }] }, "sale qty is beyond any real quantity (1,000,000 units)"],
      // 100,001 boxes of 10: the base units count.
      [{ lines: [line, { ...line, qty: 100_001, uomId: box, unitPriceCents: 0 }] }, "sale qty is beyond any real quantity"],
      [{ method: "cash" as never }, "CHECK constraint failed"],
      [{ tendered: { amount: 8851234500031, currency: "USD" } }, "the amount tendered is beyond any real amount of cash"],
      [{ method: "cashKHR", tendered: { amount: 400_000_100, currency: "KHR" } }, "the amount tendered is beyond any real amount of cash"],
      [
        { method: null, payments: [{ method: "cashUSD", amount: 100_000.01, currency: "USD", reference: null }] },
        "the amount tendered is beyond any real amount of cash",
      ],
    ];
    for (const [change, message] of cases) {
      const input: SaleInput = { lines: [line], method: "cashUSD", khrRate: RATE, userId: s.staff.owner, at: AT, ...change };
      expect((await failure(recordSale(db, input))).message, message).toContain(message);
    }
    // Only the unknown method reached the database, which refused it.
    suite.expectRefused(expect.stringMatching(/^SQLITE_CONSTRAINT_CHECK: INSERT INTO sale_payments\(/));
    expect(await saleCounts(db)).toEqual(NOTHING);
    expect(await qtyLeft(db, s.pennyBatch)).toBe(100_000);
  });

  it("asks for approval above the seller's cap, checks it, and records the approver", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const { cashier, pharmacist, owner } = s.staff;
    const sale = (userId: number, discountCents: number, approval: SaleInput["approval"] = null) =>
      recordSale(db, pennySale(s, 10_000, { userId, discountCents, method: "cashUSD", approval }));
    const needs = async (userId: number, discount: number) => {
      const e = await failure(sale(userId, discount));
      return e instanceof NeedsApproval ? [e.minRole, e.reasons] : e.message;
    };
    expect(await needs(cashier, 1001)).toEqual(["pharmacist", ["discount_over_cap"]]);
    expect(await needs(cashier, 2001)).toEqual(["owner", ["discount_over_cap"]]);
    expect(await needs(pharmacist, 2001)).toEqual(["owner", ["discount_over_cap"]]);
    expect(await saleCounts(db)).toEqual(NOTHING);
    const wrong = await failure(sale(cashier, 1001, { userId: pharmacist, pin: "0000" }));
    expect(wrong).toBeInstanceOf(ApprovalFailed);
    expect(await failure(sale(cashier, 2001, { userId: pharmacist, pin: STAFF_PINS.pharmacist }))).toMatchObject({ reason: "role" });
    expect(await db.get("SELECT COUNT(*) AS n FROM sales")).toEqual({ n: 0 });

    await sale(cashier, 1000);
    await sale(owner, 10_000);
    const approved = await sale(cashier, 1001, { userId: pharmacist, pin: STAFF_PINS.pharmacist });
    expect(await db.all("SELECT user_id, discount_cents, total_cents, approved_by FROM sales ORDER BY id")).toEqual([
      { user_id: cashier, discount_cents: 1000, total_cents: 9000, approved_by: null },
      { user_id: owner, discount_cents: 10_000, total_cents: 0, approved_by: null },
      { user_id: cashier, discount_cents: 1001, total_cents: 8999, approved_by: pharmacist },
    ]);
    const details = (await auditRows(db)).filter((r) => r.action === "SALE").map((r) => r.detail);
    expect(details).toEqual([
      "1 lines, 1 allocations, total 9000 cents, cashUSD, discount 1000 cents (10.0%)",
      "1 lines, 1 allocations, total 0 cents, cashUSD, discount 10000 cents (100.0%)",
      `1 lines, 1 allocations, total 8999 cents, cashUSD, discount 1001 cents (10.0%), approved by Vanna (#${pharmacist})`,
    ]);
    expect(approved.totalCents).toBe(8999);
  });

  it("reads the cap settings, falling back to the defaults for values out of range", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const cashierNeeds = async (discount: number) =>
      failure(recordSale(db, pennySale(s, 10_000, { userId: s.staff.cashier, discountCents: discount, method: "cashUSD" }))).then(
        (e) => (e instanceof NeedsApproval ? e.minRole : e.message),
        () => null,
      );
    const setCap = (v: string) => db.run("INSERT OR REPLACE INTO settings(key, value) VALUES('discount_cap_cashier_pct', ?)", [v]);
    await setCap("15");
    await expect(recordSale(db, pennySale(s, 10_000, { userId: s.staff.cashier, discountCents: 1500, method: "cashUSD" }))).resolves.toBeTruthy();
    expect(await cashierNeeds(1501)).toBe("pharmacist");
    for (const bad of ["150", "-1", "lots"]) {
      await setCap(bad);
      expect(await cashierNeeds(1001), bad).toBe("pharmacist");
    }
    await db.run("INSERT INTO settings(key, value) VALUES('discount_cap_pharmacist_pct', '5')");
    expect(await cashierNeeds(1001)).toBe("owner");
  });

  it("splits the discount over the lines by largest remainder", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    await recordSale(db, {
      lines: [300, 0, 300, 400].map((price) => ({ productId: s.penny, qty: 1, unitPriceCents: price })),
      discountCents: 101, method: "cashUSD", khrRate: RATE, userId: s.staff.owner, at: AT,
    });
    expect((await db.all<{ net_cents: number }>("SELECT net_cents FROM sale_lines ORDER BY id")).map((r) => r.net_cents)).toEqual([270, 0, 270, 359]);
  });

  it("writes the audit detail of an approved two-line sale over three batches paid by cash and ABA", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const p = await addProduct(db);
    await addBatch(db, { productId: p, batchNo: "A", expiry: "2025-01-01", qty: 10 });
    await addBatch(db, { productId: p, batchNo: "B", expiry: "2026-01-01", qty: 10 });
    await recordSale(db, {
      lines: [{ productId: p, qty: 15, unitPriceCents: 200 }, { productId: s.penny, qty: 2000, unitPriceCents: 1 }],
      discountCents: 750,
      payments: [usd("cashUSD", 20), usd("aba", 22.5, "7781")],
      khrRate: RATE, userId: s.staff.cashier, at: AT,
      approval: { userId: s.staff.pharmacist, pin: STAFF_PINS.pharmacist },
    });
    expect((await auditRows(db)).at(-1)!.detail).toBe(
      `2 lines, 3 allocations, total 4250 cents, cashUSD+aba, discount 750 cents (15.0%), approved by Vanna (#${s.staff.pharmacist})`,
    );
  });

  it.each([
    ["dollar and riel legs, the riel leg taking the rounding", 1001, { payments: [usd("cashUSD", 5), khr(20_500)] },
      [row("cashUSD", 500, 5, "USD"), row("cashKHR", 501, 20_500, "KHR")]],
    ["change from a single dollar leg", 1000, { payments: [usd("cashUSD", 20)] }, [row("cashUSD", 1000, 20, "USD", 1000)]],
    ["change from the cash leg after a transfer", 1400, { payments: [usd("aba", 10, " 5521 "), usd("cashUSD", 5)] },
      [row("aba", 1000, 10, "USD", 0, "5521"), row("cashUSD", 400, 5, "USD", 100)]],
    ["a fraction of a dollar as typed", 1050, { payments: [usd("cashUSD", 10.5)] }, [row("cashUSD", 1050, 10.5, "USD")]],
    ["a riel tender", 1000, { method: "cashKHR", tendered: { amount: 50_000, currency: "KHR" } }, [row("cashKHR", 1000, 50_000, "KHR", 220)]],
    ["a dollar tender", 1000, { method: "cashUSD", tendered: { amount: 10.25, currency: "USD" } }, [row("cashUSD", 1000, 10.25, "USD", 25)]],
    ["no tender", 1000, { method: "cashKHR" }, [row("cashKHR", 1000, null, null)]],
    ["a transfer", 1000, { method: "wing", reference: "  " }, [row("wing", 1000, null, null)]],
    ["an owner's short reference", 1000, { method: "wing", reference: "12" }, [row("wing", 1000, null, null, 0, "12")]],
  ] as const)("pays %s", async (_, total, pay, rows) => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const result = await recordSale(db, pennySale(s, total, pay as Partial<SaleInput>));
    expect(await payments(db)).toEqual(rows);
    const stored = rows.reduce((t, r) => t + r.amount_cents, 0);
    expect([stored, result.changeCents]).toEqual([total, rows.reduce((t, r) => t + r.change_cents, 0)]);
  });

  it("refuses payments that do not add up or mix currencies, writing nothing", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const cases: [number, Partial<SaleInput>, string][] = [
      [1400, { payments: [usd("aba", 20, "5521")] }, "overpayment needs a cash leg to give change from"],
      [1400, { payments: [usd("cashUSD", 1), usd("aba", 14, "5521")] }, "the cash leg is smaller than the change owed"],
      [1000, { payments: [usd("cashUSD", 5), khr(50)] }, "a riel payment is at least one 100-riel note"],
      [1000, { payments: [{ ...usd("aba", 1, "5521"), currency: "KHR" }] }, "aba is a USD method"],
      [1000, { payments: [{ ...khr(1), currency: "USD" }] }, "cashKHR is a riel method"],
      [1000, { payments: [usd("cashUSD", 0)] }, "payment amounts must be positive"],
      [1000, { payments: [usd("cashUSD", 9.99)] }, "payments fall short of the total"],
      [1001, { payments: [usd("cashUSD", 5), khr(20_400)] }, "payments fall short of the total"],
      [1000, { method: "cashKHR", tendered: { amount: 40_900, currency: "KHR" } }, "tendered amount is less than the total"],
      [1000, { method: "cashUSD", tendered: { amount: 9.99, currency: "USD" } }, "tendered amount is less than the total"],
      [1000, { method: "cashUSD", tendered: { amount: 50_000, currency: "KHR" } }, "cashUSD is a USD method"],
      [1000, { method: "cashKHR", tendered: { amount: 20, currency: "USD" } }, "cashKHR is a riel method"],
      [1000, { method: "aba", reference: "5521", tendered: { amount: 20, currency: "USD" } }, "aba payments take no tender"],
    ];
    for (const [total, pay, message] of cases) {
      expect((await failure(recordSale(db, pennySale(s, total, pay)))).message, message).toBe(message);
    }
    expect(await saleCounts(db)).toEqual(NOTHING);
  });

  it("asks anyone but the owner for the transfer reference, and bounds its length", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const { cashier, pharmacist, owner } = s.staff;
    const cases: [number, Partial<SaleInput>, string][] = [
      [cashier, { method: "wing", reference: "12" }, "Wing payments need the transfer reference (at least its last 4 characters)"],
      [pharmacist, { payments: [usd("cashUSD", 5), usd("aba", 5, " 123 ")] }, "ABA payments need the transfer reference (at least its last 4 characters)"],
      [owner, { method: "cashUSD", reference: "x".repeat(41) }, "transfer reference is too long"],
    ];
    for (const [userId, pay, message] of cases) {
      expect((await failure(recordSale(db, pennySale(s, 1000, { userId, ...pay })))).message).toBe(message);
    }
    expect(await saleCounts(db)).toEqual(NOTHING);
    await recordSale(db, pennySale(s, 1000, { userId: cashier, method: "aba", reference: ` ${"9".repeat(40)} ` }));
    expect(await payments(db)).toEqual([row("aba", 1000, null, null, 0, "9".repeat(40))]);
  });
});
