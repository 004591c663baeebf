// Stock, expiry, deliveries and held returns as the screens read them. Each
// query takes the adapter, reads afresh and never writes; sums over no rows
// answer 0, never null, and maps have no entry for an absent product.
import type { DbAdapter } from "../data/adapter";
import { localDate, localDateAfter } from "../data/time";
import { hasImageSql, listProductsNoPictures, type ProductListRow } from "./catalogue";
import { fromLocalDay } from "./reports";

/** Unit cost of a batch or sale item in thousandths of a cent; rows from before milli-cents keep whole cents. */
const COST_MC = (alias: string) => `COALESCE(${alias}.unit_cost_mcents, ${alias}.unit_cost_cents * 1000)`;

export interface BatchRow {
  id: number;
  product_id: number;
  batch_no: string;
  expiry: string;
  qty_received: number;
  qty_remaining: number;
  unit_cost_cents: number;
  supplier_id: number | null;
  purchase_id: number | null;
  received_at: string;
  unit_cost_mcents: number | null;
  blocked_at: string | null;
  blocked_reason: string | null;
}

export type BatchWithSupplier = BatchRow & { supplier_name: string | null };
export type BatchWithProduct = BatchRow & { product_name: string };
export type LowStockRow = ProductListRow & { sellable: number };

export interface InventoryRow {
  id: number;
  name: string;
  unit: string;
  reorder_point: number;
  /** 1 when the product has a picture; the picture itself is read when its row is seen. */
  has_image: number;
  generic: string | null;
  barcode: string | null;
  qty: number;
  value_cents: number;
  batch_count: number;
  first_expiry: string | null;
}

export interface PurchaseLineRow {
  name: string;
  batch_no: string | null;
  expiry: string | null;
  qty: number;
  qty_remaining: number | null;
  unit_cost_cents: number;
  unit_cost_mcents: number | null;
  entered_qty: number | null;
  uom_label: string | null;
  uom_name_km: string | null;
}

export interface PurchaseListRow {
  id: number;
  received_at: string;
  invoice_no: string | null;
  total_cents: number;
  supplier_name: string;
  line_count: number;
}

export interface HeldReturnRow {
  id: number;
  created_at: string;
  return_sale_id: number;
  product_id: number;
  name: string;
  batch_id: number;
  batch_no: string;
  expiry: string;
  qty: number;
  unit: string;
  status: string;
}

/** The greatest number after a four-character prefix, read as a leading-number parse does; 0 when none is above 0. */
function highestAfterPrefix(texts: readonly (string | null)[]): number {
  let best = 0;
  for (const text of texts) {
    const n = Number.parseInt((text ?? "").slice(4), 10);
    if (Number.isFinite(n) && n > best) best = n;
  }
  return best;
}

export async function nextInvoiceNo(db: DbAdapter): Promise<string> {
  const rows = await db.all<{ invoice_no: string | null }>("SELECT invoice_no FROM purchases WHERE invoice_no LIKE 'INV-%'");
  return `INV-${String(highestAfterPrefix(rows.map((r) => r.invoice_no)) + 1).padStart(4, "0")}`;
}

export async function nextBatchSeq(db: DbAdapter): Promise<number> {
  const rows = await db.all<{ batch_no: string }>("SELECT batch_no FROM product_batches WHERE batch_no LIKE 'LOT-%'");
  return highestAfterPrefix(rows.map((r) => r.batch_no)) + 1;
}

/** The product's batches with stock, blocked and expired ones too, earliest expiry first. */
export function batchesOf(db: DbAdapter, productId: number): Promise<BatchRow[]> {
  return db.all<BatchRow>("SELECT * FROM product_batches WHERE product_id = ? AND qty_remaining > 0 ORDER BY expiry, id", [
    productId,
  ]);
}

/** One batch of a product, whatever is left in it and whether it may be sold; undefined when the product has no such batch. */
export function batchOf(db: DbAdapter, productId: number, batchId: number): Promise<BatchRow | undefined> {
  return db.get<BatchRow>("SELECT * FROM product_batches WHERE id = ? AND product_id = ?", [batchId, productId]);
}

