import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addProduct, addStaff, auditRows, qtyLeft, STAFF_PINS, type Staff } from "../test/ledgerFixtures";
import { insertSale, type SaleRowLeg, type SaleRowLine } from "../test/stockRows";
import { NeedsApproval } from "./approvals";
import { previewReturn, recordReturn, type ReturnInput } from "./returns";
import { recordSale } from "./sales";

// 09:00 in Phnom Penh (UTC+7).
const NOW = "2024-03-05T02:00:00.000Z";
const EARLIER = "2024-03-05T01:00:00.000Z";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: new Date(NOW) });
});
afterEach(() => {
  vi.useRealTimers();
});

interface Shop {
  db: DbAdapter;
  staff: Staff;
  product: number;
  batchA: number;
  batchB: number;
}

async function shop(suite: Parameters<typeof openMigrated>[0]): Promise<Shop> {
  const db = await openMigrated(suite);
  const staff = await addStaff(db);
  const product = await addProduct(db);
  const batchA = await addBatch(db, { productId: product, batchNo: "A", qty: 100, costCents: 4 });
  const batchB = await addBatch(db, { productId: product, batchNo: "B", qty: 100, costMcents: 7500 });
  return { db, staff, product, batchA, batchB };
}

/** A one-line sale of `qty` units at `price`, taken from batch A, paid in cash dollars. */
async function simpleSale(
  s: Shop,
  o: { qty?: number; price?: number; net?: number | null; userId?: number | null; at?: string; legs?: SaleRowLeg[]; line?: Partial<SaleRowLine> } = {},
) {
  const qty = o.qty ?? 10;
  const price = o.price ?? 100;
  const total = o.net ?? qty * price;
  return insertSale(s.db, {
    at: o.at ?? EARLIER,
    userId: o.userId === undefined ? s.staff.cashier : o.userId,
    lines: [{ productId: s.product, enteredQty: qty, unitPriceCents: price, netCents: o.net, items: [{ batchId: s.batchA, qty }], ...o.line }],
    legs: o.legs ?? [{ method: "cashUSD", amountCents: total }],
  });
}

const ret = (saleId: number, lineId: number, qty: number, userId: number | null, extra: Partial<ReturnInput> = {}): ReturnInput => ({
  originalSaleId: saleId,
  lines: [{ saleLineId: lineId, qty, disposition: "restock" }],
  userId,
  at: NOW,
  ...extra,
});

