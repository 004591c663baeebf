// Stock counts while the shop keeps selling. Each counted line keeps a
// movement mark (the highest movement id at its counting); a batch that moves
// after its mark must be counted again before the count can close.
import type { DbAdapter } from "../data/adapter";
import { nowIso } from "../data/time";
import { runBetweenTransactions, withTransaction } from "../data/transactions";
import type { Lang } from "../i18n";
import { optionalText } from "./audit";
import { checkQtyCeiling } from "./money";
import { applyStockAdjustment } from "./stockAdjust";
import { type PackSize, packLabel, unitCount } from "./units";

export interface CountLine {
  id: number;
  count_id: number;
  batch_id: number;
  expected_qty: number;
  counted_qty: number | null;
  counted_at: string | null;
  adjust_qty: number | null;
  mark_movement_id: number | null;
  batch_no: string;
  expiry: string;
  blocked_at: string | null;
  qty_remaining: number;
  /** Movements of the batch after the line's mark; 0 for an uncounted line. */
  moved_since: number;
}

export interface CountStep {
  type: string;
  qty: number;
  events: number;
}

export interface CountStory {
  opening: number;
  steps: CountStep[];
  expected: number;
  since: string | null;
}

export class StockMovedWhileCounting extends Error {
  readonly batchNos: string[];
  constructor(batchNos: string[]) {
    super(`stock moved while counting: ${batchNos.join(", ")}; count those batches again`);
    this.name = "StockMovedWhileCounting";
    this.batchNos = batchNos;
  }
}

interface CountRow {
  id: number;
  product_id: number;
  status: string;
}

/** Opens the product's count, or resumes its open one, with a line for every batch in stock. */
export async function openStockCount(
  db: DbAdapter,
  input: { productId: number; userId: number | null; note?: string | null },
): Promise<number> {
  return withTransaction(db, async () => {
    let countId: number;
    const open = await db.get<{ id: number }>(
      "SELECT id FROM stock_counts WHERE product_id = ? AND status = 'open' ORDER BY id LIMIT 1",
      [input.productId],
    );
    if (open) {
      countId = open.id;
    } else {
      await db.run("INSERT INTO stock_counts(product_id, opened_at, user_id, note, status) VALUES(?,?,?,?,'open')", [
        input.productId,
        nowIso(),
        input.userId ?? null,
        optionalText(input.note),
      ]);
      countId = await db.lastId();
    }
    // A resumed count takes in batches received since, and keeps the lines of batches that ran out.
    const batches = await db.all<{ id: number; qty_remaining: number }>(
      "SELECT id, qty_remaining FROM product_batches b WHERE product_id = ? AND qty_remaining > 0 AND NOT EXISTS (SELECT 1 FROM stock_count_lines l WHERE l.count_id = ? AND l.batch_id = b.id) ORDER BY expiry, id",
      [input.productId, countId],
    );
    for (const b of batches) {
      await db.run("INSERT INTO stock_count_lines(count_id, batch_id, expected_qty) VALUES(?,?,?)", [countId, b.id, b.qty_remaining]);
    }
    return countId;
  });
}

/** The count's lines with their batch facts, in expiry order, then batch id. */
export function countLines(db: DbAdapter, countId: number): Promise<CountLine[]> {
  return db.all<CountLine>(
    "SELECT l.*, b.batch_no, b.expiry, b.blocked_at, b.qty_remaining, (SELECT COUNT(*) FROM stock_movements m WHERE m.batch_id = l.batch_id AND l.mark_movement_id IS NOT NULL AND m.id > l.mark_movement_id) AS moved_since FROM stock_count_lines l JOIN product_batches b ON b.id = l.batch_id WHERE l.count_id = ? ORDER BY b.expiry, b.id",
    [countId],
  );
}

/** Records what was found on the shelf for one batch, with the batch's stock and the movement mark of now. */
export async function recordCount(
  db: DbAdapter,
  input: { countId: number; batchId: number; countedQty: number },
): Promise<void> {
  if (!Number.isInteger(input.countedQty) || input.countedQty < 0) throw new Error("counted quantity must be a whole number");
  checkQtyCeiling("counted quantity", input.countedQty);
  // Its own turn between transactions: the stock and the mark are read
  // together, with no sale committing between them.
  await runBetweenTransactions(db, async () => {
    const count = await db.get<CountRow>("SELECT * FROM stock_counts WHERE id = ?", [input.countId]);
    if (!count || count.status !== "open") throw new Error("count is not open");
    const batch = await db.get<{ qty_remaining: number; product_id: number }>(
      "SELECT qty_remaining, product_id FROM product_batches WHERE id = ?",
      [input.batchId],
    );
    if (!batch) throw new Error(`batch ${input.batchId} not found`);
    // Closing would otherwise adjust the stock of a product nobody counted.
    if (batch.product_id !== count.product_id) {
      throw new Error(`batch ${input.batchId} is not a batch of this count's product`);
    }
    const mark = (await db.get<{ m: number }>("SELECT COALESCE(MAX(id),0) AS m FROM stock_movements"))!.m;
    const at = nowIso();
    const line = await db.get<{ id: number }>("SELECT id FROM stock_count_lines WHERE count_id = ? AND batch_id = ?", [
      input.countId,
      input.batchId,
    ]);
    if (line) {
      await db.run("UPDATE stock_count_lines SET expected_qty = ?, counted_qty = ?, counted_at = ?, mark_movement_id = ? WHERE id = ?", [
        batch.qty_remaining,
        input.countedQty,
        at,
        mark,
        line.id,
      ]);
    } else {
      await db.run(
        "INSERT INTO stock_count_lines(count_id, batch_id, expected_qty, counted_qty, counted_at, mark_movement_id) VALUES(?,?,?,?,?,?)",
        [input.countId, input.batchId, batch.qty_remaining, input.countedQty, at, mark],
      );
    }
  });
}

