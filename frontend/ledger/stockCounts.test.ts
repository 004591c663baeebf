import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addProduct, addSupplier, addUser, auditRows, qtyLeft } from "../test/ledgerFixtures";
import { receiveDelivery } from "./deliveries";
import { rebaseProduct } from "./products";
import { recordSale } from "./sales";
import { adjustStock } from "./stockAdjust";
import {
  cancelStockCount,
  closeStockCount,
  countLines,
  countStory,
  exactPackHint,
  lastCountDates,
  openStockCount,
  recordCount,
  StockMovedWhileCounting,
} from "./stockCounts";

// Each step of a test happens a minute after the one before.
let clock = 0;
const START = Date.parse("2024-05-10T01:00:00.000Z");
const tick = () => {
  clock += 60_000;
  vi.setSystemTime(START + clock);
  return new Date(START + clock).toISOString();
};
beforeEach(() => {
  clock = 0;
  vi.useFakeTimers({ toFake: ["Date"], now: START });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("exactPackHint", () => {
  const strip = { name_en: "strip of 10", name_km: "បន្ទះ", factor: 10 };
  const box = { name_en: "box of 100", factor: 100 };
  it.each([
    [-30, [strip, box], "en", "3 strips of 10"],
    [20, [strip, box], "en", "2 strips of 10"],
    [10, [strip, box], "en", "1 strip of 10"],
    [-200, [strip, box], "en", "2 boxes of 100"],
    [-30, [strip, box], "km", "3 បន្ទះ"],
    [25, [strip, box], "en", null],
    [0, [strip, box], "en", null],
    [7, [{ name_en: "single", factor: 1 }], "en", null],
    [30, [], "en", null],
  ] as const)("%i with %j in %s", (n, packs, lang, hint) => {
    expect(exactPackHint(n, packs, lang)).toBe(hint);
  });
});

describeEachAdapter("stock counts", (suite) => {
  async function shop() {
    const db = await openMigrated(suite);
    const user = await addUser(db, { name: "Vanna", role: "pharmacist" });
    const productId = await addProduct(db, { name: "Amoxicillin 500mg", unit: "capsule", priceCents: 25 });
    const other = await addProduct(db, { name: "Syrup", unit: "bottle" });
    return { db, user, productId, other };
  }

  const lineFacts = async (db: DbAdapter, countId: number) =>
    (await countLines(db, countId)).map((l) => ({
      batch: l.batch_no,
      expected: l.expected_qty,
      counted: l.counted_qty,
      adjust: l.adjust_qty,
      moved: l.moved_since,
    }));

  it("opens a count with a line per batch in stock, and resumes it taking in new batches", async () => {
    const { db, user, productId, other } = await shop();
    await addBatch(db, { productId, batchNo: "LATE", expiry: "2031-01-01", qty: 8 });
    await addBatch(db, { productId, batchNo: "EMPTY", expiry: "2029-01-01", qty: 0 });
    const early = await addBatch(db, { productId, batchNo: "EARLY", expiry: "2025-01-01", qty: 3, blocked: true });
    await addBatch(db, { productId: other, batchNo: "OTHER", qty: 9 });
    const countId = await openStockCount(db, { productId, userId: user, note: "  shelf 4  " });
    expect(await db.get("SELECT product_id, opened_at, closed_at, user_id, note, status FROM stock_counts")).toEqual({
      product_id: productId, opened_at: new Date(START).toISOString(), closed_at: null, user_id: user, note: "shelf 4", status: "open",
    });
    expect(await lineFacts(db, countId)).toEqual([
      { batch: "EARLY", expected: 3, counted: null, adjust: null, moved: 0 },
      { batch: "LATE", expected: 8, counted: null, adjust: null, moved: 0 },
    ]);

    // The early batch runs out and a new one arrives: resuming keeps the one and adds the other.
    await db.run("UPDATE product_batches SET qty_remaining = 0 WHERE id = ?", [early]);
    await addBatch(db, { productId, batchNo: "NEW", expiry: "2030-01-01", qty: 4 });
    tick();
    expect(await openStockCount(db, { productId, userId: user, note: "" })).toBe(countId);
    expect((await lineFacts(db, countId)).map((l) => [l.batch, l.expected])).toEqual([["EARLY", 3], ["NEW", 4], ["LATE", 8]]);
    expect(await db.all("SELECT id FROM stock_counts")).toHaveLength(1);
    expect(await auditRows(db)).toEqual([]);
  });

  it("refuses a close after a sale in between, then closes after a recount with the reasons", async () => {
    const { db, user, productId } = await shop();
    const cashier = await addUser(db, { name: "Dara", role: "cashier" });
    const blocked = await addBatch(db, { productId, batchNo: "LOT-C", expiry: "2029-01-01", qty: 5, blocked: true });
    const a = await addBatch(db, { productId, batchNo: "LOT-A", expiry: "2030-01-01", qty: 4 });
    const b = await addBatch(db, { productId, batchNo: "LOT-B", expiry: "2030-06-30", qty: 10 });
    const d = await addBatch(db, { productId, batchNo: "LOT-D", expiry: "2031-01-01", qty: 3 });
    const countId = await openStockCount(db, { productId, userId: user });
    tick();
    await recordCount(db, { countId, batchId: blocked, countedQty: 4 });
    await recordCount(db, { countId, batchId: a, countedQty: 4 });
    await recordCount(db, { countId, batchId: b, countedQty: 10 });

    // The shop keeps selling: 4 from LOT-A and 2 from LOT-B; LOT-D, never counted, is adjusted.
    tick();
    await recordSale(db, { lines: [{ productId, qty: 6, unitPriceCents: 25 }], method: "cashUSD", khrRate: 4100, userId: cashier });
    await adjustStock(db, { batchId: d, deltaQty: -1, reason: "r_damaged", userId: user });
    expect(await lineFacts(db, countId)).toEqual([
      { batch: "LOT-C", expected: 5, counted: 4, adjust: null, moved: 0 },
      { batch: "LOT-A", expected: 4, counted: 4, adjust: null, moved: 1 },
      { batch: "LOT-B", expected: 10, counted: 10, adjust: null, moved: 1 },
      { batch: "LOT-D", expected: 3, counted: null, adjust: null, moved: 0 },
    ]);

    tick();
    const refused = await closeStockCount(db, { countId, userId: user, reason: "r_damaged: shelf wet" }).catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(StockMovedWhileCounting);
    expect((refused as StockMovedWhileCounting).batchNos).toEqual(["LOT-A", "LOT-B"]);
    expect((refused as Error).message).toBe("stock moved while counting: LOT-A, LOT-B; count those batches again");
    expect(await db.get("SELECT status, closed_at FROM stock_counts")).toEqual({ status: "open", closed_at: null });
    expect(await db.all("SELECT id FROM stock_movements WHERE type = 'ADJUST' AND reason LIKE 'count%'")).toEqual([]);
    expect(await qtyLeft(db, blocked)).toBe(5);

    // Counted again (LOT-B with the same number): new marks, and the close goes through.
    tick();
    await recordCount(db, { countId, batchId: a, countedQty: 0 });
    await recordCount(db, { countId, batchId: b, countedQty: 10 });
    const closedAt = tick();
    expect(await closeStockCount(db, { countId, userId: user, reason: "  r_damaged: shelf wet " })).toEqual({ adjusted: 2 });

    // The close's own adjustments are the only movements after the marks.
    expect(await lineFacts(db, countId)).toEqual([
      { batch: "LOT-C", expected: 5, counted: 4, adjust: -1, moved: 1 },
      { batch: "LOT-A", expected: 0, counted: 0, adjust: 0, moved: 0 },
      { batch: "LOT-B", expected: 8, counted: 10, adjust: 2, moved: 1 },
      { batch: "LOT-D", expected: 3, counted: null, adjust: null, moved: 0 },
    ]);
    expect([await qtyLeft(db, blocked), await qtyLeft(db, a), await qtyLeft(db, b), await qtyLeft(db, d)]).toEqual([4, 0, 10, 2]);
    expect(await db.get("SELECT status, closed_at FROM stock_counts")).toEqual({ status: "closed", closed_at: closedAt });
    const reason = `count #${countId}: r_damaged: shelf wet`;
    expect(await db.all("SELECT at, batch_id, qty, reason, user_id FROM stock_movements WHERE reason LIKE 'count%' ORDER BY id")).toEqual([
      { at: closedAt, batch_id: blocked, qty: -1, reason, user_id: user },
      { at: closedAt, batch_id: b, qty: 2, reason, user_id: user },
    ]);
    expect((await auditRows(db)).filter((r) => r.detail.includes("count #")).map((r) => `${r.action} ${r.entity_id}: ${r.detail}`)).toEqual([
      `ADJUST_STOCK ${blocked}: -1 (${reason})`,
      `ADJUST_STOCK ${b}: 2 (${reason})`,
    ]);

    // The story after the close starts from the counted stock.
    expect(await countStory(db, productId)).toEqual({ opening: 16, steps: [], expected: 16, since: closedAt });
    expect(await lastCountDates(db)).toEqual(new Map([[productId, closedAt]]));

    // A closed count takes no more counting and is not cancelled.
    await expect(recordCount(db, { countId, batchId: a, countedQty: 1 })).rejects.toThrow("count is not open");
    await expect(closeStockCount(db, { countId, userId: user, reason: "" })).rejects.toThrow("count is not open");
    tick();
    await cancelStockCount(db, countId);
    expect(await db.get("SELECT status, closed_at FROM stock_counts")).toEqual({ status: "closed", closed_at: closedAt });
  });

  it.each([
    ["", "count"],
    ["   ", "count"],
    ["r_count", "r_count"],
  ])("writes the reason text %j as %j after the count number", async (text, written) => {
    const { db, user, productId } = await shop();
    const batchId = await addBatch(db, { productId, qty: 6 });
    const countId = await openStockCount(db, { productId, userId: user });
    await recordCount(db, { countId, batchId, countedQty: 5 });
    expect(await closeStockCount(db, { countId, userId: user, reason: text })).toEqual({ adjusted: 1 });
    expect(await db.get("SELECT reason FROM stock_movements")).toEqual({ reason: `count #${countId}: ${written}` });
  });

  it.each([
    ["a negative count", { countedQty: -1 }, "counted quantity must be a whole number"],
    ["a fraction", { countedQty: 1.5 }, "counted quantity must be a whole number"],
    ["no number", { countedQty: Number.NaN }, "counted quantity must be a whole number"],
    ["a scanned code", { countedQty: 8851234500031 }, "counted quantity is beyond any real quantity (1,000,000 units)"],
    ["a missing count", { countId: 999 }, "count is not open"],
    ["a cancelled count", { cancel: true }, "count is not open"],
    ["a missing batch", { batchId: 999 }, "batch 999 not found"],
  ])("refuses to record %s", async (_, over, message) => {
    const { db, user, productId } = await shop();
    const batchId = await addBatch(db, { productId, qty: 6 });
    const countId = await openStockCount(db, { productId, userId: user });
    const { cancel, ...args } = over as { cancel?: boolean; countId?: number; batchId?: number; countedQty?: number };
    if (cancel) await cancelStockCount(db, countId);
    await expect(recordCount(db, { countId, batchId, countedQty: 5, ...args })).rejects.toThrow(message);
    expect(await db.all("SELECT id FROM stock_count_lines WHERE counted_qty IS NOT NULL")).toEqual([]);
  });

  it("refuses another product's batch with its id in the message, so a close cannot touch that product", async () => {
    const { db, user, productId, other } = await shop();
    const foreign = await addBatch(db, { productId: other, batchNo: "S-1", qty: 2 });
    const countId = await openStockCount(db, { productId, userId: user });
    await expect(recordCount(db, { countId, batchId: foreign, countedQty: 0 })).rejects.toThrow(
      `batch ${foreign} is not a batch of this count's product`,
    );
    expect(await closeStockCount(db, { countId, userId: user, reason: "r_count" })).toEqual({ adjusted: 0 });
    expect(await qtyLeft(db, foreign)).toBe(2);
  });

  it("records a batch of the product that the count has no line for", async () => {
    const { db, user, productId } = await shop();
    const empty = await addBatch(db, { productId, batchNo: "RUN-OUT", qty: 0 });
    const countId = await openStockCount(db, { productId, userId: user });
    await db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty) VALUES('x', 'RECEIVE', ?, ?, 0)", [productId, empty]);
    await recordCount(db, { countId, batchId: empty, countedQty: 2 });
    expect(await db.all("SELECT count_id, batch_id, expected_qty, counted_qty, counted_at, mark_movement_id FROM stock_count_lines")).toEqual([
      { count_id: countId, batch_id: empty, expected_qty: 0, counted_qty: 2, counted_at: new Date(START).toISOString(), mark_movement_id: 1 },
    ]);
    expect(await closeStockCount(db, { countId, userId: user, reason: "r_other: found in the back" })).toEqual({ adjusted: 1 });
    expect(await qtyLeft(db, empty)).toBe(2);
  });

  it("cancels an open count, keeping its lines and the stock, and leaves it out of the last count dates", async () => {
    const { db, user, productId } = await shop();
    const batchId = await addBatch(db, { productId, qty: 6 });
    const countId = await openStockCount(db, { productId, userId: user });
    await recordCount(db, { countId, batchId, countedQty: 1 });
    const cancelledAt = tick();
    await cancelStockCount(db, countId);
    await cancelStockCount(db, 999);
    expect(await db.get("SELECT status, closed_at FROM stock_counts")).toEqual({ status: "cancelled", closed_at: cancelledAt });
    expect(await lineFacts(db, countId)).toEqual([{ batch: "B1", expected: 6, counted: 1, adjust: null, moved: 0 }]);
    expect(await qtyLeft(db, batchId)).toBe(6);
    expect(await lastCountDates(db)).toEqual(new Map());
    // A new opening starts a new count; and while it is open the product cannot be rebased.
    const next = await openStockCount(db, { productId, userId: user });
    expect(next).not.toBe(countId);
    await expect(rebaseProduct(db, { productId, newUnitLabel: "half", factor: 2, newPriceCents: 13, byUserId: user })).rejects.toThrow(
      "close or cancel the open stock count",
    );
  });

  it("tells the story from the first movement, then from the latest closed count", async () => {
    const { db, user, productId, other } = await shop();
    const cashier = await addUser(db, { name: "Dara", role: "cashier" });
    const supplierId = await addSupplier(db);
    const delivery = (qty: number) => ({ productId, batchNo: "D", expiry: "2030-01-01", qty, lineTotalCents: 100 });
    const empty = await countStory(db, productId);
    expect(empty).toEqual({ opening: 0, steps: [], expected: 0, since: null });

    tick();
    const { batchIds } = await receiveDelivery(db, { supplierId, lines: [delivery(20), delivery(10)], userId: user });
    await receiveDelivery(db, { supplierId, lines: [{ ...delivery(5), productId: other }], userId: user });
    tick();
    await recordSale(db, { lines: [{ productId, qty: 6, unitPriceCents: 25 }], method: "cashUSD", khrRate: 4100, userId: cashier });
    tick();
    await adjustStock(db, { batchId: batchIds[1], deltaQty: -1, reason: "r_lost", userId: user });
    expect(await countStory(db, productId)).toEqual({
      opening: 0,
      steps: [
        { type: "RECEIVE", qty: 30, events: 2 },
        { type: "SALE", qty: -6, events: 1 },
        { type: "ADJUST", qty: -1, events: 1 },
      ],
      expected: 23,
      since: null,
    });

    // A count closed without differences, one cancelled later; then one more sale.
    const firstClose = tick();
    await closeStockCount(db, { countId: await openStockCount(db, { productId, userId: user }), userId: user, reason: "" });
    const later = tick();
    await closeStockCount(db, { countId: await openStockCount(db, { productId, userId: user }), userId: user, reason: "" });
    tick();
    await cancelStockCount(db, await openStockCount(db, { productId, userId: user }));
    tick();
    await recordSale(db, { lines: [{ productId, qty: 2, unitPriceCents: 25 }], method: "cashUSD", khrRate: 4100, userId: cashier });
    expect(firstClose < later).toBe(true);
    expect(await countStory(db, productId)).toEqual({ opening: 23, steps: [{ type: "SALE", qty: -2, events: 1 }], expected: 21, since: later });
    expect(await lastCountDates(db)).toEqual(new Map([[productId, later]]));
  });
});