describeEachAdapter("return planning and refunds", (suite) => {
  it("refunds partial returns of a line so they add up exactly, then refuses over-returning", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await simpleSale(s, { net: 999 });
    const refunds: number[] = [];
    for (const q of [3, 3, 4]) refunds.push((await recordReturn(s.db, ret(saleId, lineIds[0], q, s.staff.pharmacist))).refundCents);
    expect(refunds).toEqual([300, 299, 400]);
    await expect(recordReturn(s.db, ret(saleId, lineIds[0], 1, s.staff.pharmacist))).rejects.toThrow(
      `cannot return 1 of sale line ${lineIds[0]}: sold 10, already returned 10`,
    );
    expect(await s.db.all("SELECT total_cents, subtotal_cents, discount_cents FROM sales WHERE kind = 'RETURN' ORDER BY id")).toEqual([
      { total_cents: -300, subtotal_cents: -300, discount_cents: 0 },
      { total_cents: -299, subtotal_cents: -299, discount_cents: 0 },
      { total_cents: -400, subtotal_cents: -400, discount_cents: 0 },
    ]);
  });

  it.each([
    ["no lines", (x: Ids) => ({ lines: [] as ReturnInput["lines"] }), () => "return has no lines"],
    ["a missing sale", () => ({ originalSaleId: 999 }), () => "original sale not found"],
    ["a line twice", (x: Ids) => ({ lines: [{ saleLineId: x.line, qty: 1 }, { saleLineId: x.line, qty: 1 }] }), (x: Ids) => `sale line ${x.line} appears twice in this return`],
    ["a line of another sale", (x: Ids) => ({ lines: [{ saleLineId: x.otherLine, qty: 1 }] }), (x: Ids) => `sale line ${x.otherLine} not on sale ${x.sale}`],
    ["a fractional quantity", (x: Ids) => ({ lines: [{ saleLineId: x.line, qty: 1.5 }] }), (x: Ids) => `cannot return 1.5 of sale line ${x.line}: sold 5, already returned 0`],
    ["a quantity of 0", (x: Ids) => ({ lines: [{ saleLineId: x.line, qty: 0 }] }), (x: Ids) => `cannot return 0 of sale line ${x.line}: sold 5, already returned 0`],
    ["no known user", () => ({ userId: null }), () => "return needs a known user"],
    ["a user that does not exist", () => ({ userId: 999 }), () => "return needs a known user"],
  ])("refuses %s and writes nothing", async (_name, change, message) => {
    const s = await shop(suite);
    const sale = await simpleSale(s, { qty: 5 });
    const other = await simpleSale(s, { qty: 2 });
    const x: Ids = { sale: sale.saleId, line: sale.lineIds[0], otherLine: other.lineIds[0] };
    const input = { ...ret(x.sale, x.line, 1, s.staff.owner), ...change(x) };
    await expect(previewReturn(s.db, input)).rejects.toThrow(message(x));
    await expect(recordReturn(s.db, input)).rejects.toThrow(message(x));
    expect(await s.db.all("SELECT id FROM sales WHERE kind = 'RETURN'")).toEqual([]);
  });

  it("refuses a RETURN row as the sale, and a line that has room for fewer units than a return already put back", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await simpleSale(s, { qty: 5 });
    await recordReturn(s.db, ret(saleId, lineIds[0], 3, s.staff.owner));
    const r = await s.db.get<{ id: number }>("SELECT id FROM sales WHERE kind = 'RETURN'");
    await expect(previewReturn(s.db, ret(r!.id, lineIds[0], 1, s.staff.owner))).rejects.toThrow("original sale not found");
    await expect(recordReturn(s.db, ret(saleId, lineIds[0], 3, s.staff.owner))).rejects.toThrow(
      `cannot return 3 of sale line ${lineIds[0]}: sold 5, already returned 3`,
    );
    expect((await recordReturn(s.db, ret(saleId, lineIds[0], 2, s.staff.owner))).refundCents).toBe(200);
  });

  it("refuses to put a scan's worth back on the shelf from a sale stored before quantities had a ceiling", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await simpleSale(s, { qty: 8851234500031, price: 0 });
    const before = await qtyLeft(s.db, s.batchA);
    await expect(recordReturn(s.db, ret(saleId, lineIds[0], 8851234500031, s.staff.owner))).rejects.toThrow(
      "return qty is beyond any real quantity (1,000,000 units)",
    );
    expect(await qtyLeft(s.db, s.batchA)).toBe(before);
  });

  it("puts goods back newest batch first, at the batches' current cost", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await insertSale(s.db, {
      at: EARLIER,
      userId: s.staff.cashier,
      lines: [{ productId: s.product, enteredQty: 8, unitPriceCents: 100, items: [{ batchId: s.batchA, qty: 5 }, { batchId: s.batchB, qty: 3 }] }],
      legs: [{ method: "cashUSD", amountCents: 800 }],
    });
    const first = await recordReturn(s.db, ret(saleId, lineIds[0], 4, s.staff.pharmacist));
    expect([await qtyLeft(s.db, s.batchA), await qtyLeft(s.db, s.batchB)]).toEqual([96, 100]);
    // B costs 7.5 cents, A 4 cents: 3 × 7,500 + 1 × 4,000 milli-cents.
    expect(await s.db.get("SELECT cost_cents FROM sales WHERE id = ?", [first.returnSaleId])).toEqual({ cost_cents: -27 });
    await recordReturn(s.db, ret(saleId, lineIds[0], 4, s.staff.pharmacist, { at: "2024-03-05T03:00:00.000Z" }));
    expect([await qtyLeft(s.db, s.batchA), await qtyLeft(s.db, s.batchB)]).toEqual([100, 100]);
    expect(
      await s.db.all("SELECT sale_id, batch_id, qty, unit_price_cents, unit_cost_cents, unit_cost_mcents FROM sale_items WHERE sale_id <> ? ORDER BY id", [saleId]),
    ).toEqual([
      { sale_id: first.returnSaleId, batch_id: s.batchB, qty: 3, unit_price_cents: 100, unit_cost_cents: 8, unit_cost_mcents: 7500 },
      { sale_id: first.returnSaleId, batch_id: s.batchA, qty: 1, unit_price_cents: 100, unit_cost_cents: 4, unit_cost_mcents: 4000 },
      { sale_id: first.returnSaleId + 1, batch_id: s.batchA, qty: 4, unit_price_cents: 100, unit_cost_cents: 4, unit_cost_mcents: 4000 },
    ]);
    expect(await s.db.all("SELECT at, type, batch_id, qty, ref_table, ref_id, user_id FROM stock_movements ORDER BY id")).toEqual([
      { at: NOW, type: "RETURN", batch_id: s.batchB, qty: 3, ref_table: "sales", ref_id: first.returnSaleId, user_id: s.staff.pharmacist },
      { at: NOW, type: "RETURN", batch_id: s.batchA, qty: 1, ref_table: "sales", ref_id: first.returnSaleId, user_id: s.staff.pharmacist },
      { at: "2024-03-05T03:00:00.000Z", type: "RETURN", batch_id: s.batchA, qty: 4, ref_table: "sales", ref_id: first.returnSaleId + 1, user_id: s.staff.pharmacist },
    ]);
  });

  it("returns a pack as its base units", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await simpleSale(s, { qty: 2, price: 1000, line: { factor: 10, items: [{ batchId: s.batchA, qty: 20 }] } });
    const r = await recordReturn(s.db, ret(saleId, lineIds[0], 1, s.staff.owner));
    expect(await s.db.get("SELECT entered_qty, base_qty, uom_label, original_line_id, net_cents FROM sale_lines WHERE sale_id = ?", [r.returnSaleId])).toEqual({
      entered_qty: 1, base_qty: 10, uom_label: "box", original_line_id: lineIds[0], net_cents: 1000,
    });
    expect(await qtyLeft(s.db, s.batchA)).toBe(90);
  });

  it.each([
    ["300 of a half-dollar, half-ABA sale", 300, [{ method: "cashUSD", amountCents: 150 }, { method: "aba", amountCents: 150 }]],
    ["1 of it: equal remainders go to the earlier method", 1, [{ method: "cashUSD", amountCents: 1 }]],
  ])("splits a refund of %s", async (_name, qty, tenders) => {
    const s = await shop(suite);
    const { saleId, lineIds } = await simpleSale(s, {
      qty: 1000, price: 1,
      legs: [{ method: "aba", amountCents: 500, reference: "7781" }, { method: "cashUSD", amountCents: 500 }],
    });
    const preview = await previewReturn(s.db, ret(saleId, lineIds[0], qty as number, s.staff.owner));
    expect(preview.tenders).toEqual(tenders);
  });

  it("caps the refund at what is unrefunded, taking the excess off the last line first", async () => {
    const s = await shop(suite);
    // Lines whose net amounts add up to more than the sale's total, as some older sales stored them.
    const { saleId, lineIds } = await insertSale(s.db, {
      at: EARLIER, userId: s.staff.cashier, discountCents: 100,
      lines: [
        { productId: s.product, enteredQty: 6, unitPriceCents: 100, items: [{ batchId: s.batchA, qty: 6 }] },
        { productId: s.product, enteredQty: 4, unitPriceCents: 100, items: [{ batchId: s.batchA, qty: 4 }] },
      ],
      legs: [{ method: "cashUSD", amountCents: 900 }],
    });
    const input: ReturnInput = {
      originalSaleId: saleId, userId: s.staff.owner, at: NOW,
      lines: [{ saleLineId: lineIds[0], qty: 6 }, { saleLineId: lineIds[1], qty: 4 }],
    };
    expect(await previewReturn(s.db, input)).toEqual({
      refundCents: 900,
      lines: [{ saleLineId: lineIds[0], qty: 6, refundCents: 600 }, { saleLineId: lineIds[1], qty: 4, refundCents: 300 }],
      tenders: [{ method: "cashUSD", amountCents: 900 }],
      needsApproval: [],
    });
  });

  it("records a return whose refund comes to 0, with no payment rows", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await simpleSale(s, { qty: 1, price: 100, net: 0, legs: [], userId: s.staff.owner });
    await s.db.run("UPDATE sales SET total_cents = 0, discount_cents = 100 WHERE id = ?", [saleId]);
    const r = await recordReturn(s.db, ret(saleId, lineIds[0], 1, s.staff.owner));
    expect(r).toEqual({ returnSaleId: r.returnSaleId, refundCents: 0, holdIds: [], tenders: [] });
    expect(await s.db.all("SELECT id FROM sale_payments")).toEqual([]);
    expect(await s.db.get("SELECT total_cents, subtotal_cents FROM sales WHERE id = ?", [r.returnSaleId])).toEqual({ total_cents: 0, subtotal_cents: 0 });
    expect((await auditRows(s.db)).at(-1)!.detail).toBe(`against sale ${saleId}, refund 0 cents (nothing), restock`);
  });
});