/**
 * Turns every counted difference into an adjustment and closes the count, all
 * in one transaction. Refused, with nothing written, while a counted batch
 * has moved since its counting.
 */
export async function closeStockCount(
  db: DbAdapter,
  input: { countId: number; userId: number | null; reason?: string | null },
): Promise<{ adjusted: number }> {
  // One time for the close and all its adjustments: the count's story starts
  // from the movements strictly after it.
  const at = nowIso();
  const reasonText = (input.reason ?? "").trim();
  const reason = `count #${input.countId}: ${reasonText === "" ? "count" : reasonText}`;
  return withTransaction(db, async () => {
    const count = await db.get<CountRow>("SELECT * FROM stock_counts WHERE id = ?", [input.countId]);
    if (!count || count.status !== "open") throw new Error("count is not open");
    const lines = await countLines(db, input.countId);
    const moved = lines.filter((l) => l.counted_qty !== null && l.moved_since > 0);
    if (moved.length > 0) throw new StockMovedWhileCounting(moved.map((l) => l.batch_no));

    let adjusted = 0;
    for (const line of lines) {
      if (line.counted_qty === null) continue;
      const diff = line.counted_qty - line.qty_remaining;
      await db.run("UPDATE stock_count_lines SET adjust_qty = ? WHERE id = ?", [diff, line.id]);
      if (diff !== 0) {
        await applyStockAdjustment(db, { batchId: line.batch_id, deltaQty: diff, reason, userId: input.userId ?? null, at });
        adjusted++;
      }
    }
    await db.run("UPDATE stock_counts SET status = 'closed', closed_at = ? WHERE id = ?", [at, input.countId]);
    return { adjusted };
  });
}

/** Cancels an open count; a count that is not open is left as it is. */
export async function cancelStockCount(db: DbAdapter, countId: number): Promise<void> {
  await runBetweenTransactions(db, () =>
    db.run("UPDATE stock_counts SET status = 'cancelled', closed_at = ? WHERE id = ? AND status = 'open'", [nowIso(), countId]),
  );
}

/** Product id to the closing time of its latest closed count. */
export async function lastCountDates(db: DbAdapter): Promise<Map<number, string>> {
  const rows = await db.all<{ product_id: number; at: string }>(
    "SELECT product_id, MAX(closed_at) AS at FROM stock_counts WHERE status = 'closed' GROUP BY product_id",
  );
  return new Map(rows.map((r) => [r.product_id, r.at]));
}

/** How the stock got from the last count (or the first movement) to now, by movement type. */
export async function countStory(db: DbAdapter, productId: number): Promise<CountStory> {
  const since =
    (await db.get<{ at: string | null }>("SELECT MAX(closed_at) AS at FROM stock_counts WHERE product_id = ? AND status = 'closed'", [productId]))
      ?.at ?? null;
  const expected = (await db.get<{ s: number }>(
    "SELECT COALESCE(SUM(qty_remaining),0) AS s FROM product_batches WHERE product_id = ?",
    [productId],
  ))!.s;
  const steps = await db.all<CountStep>(
    "SELECT type, COALESCE(SUM(qty),0) AS qty, COUNT(*) AS events FROM stock_movements WHERE product_id = ?" +
      (since === null ? "" : " AND at > ?") +
      " GROUP BY type ORDER BY MIN(at)",
    since === null ? [productId] : [productId, since],
  );
  const opening = expected - steps.reduce((s, step) => s + step.qty, 0);
  return { opening, steps, expected, since };
}

/** A counted difference as whole packs of one size ("2 strips of 10"), or null. */
export function exactPackHint(n: number, packs: readonly PackSize[], lang: Lang): string | null {
  const size = Math.abs(n);
  if (size === 0) return null;
  const pack = [...packs].filter((p) => p.factor > 1).sort((a, b) => b.factor - a.factor).find((p) => size % p.factor === 0);
  if (!pack) return null;
  const k = size / pack.factor;
  return unitCount(k, packLabel(pack, lang), lang);
}
