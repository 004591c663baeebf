// Quantity changes outside sales, returns and deliveries: signed adjustments,
// write-offs and decisions on held returns; and blocking a batch off sale.
// Each writes its movement (when the quantity changes) and one audit row in
// the same transaction.
import type { DbAdapter } from "../data/adapter";
import { nowIso } from "../data/time";
import { withTransaction } from "../data/transactions";
import { writeAudit } from "./audit";
import { checkQtyCeiling } from "./money";

export interface StockAdjustment {
  batchId: number;
  /** Signed whole base units. */
  deltaQty: number;
  reason: string;
  userId: number | null;
  at?: string;
}

interface BatchRow {
  id: number;
  product_id: number;
  batch_no: string;
  qty_remaining: number;
}

async function readBatch(db: DbAdapter, batchId: number): Promise<BatchRow> {
  const batch = await db.get<BatchRow>("SELECT * FROM product_batches WHERE id = ?", [batchId]);
  if (!batch) throw new Error(`batch ${batchId} not found`);
  return batch;
}

/**
 * Applies one adjustment inside the caller's open transaction (a stock count
 * closes many batches in one); opens none of its own.
 */
export async function applyStockAdjustment(db: DbAdapter, input: StockAdjustment): Promise<void> {
  if (input.deltaQty === 0) return;
  // Only stock added has a ceiling: writing off a batch stored before there was one must stay possible.
  checkQtyCeiling("adjustment", input.deltaQty);
  const batch = await readBatch(db, input.batchId);
  if (batch.qty_remaining + input.deltaQty < 0) {
    throw new Error(`adjustment would make batch ${batch.batch_no} negative`);
  }
  await db.run("UPDATE product_batches SET qty_remaining = qty_remaining + ? WHERE id = ?", [input.deltaQty, batch.id]);
  await db.run(
    "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, reason, user_id) VALUES(?,?,?,?,?,?,?)",
    [input.at ?? nowIso(), "ADJUST", batch.product_id, batch.id, input.deltaQty, input.reason, input.userId ?? null],
  );
  await writeAudit(
    db,
    input.userId ?? null,
    "ADJUST_STOCK",
    "product_batches",
    batch.id,
    `${input.deltaQty} (${input.reason})`,
  );
}

/** One adjustment in its own transaction; a change of 0 touches nothing. */
export async function adjustStock(db: DbAdapter, input: StockAdjustment): Promise<void> {
  if (input.deltaQty === 0) return;
  await withTransaction(db, () => applyStockAdjustment(db, input));
}

/** Empties a batch; answers what it held before (0 for an empty batch, nothing written). */
export async function writeOffBatch(
  db: DbAdapter,
  input: { batchId: number; reason: string; userId: number | null; at?: string },
): Promise<number> {
  // Read before the transaction: a sale taking from the batch in between
  // makes the adjustment refuse to go negative, and nothing is written.
  const batch = await readBatch(db, input.batchId);
  const qty = batch.qty_remaining;
  if (qty > 0) {
    await adjustStock(db, { batchId: batch.id, deltaQty: -qty, reason: input.reason, userId: input.userId, at: input.at });
  }
  return qty;
}

export type HoldAction = "restock" | "dispose";

/** Decides once what happens to goods a return put on hold. */
export async function decideHeldReturn(
  db: DbAdapter,
  input: { holdId: number; action: HoldAction; reason?: string | null; byUserId: number | null; at?: string },
): Promise<void> {
  // Anything but the two actions (a typo, a missing field) must not be taken
  // as a final disposal.
  if (input.action !== "restock" && input.action !== "dispose") {
    throw new Error("a held return can only be restocked or disposed");
  }
  const restock = input.action === "restock";
  const reason = input.reason ? input.reason : null;
  const at = input.at ?? nowIso();
  await withTransaction(db, async () => {
    const hold = await db.get<{ id: number; status: string; product_id: number; batch_id: number; qty: number }>(
      "SELECT id, status, product_id, batch_id, qty FROM return_holds WHERE id = ?",
      [input.holdId],
    );
    if (!hold) throw new Error(`return hold ${input.holdId} not found`);
    if (hold.status !== "held") throw new Error(`return hold ${hold.id} was already ${hold.status}`);
    if (restock) {
      await db.run("UPDATE product_batches SET qty_remaining = qty_remaining + ? WHERE id = ?", [hold.qty, hold.batch_id]);
      await db.run(
        "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id) VALUES(?,?,?,?,?,?,?,?,?)",
        [at, "RETURN", hold.product_id, hold.batch_id, hold.qty, "return_holds", hold.id, reason, input.byUserId ?? null],
      );
    }
    await db.run("UPDATE return_holds SET status = ?, reason = ?, decided_at = ?, decided_by = ? WHERE id = ?", [
      restock ? "restocked" : "disposed",
      reason,
      at,
      input.byUserId ?? null,
      hold.id,
    ]);
    await writeAudit(
      db,
      input.byUserId ?? null,
      restock ? "RETURN_RESTOCK" : "RETURN_DISPOSE",
      "return_holds",
      hold.id,
      `${hold.qty} base units` + (reason ? ` (${reason})` : ""),
    );
  });
}

/** Takes a batch off sale without changing its quantity. */
export async function blockBatch(
  db: DbAdapter,
  input: { batchId: number; reason: string; byUserId: number | null; at?: string },
): Promise<void> {
  const reason = input.reason?.trim() ?? "";
  if (reason === "") throw new Error("blocking a batch needs a reason");
  const at = input.at ?? nowIso();
  await withTransaction(db, async () => {
    const batch = await readBatch(db, input.batchId);
    await db.run("UPDATE product_batches SET blocked_at = ?, blocked_reason = ? WHERE id = ?", [at, reason, batch.id]);
    await writeAudit(db, input.byUserId ?? null, "BLOCK_BATCH", "product_batches", batch.id, `${batch.batch_no}: ${reason}`);
  });
}

/** Puts a batch back on sale; unblocking one that is not blocked still writes its row. */
export async function unblockBatch(db: DbAdapter, input: { batchId: number; byUserId: number | null }): Promise<void> {
  await withTransaction(db, async () => {
    const batch = await readBatch(db, input.batchId);
    await db.run("UPDATE product_batches SET blocked_at = NULL, blocked_reason = NULL WHERE id = ?", [batch.id]);
    await writeAudit(db, input.byUserId ?? null, "UNBLOCK_BATCH", "product_batches", batch.id, batch.batch_no);
  });
}