export function batchesWithSupplier(db: DbAdapter, productId: number): Promise<BatchWithSupplier[]> {
  return db.all<BatchWithSupplier>(
    `SELECT b.*, s.name AS supplier_name FROM product_batches b LEFT JOIN suppliers s ON s.id = b.supplier_id
      WHERE b.product_id = ? AND b.qty_remaining > 0 ORDER BY b.expiry, b.id`,
    [productId],
  );
}

/** Whether the product has ever had a batch or been sold: then changing its unit changes what was counted. */
export async function productHasHistory(db: DbAdapter, productId: number): Promise<boolean> {
  const row = await db.get(
    "SELECT 1 AS x FROM product_batches WHERE product_id = ? UNION ALL SELECT 1 FROM sale_lines WHERE product_id = ? LIMIT 1",
    [productId, productId],
  );
  return row != null;
}

/** Base units that may be sold today: not blocked, and expiring after today. */
export async function sellableStock(db: DbAdapter, productId: number): Promise<number> {
  const row = await db.get<{ s: number }>(
    "SELECT COALESCE(SUM(qty_remaining),0) AS s FROM product_batches WHERE product_id=? AND qty_remaining>0 AND expiry>? AND blocked_at IS NULL",
    [productId, localDate()],
  );
  return row?.s ?? 0;
}

export async function sellableStockMap(db: DbAdapter): Promise<Map<number, number>> {
  const rows = await db.all<{ product_id: number; s: number }>(
    `SELECT product_id, SUM(qty_remaining) AS s FROM product_batches
      WHERE qty_remaining > 0 AND expiry > ? AND blocked_at IS NULL GROUP BY product_id`,
    [localDate()],
  );
  return new Map(rows.map((r) => [r.product_id, r.s]));
}

/** Batches with stock whose expiry is today or earlier, blocked or not. */
export function expiredBatches(db: DbAdapter): Promise<BatchWithProduct[]> {
  return db.all<BatchWithProduct>(
    `SELECT b.*, p.name AS product_name FROM product_batches b JOIN products p ON p.id = b.product_id
      WHERE b.qty_remaining > 0 AND b.expiry <= ? ORDER BY b.expiry`,
    [localDate()],
  );
}

/** Batches with stock expiring after today and at most `days` days from today. */
export function expiringBatches(db: DbAdapter, days = 90): Promise<BatchWithProduct[]> {
  return db.all<BatchWithProduct>(
    `SELECT b.*, p.name AS product_name FROM product_batches b JOIN products p ON p.id = b.product_id
      WHERE b.qty_remaining > 0 AND b.expiry > ? AND b.expiry <= ? ORDER BY b.expiry`,
    [localDate(), localDateAfter(days)],
  );
}

// Units sold less units put back on the shelf, from the start of the local
// day `days` days ago until now.
function soldSince(days: number): { sql: string; params: string[] } {
  const since = fromLocalDay("at", localDateAfter(-days));
  return { sql: `type IN ('SALE','RETURN') AND ${since.sql}`, params: since.params };
}

export async function velocity(db: DbAdapter, productId: number, days = 30): Promise<number> {
  const sold = soldSince(days);
  const row = await db.get<{ q: number }>(
    `SELECT COALESCE(-SUM(qty),0) AS q FROM stock_movements WHERE product_id = ? AND ${sold.sql}`,
    [productId, ...sold.params],
  );
  return (row?.q ?? 0) / days;
}

export async function velocityMap(db: DbAdapter, days = 30): Promise<Map<number, number>> {
  const sold = soldSince(days);
  // "+" keeps the planner on the time index; grouping by the product index
  // would read every movement ever made.
  const rows = await db.all<{ product_id: number; q: number }>(
    `SELECT product_id, -SUM(qty) AS q FROM stock_movements WHERE ${sold.sql} GROUP BY +product_id`,
    sold.params,
  );
  return new Map(rows.map((r) => [r.product_id, r.q / days]));
}

/** Active products whose sellable stock is below their reorder point, the emptiest first. */
export async function lowStock(db: DbAdapter): Promise<LowStockRow[]> {
  const [products, sellable] = await Promise.all([listProductsNoPictures(db), sellableStockMap(db)]);
  return products
    .map((p) => ({ ...p, sellable: sellable.get(p.id) ?? 0 }))
    .filter((p) => p.sellable < p.reorder_point)
    .sort((a, b) => a.sellable / Math.max(1, a.reorder_point) - b.sellable / Math.max(1, b.reorder_point));
}