type Ids = { sale: number; line: number; otherLine: number };

describeEachAdapter("riel refunds", (suite) => {
  it("hands back the riel the shop kept, in halves that add up, on a sale the register wrote", async () => {
    const s = await shop(suite);
    const sale = await recordSale(s.db, {
      lines: [{ productId: s.product, qty: 2, unitPriceCents: 500 }],
      method: "cashKHR", tendered: { amount: 50000, currency: "KHR" }, khrRate: 4100, userId: s.staff.cashier, at: EARLIER,
    });
    const line = sale.lines[0].saleLineId;
    const whole = await previewReturn(s.db, ret(sale.saleId, line, 2, s.staff.cashier));
    expect(whole.tenders).toEqual([{ method: "cashKHR", amountCents: 1000, riel: 41000 }]);
    const first = await recordReturn(s.db, ret(sale.saleId, line, 1, s.staff.cashier));
    const second = await recordReturn(s.db, ret(sale.saleId, line, 1, s.staff.cashier));
    expect([first.tenders, second.tenders]).toEqual([
      [{ method: "cashKHR", amountCents: 500, riel: 20500 }],
      [{ method: "cashKHR", amountCents: 500, riel: 20500 }],
    ]);
    expect(await s.db.all("SELECT sale_id, method, amount_cents, tendered_amount, tendered_currency, change_cents, reference FROM sale_payments WHERE sale_id <> ? ORDER BY id", [sale.saleId])).toEqual([
      { sale_id: first.returnSaleId, method: "cashKHR", amount_cents: -500, tendered_amount: -20500, tendered_currency: "KHR", change_cents: 0, reference: null },
      { sale_id: second.returnSaleId, method: "cashKHR", amount_cents: -500, tendered_amount: -20500, tendered_currency: "KHR", change_cents: 0, reference: null },
    ]);
    expect((await auditRows(s.db)).at(-1)!.detail).toBe(`against sale ${sale.saleId}, refund 500 cents (cashKHR 500=20500r), restock`);
  });
});

