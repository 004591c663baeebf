import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated, recording } from "../test/db";
import { addBatch, addProduct } from "../test/ledgerFixtures";
import {
  adjustStock,
  applyStockAdjustment,
  blockBatch,
  decideHeldReturn,
  unblockBatch,
  writeOffBatch,
  type HoldAction,
} from "./stockAdjust";

const NOW = new Date("2024-03-05T02:00:00.000Z");
const T = NOW.toISOString();

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const qtyOf = async (db: DbAdapter, id: number) =>
  (await db.get<{ q: number }>("SELECT qty_remaining AS q FROM product_batches WHERE id = ?", [id]))!.q;
const movements = (db: DbAdapter) =>
  db.all("SELECT at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id FROM stock_movements ORDER BY id");
const audits = (db: DbAdapter) => db.all("SELECT user_id, action, entity, entity_id, detail FROM audit_log ORDER BY id");

/** A product with one batch "B1" of 10 and a hold of 4 taken from it (as a return leaves it). */
async function withHold(db: DbAdapter) {
  const product = await addProduct(db);
  const batch = await addBatch(db, { productId: product, batchNo: "B1", qty: 10 });
  await db.run("INSERT INTO sales(at, kind, subtotal_cents, total_cents, cost_cents, khr_rate) VALUES(?,?,?,?,?,?)", [
    T, "RETURN", -400, -400, 0, 4100,
  ]);
  const ret = await db.lastId();
  await db.run(
    "INSERT INTO sale_lines(sale_id, product_id, uom_label, entered_qty, base_qty, unit_price_cents) VALUES(?,?,?,?,?,?)",
    [ret, product, "tablet", 4, 4, 100],
  );
  const line = await db.lastId();
  await db.run(
    "INSERT INTO return_holds(created_at, return_sale_id, return_line_id, product_id, batch_id, qty, status, user_id) VALUES(?,?,?,?,?,?,?,?)",
    [T, ret, line, product, batch, 4, "held", 3],
  );
  return { product, batch, hold: await db.lastId() };
}

describeEachAdapter("stock adjustments and write-offs", (suite) => {
  it("adjusts down to exactly 0 and refuses one more, naming the batch", async () => {
    const db = await openMigrated(suite);
    const product = await addProduct(db);
    const batch = await addBatch(db, { productId: product, batchNo: "LOT-0007", qty: 5 });
    await adjustStock(db, { batchId: batch, deltaQty: 2, reason: "r_count", userId: 4, at: "2024-03-01T00:00:00.000Z" });
    await adjustStock(db, { batchId: batch, deltaQty: -7, reason: "r_damaged: dropped", userId: null });
    expect(await qtyOf(db, batch)).toBe(0);
    await expect(adjustStock(db, { batchId: batch, deltaQty: -1, reason: "r_lost", userId: 4 })).rejects.toThrow(
      "adjustment would make batch LOT-0007 negative",
    );
    expect(await movements(db)).toEqual([
      { at: "2024-03-01T00:00:00.000Z", type: "ADJUST", product_id: product, batch_id: batch, qty: 2, ref_table: null, ref_id: null, reason: "r_count", user_id: 4 },
      { at: T, type: "ADJUST", product_id: product, batch_id: batch, qty: -7, ref_table: null, ref_id: null, reason: "r_damaged: dropped", user_id: null },
    ]);
    expect(await audits(db)).toEqual([
      { user_id: 4, action: "ADJUST_STOCK", entity: "product_batches", entity_id: batch, detail: "2 (r_count)" },
      { user_id: null, action: "ADJUST_STOCK", entity: "product_batches", entity_id: batch, detail: "-7 (r_damaged: dropped)" },
    ]);
  });

  it("adds no more than a million units, yet writes off a batch stored with more before there was a ceiling", async () => {
    const db = await openMigrated(suite);
    const product = await addProduct(db);
    const batch = await addBatch(db, { productId: product, batchNo: "B", qty: 8851234500031 });
    await expect(adjustStock(db, { batchId: batch, deltaQty: 1_000_001, reason: "r_count", userId: 1 })).rejects.toThrow(
      "adjustment is beyond any real quantity (1,000,000 units)",
    );
    expect(await writeOffBatch(db, { batchId: batch, reason: "r_expired", userId: 1 })).toBe(8851234500031);
    expect(await qtyOf(db, batch)).toBe(0);
  });

  it("opens no transaction for a change of 0, and refuses a missing batch", async () => {
    const base = await openMigrated(suite);
    const { db, sent } = recording(base);
    await adjustStock(db, { batchId: 99, deltaQty: 0, reason: "r_count", userId: 1 });
    expect(sent).toEqual([]);
    await expect(adjustStock(db, { batchId: 99, deltaQty: 1, reason: "r_count", userId: 1 })).rejects.toThrow(
      "batch 99 not found",
    );
  });

  it("applies inside the caller's transaction and rolls back with it", async () => {
    const db = await openMigrated(suite);
    const product = await addProduct(db);
    const a = await addBatch(db, { productId: product, batchNo: "A", qty: 5 });
    const b = await addBatch(db, { productId: product, batchNo: "B", qty: 1 });
    await expect(
      withTransaction(db, async () => {
        await applyStockAdjustment(db, { batchId: a, deltaQty: -5, reason: "count #1: r_count", userId: 1 });
        await applyStockAdjustment(db, { batchId: b, deltaQty: -2, reason: "count #1: r_count", userId: 1 });
      }),
    ).rejects.toThrow("adjustment would make batch B negative");
    expect([await qtyOf(db, a), await qtyOf(db, b)]).toEqual([5, 1]);
    expect(await movements(db)).toEqual([]);
    expect(await audits(db)).toEqual([]);
  });

  it("writes off what a batch holds and answers it; an empty batch answers 0 and writes nothing", async () => {
    const db = await openMigrated(suite);
    const product = await addProduct(db);
    const batch = await addBatch(db, { productId: product, batchNo: "B1", qty: 6 });
    expect(await writeOffBatch(db, { batchId: batch, reason: "r_expired", userId: 2 })).toBe(6);
    expect(await writeOffBatch(db, { batchId: batch, reason: "r_expired", userId: 2 })).toBe(0);
    expect(await qtyOf(db, batch)).toBe(0);
    expect(await audits(db)).toEqual([
      { user_id: 2, action: "ADJUST_STOCK", entity: "product_batches", entity_id: batch, detail: "-6 (r_expired)" },
    ]);
    await expect(writeOffBatch(db, { batchId: 42, reason: "r_expired", userId: 2 })).rejects.toThrow("batch 42 not found");
  });
});

