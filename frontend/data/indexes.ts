// Indexes the read queries need, made on every start after the migrations.
// They are non-unique, so the tamper, restore and copy checks (which look at
// tables, triggers, views and unique indexes only) accept a file with or
// without them: an older, restored or plain-copied file gains them at its
// next start. They carry no schema_migrations row; names never collide with
// a migration's, whose indexes are called idx_*.
import type { DbAdapter } from "./adapter";

export const READ_INDEXES: readonly string[] = [
  // Payments reached through a period's sales (drawer, payment mix).
  "CREATE INDEX IF NOT EXISTS read_sale_payments_sale ON sale_payments(sale_id)",
  // Line counts of the latest deliveries.
  "CREATE INDEX IF NOT EXISTS read_purchase_items_purchase ON purchase_items(purchase_id)",
  // Time ranges and the latest rows.
  "CREATE INDEX IF NOT EXISTS read_movements_at ON stock_movements(at)",
  "CREATE INDEX IF NOT EXISTS read_expenses_at ON expenses(at)",
  "CREATE INDEX IF NOT EXISTS read_purchases_received ON purchases(received_at)",
  // The latest stock adjustments, which are rare among movements. A full
  // (type, at) index would draw per-product reads away from (product_id, at).
  "CREATE INDEX IF NOT EXISTS read_movements_adjust_at ON stock_movements(at) WHERE type = 'ADJUST'",
  // "Sold since" per product (slow movers) answered from the index alone:
  // through (product_id, at) every probe also reads its row for the type, and
  // those reads spread over a table that grows with the years.
  "CREATE INDEX IF NOT EXISTS read_movements_product_sale_at ON stock_movements(product_id, at) WHERE type = 'SALE'",
  // Covers the sum of every batch's movements in the ledger check.
  "CREATE INDEX IF NOT EXISTS read_movements_batch_qty ON stock_movements(batch_id, qty)",
  // Batches that still hold stock, per product and by expiry: most batches
  // of a shop's years are long empty.
  "CREATE INDEX IF NOT EXISTS read_batches_stocked ON product_batches(product_id, expiry) WHERE qty_remaining > 0",
  "CREATE INDEX IF NOT EXISTS read_batches_stocked_expiry ON product_batches(expiry) WHERE qty_remaining > 0",
  // The exports of products and batches read in pieces along the names: each
  // piece starts at its cursor instead of sorting every row again.
  "CREATE INDEX IF NOT EXISTS read_products_name ON products(name)",
];

const nameOf = (sql: string) => /INDEX IF NOT EXISTS (\w+)/.exec(sql)![1];

/**
 * Makes any read index the file lacks; each is one statement and changes no
 * rows. On a large file that lacks them (after an update or a restore) this
 * takes seconds, so `progress` hears (made, to make) before and after each.
 */
export async function ensureReadIndexes(
  db: DbAdapter,
  progress?: (made: number, total: number) => void,
): Promise<void> {
  const present = new Set(
    (await db.all<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'index'")).map((r) => r.name),
  );
  const missing = READ_INDEXES.filter((sql) => !present.has(nameOf(sql)));
  for (let i = 0; i < missing.length; i++) {
    progress?.(i, missing.length);
    await db.run(missing[i]);
  }
  if (missing.length > 0) progress?.(missing.length, missing.length);
}