describeEachAdapter("a cashier's return approvals", (suite) => {
  it("needs none for her own cash sale of the day up to 1,000 cents, and over_limit past it", async () => {
    const s = await shop(suite);
    const a = await simpleSale(s, { qty: 6 });
    const b = await simpleSale(s, { qty: 10 });
    expect((await recordReturn(s.db, ret(a.saleId, a.lineIds[0], 6, s.staff.cashier))).refundCents).toBe(600);
    // 600 + 400 is exactly the limit; one more cent is over it.
    expect((await previewReturn(s.db, ret(b.saleId, b.lineIds[0], 4, s.staff.cashier))).needsApproval).toEqual([]);
    expect((await previewReturn(s.db, ret(b.saleId, b.lineIds[0], 5, s.staff.cashier))).needsApproval).toEqual(["over_limit"]);
    // Refunds that were approved do not count toward the limit.
    await s.db.run("UPDATE sales SET approved_by = ? WHERE kind = 'RETURN'", [s.staff.pharmacist]);
    expect((await previewReturn(s.db, ret(b.saleId, b.lineIds[0], 10, s.staff.cashier))).needsApproval).toEqual([]);
  });

  it.each([
    // 06:30 → 07:30 local crosses midnight UTC; 23:30 → 00:30 local does not.
    ["06:30 to 07:30 is the same local day", "2024-03-04T23:30:00.000Z", "2024-03-05T00:30:00.000Z", []],
    ["23:30 to 00:30 is the next local day", "2024-03-05T16:30:00.000Z", "2024-03-05T17:30:00.000Z", ["old_sale"]],
  ])("old_sale and over_limit by local day: %s", async (_name, saleAt, returnAt, reasons) => {
    const s = await shop(suite);
    const earlier = await simpleSale(s, { qty: 8, at: saleAt });
    await recordReturn(s.db, ret(earlier.saleId, earlier.lineIds[0], 8, s.staff.cashier, { at: saleAt }));
    const sale = await simpleSale(s, { qty: 3, at: saleAt });
    const plan = await previewReturn(s.db, ret(sale.saleId, sale.lineIds[0], 3, s.staff.cashier, { at: returnAt }));
    // The 800 refunded at the sale's time counts toward the limit only on the same local day.
    expect(plan.needsApproval).toEqual(reasons.length === 0 ? ["over_limit"] : reasons);
  });

  it("lists every reason in order, asks for a pharmacist, and writes the approved return", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await simpleSale(s, {
      qty: 4, userId: s.staff.pharmacist, at: "2024-03-04T02:00:00.000Z",
      legs: [{ method: "cashUSD", amountCents: 300 }, { method: "aba", amountCents: 100, reference: "5521" }],
    });
    const input: ReturnInput = {
      originalSaleId: saleId, userId: s.staff.cashier, at: NOW,
      lines: [{ saleLineId: lineIds[0], qty: 2, disposition: "dispose" }],
    };
    const reasons = ["dispose", "other_user", "non_cash", "old_sale"];
    expect((await previewReturn(s.db, input)).needsApproval).toEqual(reasons);
    await expect(recordReturn(s.db, input)).rejects.toThrow(new NeedsApproval("pharmacist", reasons as never));
    await expect(recordReturn(s.db, { ...input, approval: { userId: s.staff.pharmacist, pin: "0000" } })).rejects.toThrow("wrong PIN");
    expect(await s.db.all("SELECT id FROM sales WHERE kind = 'RETURN'")).toEqual([]);

    const r = await recordReturn(s.db, { ...input, approval: { userId: s.staff.pharmacist, pin: STAFF_PINS.pharmacist } });
    expect(r.tenders).toEqual([{ method: "cashUSD", amountCents: 150 }, { method: "aba", amountCents: 50 }]);
    expect(await s.db.get("SELECT at, kind, total_cents, cost_cents, khr_rate, user_id, original_sale_id, approved_by FROM sales WHERE id = ?", [r.returnSaleId])).toEqual({
      at: NOW, kind: "RETURN", total_cents: -200, cost_cents: 0, khr_rate: 4100, user_id: s.staff.cashier, original_sale_id: saleId, approved_by: s.staff.pharmacist,
    });
    expect(await s.db.all("SELECT id, created_at, return_sale_id, batch_id, qty, status, decided_at, decided_by, user_id, reason FROM return_holds")).toEqual([
      { id: r.holdIds[0], created_at: NOW, return_sale_id: r.returnSaleId, batch_id: s.batchA, qty: 2, status: "disposed", decided_at: NOW, decided_by: s.staff.pharmacist, user_id: s.staff.cashier, reason: null },
    ]);
    expect(await s.db.get("SELECT unit_cost_mcents, unit_cost_cents FROM sale_items WHERE sale_id = ?", [r.returnSaleId])).toEqual({ unit_cost_mcents: 0, unit_cost_cents: 0 });
    expect(await qtyLeft(s.db, s.batchA)).toBe(96);
    expect(await s.db.all("SELECT id FROM stock_movements")).toEqual([]);
    expect((await auditRows(s.db)).filter((a) => a.action === "RETURN")).toEqual([
      {
        at: NOW, user_id: s.staff.cashier, action: "RETURN", entity: "sales", entity_id: r.returnSaleId,
        detail: `against sale ${saleId}, refund 200 cents (cashUSD 150 + aba 50), dispose; approved by Vanna (#${s.staff.pharmacist}) (dispose, other_user, non_cash, old_sale)`,
      },
    ]);
  });

  it("needs nothing for a pharmacist, who holds and disposes goods as the decider", async () => {
    const s = await shop(suite);
    const { saleId, lineIds } = await insertSale(s.db, {
      at: "2024-03-01T02:00:00.000Z", userId: null,
      lines: [
        { productId: s.product, enteredQty: 2, unitPriceCents: 100, items: [{ batchId: s.batchA, qty: 2 }] },
        { productId: s.product, enteredQty: 3, unitPriceCents: 100, items: [{ batchId: s.batchB, qty: 3 }] },
      ],
      legs: [{ method: "wing", amountCents: 500, reference: "9001" }],
    });
    const r = await recordReturn(s.db, {
      originalSaleId: saleId, userId: s.staff.pharmacist, at: NOW,
      lines: [{ saleLineId: lineIds[0], qty: 2, disposition: "hold" }, { saleLineId: lineIds[1], qty: 3, disposition: "dispose" }],
    });
    expect(await s.db.all("SELECT id, batch_id, qty, status, decided_at, decided_by FROM return_holds ORDER BY id")).toEqual([
      { id: r.holdIds[0], batch_id: s.batchA, qty: 2, status: "held", decided_at: null, decided_by: null },
      { id: r.holdIds[1], batch_id: s.batchB, qty: 3, status: "disposed", decided_at: NOW, decided_by: s.staff.pharmacist },
    ]);
    expect([await qtyLeft(s.db, s.batchA), await qtyLeft(s.db, s.batchB)]).toEqual([98, 97]);
    expect(await s.db.get("SELECT approved_by, cost_cents FROM sales WHERE id = ?", [r.returnSaleId])).toEqual({ approved_by: null, cost_cents: 0 });
    expect((await auditRows(s.db)).at(-1)!.detail).toBe(`against sale ${saleId}, refund 500 cents (wing 500), hold+dispose`);
  });
});