describeEachAdapter("held returns and batch blocks", (suite) => {
  it("restocks a hold back into its batch with a RETURN movement pointing at the hold", async () => {
    const db = await openMigrated(suite);
    const { product, batch, hold } = await withHold(db);
    await decideHeldReturn(db, { holdId: hold, action: "restock", byUserId: 2 });
    expect(await qtyOf(db, batch)).toBe(14);
    expect(await movements(db)).toEqual([
      { at: T, type: "RETURN", product_id: product, batch_id: batch, qty: 4, ref_table: "return_holds", ref_id: hold, reason: null, user_id: 2 },
    ]);
    expect(await db.get("SELECT status, reason, decided_at, decided_by FROM return_holds")).toEqual({
      status: "restocked", reason: null, decided_at: T, decided_by: 2,
    });
    expect(await audits(db)).toEqual([
      { user_id: 2, action: "RETURN_RESTOCK", entity: "return_holds", entity_id: hold, detail: "4 base units" },
    ]);
    await expect(decideHeldReturn(db, { holdId: hold, action: "dispose", byUserId: 2 })).rejects.toThrow(
      `return hold ${hold} was already restocked`,
    );
  });

  it("disposes with a reason: no stock change, the reason on the hold and in the detail", async () => {
    const db = await openMigrated(suite);
    const { batch, hold } = await withHold(db);
    await decideHeldReturn(db, { holdId: hold, action: "dispose", reason: "r_damaged: torn seal", byUserId: 2, at: "2024-03-04T00:00:00.000Z" });
    expect(await qtyOf(db, batch)).toBe(10);
    expect(await movements(db)).toEqual([]);
    expect(await db.get("SELECT status, reason, decided_at, decided_by FROM return_holds")).toEqual({
      status: "disposed", reason: "r_damaged: torn seal", decided_at: "2024-03-04T00:00:00.000Z", decided_by: 2,
    });
    expect((await audits(db)).map((r) => r.detail)).toEqual(["4 base units (r_damaged: torn seal)"]);
    await expect(decideHeldReturn(db, { holdId: 77, action: "dispose", byUserId: 2 })).rejects.toThrow(
      "return hold 77 not found",
    );
  });

  it.each([["restok"], [undefined], [""]])("refuses the action %j and leaves the hold held", async (action) => {
    const db = await openMigrated(suite);
    const { hold } = await withHold(db);
    await expect(
      decideHeldReturn(db, { holdId: hold, action: action as HoldAction, byUserId: 2 }),
    ).rejects.toThrow("a held return can only be restocked or disposed");
    expect(await db.get("SELECT status, decided_at FROM return_holds")).toEqual({ status: "held", decided_at: null });
    expect(await audits(db)).toEqual([]);
  });

  it("blocks with a trimmed reason, re-blocks, unblocks; a blank reason is refused", async () => {
    const db = await openMigrated(suite);
    const product = await addProduct(db);
    const batch = await addBatch(db, { productId: product, batchNo: "B7", qty: 3 });
    await expect(blockBatch(db, { batchId: batch, reason: "   ", byUserId: 1 })).rejects.toThrow(
      "blocking a batch needs a reason",
    );
    await blockBatch(db, { batchId: batch, reason: " recall ", byUserId: 1, at: "2024-03-01T00:00:00.000Z" });
    await blockBatch(db, { batchId: batch, reason: "recall notice 12", byUserId: 1 });
    expect(await db.get("SELECT blocked_at, blocked_reason, qty_remaining FROM product_batches")).toEqual({
      blocked_at: T, blocked_reason: "recall notice 12", qty_remaining: 3,
    });
    await unblockBatch(db, { batchId: batch, byUserId: 1 });
    await unblockBatch(db, { batchId: batch, byUserId: 1 });
    expect(await db.get("SELECT blocked_at, blocked_reason FROM product_batches")).toEqual({ blocked_at: null, blocked_reason: null });
    expect((await audits(db)).map((r) => [r.action, r.detail])).toEqual([
      ["BLOCK_BATCH", "B7: recall"],
      ["BLOCK_BATCH", "B7: recall notice 12"],
      ["UNBLOCK_BATCH", "B7"],
      ["UNBLOCK_BATCH", "B7"],
    ]);
    await expect(unblockBatch(db, { batchId: 9, byUserId: 1 })).rejects.toThrow("batch 9 not found");
    await expect(blockBatch(db, { batchId: 9, reason: "x", byUserId: 1 })).rejects.toThrow("batch 9 not found");
  });
});