export async function inventoryValueCents(db: DbAdapter): Promise<number> {
  const row = await db.get<{ mc: number }>(
    `SELECT COALESCE(SUM(b.qty_remaining * ${COST_MC("b")}),0) AS mc FROM product_batches b WHERE b.qty_remaining > 0`,
  );
  return Math.round((row?.mc ?? 0) / 1000);
}

export function inventoryRows(db: DbAdapter): Promise<InventoryRow[]> {
  // The batches are summed apart, so the products' columns are read as plain columns and the picture is not.
  return db.all<InventoryRow>(
    `SELECT p.id AS id, p.name AS name, p.unit AS unit, p.reorder_point AS reorder_point, ${hasImageSql("p")} AS has_image,
            p.generic AS generic, p.barcode AS barcode,
            COALESCE(b.qty,0) AS qty, COALESCE(ROUND(b.mc / 1000.0),0) AS value_cents,
            COALESCE(b.n,0) AS batch_count, b.first_expiry AS first_expiry
       FROM products p
       LEFT JOIN (SELECT product_id, SUM(qty_remaining) AS qty, SUM(qty_remaining * ${COST_MC("product_batches")}) AS mc,
                         COUNT(*) AS n, MIN(expiry) AS first_expiry
                    FROM product_batches WHERE qty_remaining > 0 GROUP BY product_id) b ON b.product_id = p.id
      WHERE p.active = 1
      ORDER BY p.name`,
  );
}

/**
 * A delivery's lines. A line keeps its pack's English name only, so the Khmer
 * name is the product's pack of that name and size, while there is one.
 */
export function purchaseLines(db: DbAdapter, purchaseId: number): Promise<PurchaseLineRow[]> {
  return db.all<PurchaseLineRow>(
    `SELECT p.name AS name, b.batch_no AS batch_no, b.expiry AS expiry, pi.qty AS qty, b.qty_remaining AS qty_remaining,
            pi.unit_cost_cents AS unit_cost_cents, pi.unit_cost_mcents AS unit_cost_mcents,
            pi.entered_qty AS entered_qty, pi.uom_label AS uom_label,
            (SELECT u.name_km FROM product_uoms u
              WHERE u.product_id = pi.product_id AND u.name_en = pi.uom_label AND u.factor * pi.entered_qty = pi.qty
              ORDER BY u.id LIMIT 1) AS uom_name_km
       FROM purchase_items pi JOIN products p ON p.id = pi.product_id
       LEFT JOIN product_batches b ON b.id = pi.batch_id
      WHERE pi.purchase_id = ? ORDER BY pi.id`,
    [purchaseId],
  );
}

export function purchasesList(db: DbAdapter, n = 12): Promise<PurchaseListRow[]> {
  return db.all<PurchaseListRow>(
    `SELECT pu.id AS id, pu.received_at AS received_at, pu.invoice_no AS invoice_no, pu.total_cents AS total_cents,
            s.name AS supplier_name,
            (SELECT COUNT(*) FROM purchase_items pi WHERE pi.purchase_id = pu.id) AS line_count
       FROM purchases pu JOIN suppliers s ON s.id = pu.supplier_id
      ORDER BY pu.received_at DESC LIMIT ?`,
    [n],
  );
}

export function heldReturns(db: DbAdapter): Promise<HeldReturnRow[]> {
  return db.all<HeldReturnRow>(
    `SELECT h.id AS id, h.created_at AS created_at, h.return_sale_id AS return_sale_id, h.product_id AS product_id,
            p.name AS name, h.batch_id AS batch_id, b.batch_no AS batch_no, b.expiry AS expiry, h.qty AS qty,
            p.unit AS unit, h.status AS status
       FROM return_holds h JOIN products p ON p.id = h.product_id JOIN product_batches b ON b.id = h.batch_id
      WHERE h.status = 'held' ORDER BY h.created_at`,
  );
}

export async function heldReturnCount(db: DbAdapter): Promise<number> {
  const row = await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM return_holds WHERE status = 'held'");
  return row?.n ?? 0;
}
