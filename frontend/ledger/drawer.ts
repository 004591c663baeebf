// The page's read queries: each takes the adapter, reads afresh and answers
// plain rows, numbers or maps. They never write and open no transaction.
// Sums over no rows answer 0, never null; maps have no entry for an absent
// product.
import type { DbAdapter, SqlParam } from "../data/adapter";
import { localDate, localDateAfter } from "../data/time";
import { rielFor } from "./money";
import { fromLocalDay } from "./reports";
import { sealCode } from "./sealCode";

// ---------------------------------------------------------------------------
// Cash drawer

/** A drawer's end while it is open: later than any stored time. */
export const OPEN_END = "9999-12-31T23:59:59.999Z";

export interface DrawerSession {
  id: number;
  key: string;
  openingCents: number;
  openingKhr: number;
  /** The key for a drawer; null for a legacy day. */
  openedAt: string | null;
  closedAt: string | null;
  countedCents: number | null;
  countedKhr: number | null;
}

export interface DrawerWindow {
  /** A predicate over `column` with `?` placeholders for `params`, in order. */
  sql(column: string): string;
  params: SqlParam[];
}

export interface DrawerFigures {
  openingCents: number;
  cashSalesCents: number;
  outCents: number;
  expectedCents: number;
  countedCents: number | null;
  diffCents: number | null;
  openingKhr: number;
  cashSalesKhr: number;
  outKhr: number;
  expectedKhr: number;
  countedKhr: number | null;
  diffKhr: number | null;
  closeSeal: string | null;
}

export interface StaffMoneyRow {
  user_id: number | null;
  name: string | null;
  refunds_n: number;
  refunds_cents: number;
  refunds_approved: number;
  discounts_n: number;
  discounts_cents: number;
  noncash_cents: number;
}

export interface TransferRow {
  at: string;
  sale_id: number;
  kind: "SALE" | "RETURN";
  method: "aba" | "wing";
  amount_cents: number;
  reference: string | null;
  name: string | null;
}

interface SessionRow {
  id: number;
  day: string;
  opening_cents: number;
  opening_khr: number;
  closed_at: string | null;
  counted_cents: number | null;
  counted_khr: number | null;
}

const SESSION_COLUMNS = "id, day, opening_cents, opening_khr, closed_at, counted_cents, counted_khr";

const DATE_KEY = /^\d{4}-\d{2}-\d{2}$/;

/** A drawer key (its opening time) is longer than a legacy day key (a date). */
export function isSpanKey(key: string): boolean {
  return key.length > 10;
}

function toSession(r: SessionRow): DrawerSession {
  return {
    id: r.id,
    key: r.day,
    openingCents: r.opening_cents,
    openingKhr: r.opening_khr,
    openedAt: isSpanKey(r.day) ? r.day : null,
    closedAt: r.closed_at,
    countedCents: r.counted_cents,
    countedKhr: r.counted_khr,
  };
}

/** The newest session still open, of either kind, or null. */
export async function openDrawerSession(db: DbAdapter): Promise<DrawerSession | null> {
  const row = await db.get<SessionRow>(
    `SELECT ${SESSION_COLUMNS} FROM cash_sessions WHERE closed_at IS NULL ORDER BY id DESC LIMIT 1`,
  );
  return row ? toSession(row) : null;
}

/** The last `n` closed sessions, latest closing first. */
export async function closedDrawers(db: DbAdapter, n = 7): Promise<DrawerSession[]> {
  const rows = await db.all<SessionRow>(
    `SELECT ${SESSION_COLUMNS} FROM cash_sessions WHERE closed_at IS NOT NULL ORDER BY closed_at DESC, id DESC LIMIT ?`,
    [n],
  );
  return rows.map(toSession);
}

/**
 * Which stored times belong to a session: a legacy day takes the stored UTC
 * times of that date; a drawer the times from its key to its closing, both
 * ends included (to the end of time while it is open).
 */
export async function drawerWindow(db: DbAdapter, key: string): Promise<DrawerWindow> {
  if (!isSpanKey(key)) {
    if (!DATE_KEY.test(key)) return { sql: (column) => `substr(${column},1,10) = ?`, params: [key] };
    // The texts that start with a date lie between it and the next one, so the
    // time index serves the day; the prefix test still decides.
    const next = key.slice(0, 9) + String.fromCharCode(key.charCodeAt(9) + 1);
    return {
      sql: (column) => `(${column} >= ? AND ${column} < ? AND substr(${column},1,10) = ?)`,
      params: [key, next, key],
    };
  }
  const row = await db.get<{ closed_at: string | null }>("SELECT closed_at FROM cash_sessions WHERE day = ?", [key]);
  return { sql: (column) => `(${column} >= ? AND ${column} <= ?)`, params: [key, row?.closed_at ?? OPEN_END] };
}

/** What the drawer of `key` should hold, in dollars and in riel, and what was counted. */
export async function drawerFor(db: DbAdapter, key: string): Promise<DrawerFigures> {
  const w = await drawerWindow(db, key);
  const session = await db.get<{
    opening_cents: number;
    counted_cents: number | null;
    opening_khr: number;
    counted_khr: number | null;
    hash: string | null;
  }>(
    `SELECT cs.opening_cents, cs.counted_cents, cs.opening_khr, cs.counted_khr, a.hash
       FROM cash_sessions cs LEFT JOIN audit_log a ON a.id = cs.close_seal_id
      WHERE cs.day = ?`,
    [key],
  );
  const usd = await db.get<{ s: number }>(
    `SELECT COALESCE(SUM(sp.amount_cents),0) AS s FROM sales s CROSS JOIN sale_payments sp ON sp.sale_id = s.id
      WHERE sp.method = 'cashUSD' AND ${w.sql("s.at")}`,
    w.params,
  );
  // Riel are counted leg by leg at each sale's own rate, as the notes that
  // stayed in the drawer: handed over less change given back.
  const rielLegs = await db.all<{
    amount_cents: number;
    tendered_amount: number | null;
    tendered_currency: string | null;
    change_cents: number;
    khr_rate: number;
  }>(
    `SELECT sp.amount_cents, sp.tendered_amount, sp.tendered_currency, sp.change_cents, s.khr_rate
       FROM sales s CROSS JOIN sale_payments sp ON sp.sale_id = s.id
      WHERE sp.method = 'cashKHR' AND ${w.sql("s.at")}`,
    w.params,
  );
  let cashSalesKhr = 0;
  for (const leg of rielLegs) {
    cashSalesKhr +=
      leg.tendered_currency === "KHR" && leg.tendered_amount !== null
        ? leg.tendered_amount - rielFor(leg.change_cents, leg.khr_rate)
        : rielFor(leg.amount_cents, leg.khr_rate);
  }
  const out = await db.get<{ c: number; r: number }>(
    `SELECT COALESCE(SUM(CASE WHEN currency = 'USD' THEN amount_cents END),0) AS c,
            COALESCE(SUM(CASE WHEN currency = 'KHR' THEN amount_khr END),0) AS r
       FROM expenses WHERE source = 'drawer' AND ${w.sql("at")}`,
    w.params,
  );
  const openingCents = session?.opening_cents ?? 0;
  const openingKhr = session?.opening_khr ?? 0;
  const cashSalesCents = usd?.s ?? 0;
  const outCents = out?.c ?? 0;
  const outKhr = out?.r ?? 0;
  const expectedCents = openingCents + cashSalesCents - outCents;
  const expectedKhr = openingKhr + cashSalesKhr - outKhr;
  const countedCents = session?.counted_cents ?? null;
  const countedKhr = session?.counted_khr ?? null;
  return {
    openingCents,
    cashSalesCents,
    outCents,
    expectedCents,
    countedCents,
    diffCents: countedCents === null ? null : countedCents - expectedCents,
    openingKhr,
    cashSalesKhr,
    outKhr,
    expectedKhr,
    countedKhr,
    diffKhr: countedKhr === null ? null : countedKhr - expectedKhr,
    // From the sealed row as it stands now, so a rewritten chain shows.
    closeSeal: session?.hash ? sealCode(session.hash) : null,
  };
}

/** Per person in the drawer's window: refunds, discounts and transfer money, for the owner's review. */
export async function staffMoneyFor(db: DbAdapter, key: string): Promise<StaffMoneyRow[]> {
  const w = await drawerWindow(db, key);
  return db.all<StaffMoneyRow>(
    `SELECT s.user_id AS user_id, u.name AS name,
            COALESCE(SUM(CASE WHEN s.kind = 'RETURN' THEN 1 ELSE 0 END),0) AS refunds_n,
            COALESCE(SUM(CASE WHEN s.kind = 'RETURN' THEN -s.total_cents ELSE 0 END),0) AS refunds_cents,
            COALESCE(SUM(CASE WHEN s.kind = 'RETURN' AND s.approved_by IS NOT NULL THEN 1 ELSE 0 END),0) AS refunds_approved,
            COALESCE(SUM(CASE WHEN s.kind = 'SALE' AND s.discount_cents > 0 THEN 1 ELSE 0 END),0) AS discounts_n,
            COALESCE(SUM(CASE WHEN s.kind = 'SALE' THEN s.discount_cents ELSE 0 END),0) AS discounts_cents,
            COALESCE(SUM((SELECT COALESCE(SUM(sp.amount_cents),0) FROM sale_payments sp
                           WHERE sp.sale_id = s.id AND sp.method IN ('aba','wing'))),0) AS noncash_cents
       FROM sales s LEFT JOIN users u ON u.id = s.user_id
      WHERE ${w.sql("s.at")}
      GROUP BY s.user_id
     HAVING refunds_n > 0 OR discounts_n > 0 OR noncash_cents != 0
      ORDER BY refunds_cents DESC, discounts_cents DESC`,
    w.params,
  );
}

/** Every ABA and Wing leg of the drawer's sales and returns, oldest first. */
export async function transfersFor(db: DbAdapter, key: string): Promise<TransferRow[]> {
  const w = await drawerWindow(db, key);
  return db.all<TransferRow>(
    `SELECT s.at AS at, sp.sale_id AS sale_id, s.kind AS kind, sp.method AS method, sp.amount_cents AS amount_cents,
            sp.reference AS reference, u.name AS name
       FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id LEFT JOIN users u ON u.id = s.user_id
      WHERE ${w.sql("s.at")} AND sp.method IN ('aba','wing') ORDER BY s.at`,
    w.params,
  );
}

// ---------------------------------------------------------------------------
// Stock, expiry and inventory

/** Unit cost of a batch or sale item in thousandths of a cent; rows from before milli-cents keep whole cents. */
const COST_MC = (alias: string) => `COALESCE(${alias}.unit_cost_mcents, ${alias}.unit_cost_cents * 1000)`;

export interface ProductRow {
  id: number;
  name: string;
  generic: string | null;
  brand: string | null;
  form: string | null;
  strength: string | null;
  unit: string;
  barcode: string | null;
  category_id: number | null;
  price_cents: number;
  reorder_point: number;
  active: number;
  created_at: string;
  image: string | null;
}

export interface CategoryRow {
  id: number;
  code: string;
  name_en: string;
  name_km: string;
}

export interface SupplierRow {
  id: number;
  name: string;
  phone: string | null;
  active: number;
  contact_name: string | null;
  email: string | null;
  address: string | null;
  note: string | null;
}

export interface SupplierDetailRow extends SupplierRow {
  delivery_count: number;
  total_cents: number;
  last_delivery: string | null;
}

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
  image: string | null;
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
}

export interface PurchaseListRow {
  id: number;
  received_at: string;
  invoice_no: string | null;
  total_cents: number;
  supplier_name: string;
  line_count: number;
}

export interface RecentSaleRow {
  id: number;
  at: string;
  total_cents: number;
  item_count: number;
}

export interface ReturnableLineRow {
  sale_line_id: number;
  product_id: number;
  /** Null when the line's product is no longer on file (an older or edited file). */
  name: string | null;
  uom_label: string;
  entered_qty: number;
  unit_price_cents: number;
  returned: number;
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

export function listProducts(db: DbAdapter): Promise<ProductRow[]> {
  return db.all<ProductRow>("SELECT * FROM products WHERE active = 1 ORDER BY name");
}

/** A product row without its picture, which can be tens of kilobytes; `has_image` is 1 when it has one. */
export type ProductListRow = Omit<ProductRow, "image"> & { has_image: number };

const PRODUCT_COLUMNS_NO_IMAGE =
  "id, name, generic, brand, form, strength, unit, barcode, category_id, price_cents, reorder_point, active, created_at";

/** The active products as `listProducts` orders them, without their pictures. */
export function listProductsNoPictures(db: DbAdapter): Promise<ProductListRow[]> {
  return db.all<ProductListRow>(
    `SELECT ${PRODUCT_COLUMNS_NO_IMAGE}, image IS NOT NULL AS has_image FROM products WHERE active = 1 ORDER BY name`,
  );
}

/** The stored pictures of the given products; callers keep the list short (a few hundred ids). */
export function productPictures(db: DbAdapter, ids: readonly number[]): Promise<{ id: number; image: string | null }[]> {
  if (ids.length === 0) return Promise.resolve([]);
  return db.all(`SELECT id, image FROM products WHERE id IN (${ids.map(() => "?").join(",")})`, ids);
}

export function listCategories(db: DbAdapter): Promise<CategoryRow[]> {
  return db.all<CategoryRow>("SELECT id, code, name_en, name_km FROM categories ORDER BY name_en");
}

export function catLabel(lang: string, category: { name_en: string; name_km?: string | null }): string {
  return lang === "km" && typeof category.name_km === "string" && category.name_km !== "" ? category.name_km : category.name_en;
}

export function suppliers(db: DbAdapter): Promise<{ id: number; name: string }[]> {
  return db.all("SELECT id, name FROM suppliers WHERE active = 1 ORDER BY id");
}

export function suppliersDetailed(db: DbAdapter): Promise<SupplierDetailRow[]> {
  return db.all<SupplierDetailRow>(
    `SELECT s.*, COUNT(pu.id) AS delivery_count, COALESCE(SUM(pu.total_cents),0) AS total_cents,
            MAX(pu.received_at) AS last_delivery
       FROM suppliers s LEFT JOIN purchases pu ON pu.supplier_id = s.id
      GROUP BY s.id ORDER BY s.active DESC, s.name`,
  );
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

export function batchesWithSupplier(db: DbAdapter, productId: number): Promise<BatchWithSupplier[]> {
  return db.all<BatchWithSupplier>(
    `SELECT b.*, s.name AS supplier_name FROM product_batches b LEFT JOIN suppliers s ON s.id = b.supplier_id
      WHERE b.product_id = ? AND b.qty_remaining > 0 ORDER BY b.expiry, b.id`,
    [productId],
  );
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
  const products = await listProductsNoPictures(db);
  const sellable = await sellableStockMap(db);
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
  return db.all<InventoryRow>(
    `SELECT p.id AS id, p.name AS name, p.unit AS unit, p.reorder_point AS reorder_point, p.image AS image,
            p.generic AS generic, p.barcode AS barcode,
            COALESCE(SUM(b.qty_remaining),0) AS qty,
            COALESCE(ROUND(SUM(b.qty_remaining * ${COST_MC("b")}) / 1000.0),0) AS value_cents,
            COUNT(b.id) AS batch_count, MIN(b.expiry) AS first_expiry
       FROM products p LEFT JOIN product_batches b ON b.product_id = p.id AND b.qty_remaining > 0
      WHERE p.active = 1
      GROUP BY p.id ORDER BY p.name`,
  );
}

export function purchaseLines(db: DbAdapter, purchaseId: number): Promise<PurchaseLineRow[]> {
  return db.all<PurchaseLineRow>(
    `SELECT p.name AS name, b.batch_no AS batch_no, b.expiry AS expiry, pi.qty AS qty, b.qty_remaining AS qty_remaining,
            pi.unit_cost_cents AS unit_cost_cents, pi.unit_cost_mcents AS unit_cost_mcents,
            pi.entered_qty AS entered_qty, pi.uom_label AS uom_label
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

/**
 * The latest sales (never returns). `since` longer than a date is a drawer
 * key and compared as a time; a date is compared with the sale's local day.
 */
export function recentSales(
  db: DbAdapter,
  n = 20,
  since?: string | null,
  id?: number | null,
): Promise<RecentSaleRow[]> {
  let sinceSql = "";
  const params: SqlParam[] = [];
  if (since !== undefined && since !== null) {
    if (isSpanKey(since)) {
      sinceSql = " AND s.at >= ?";
      params.push(since);
    } else {
      const from = fromLocalDay("s.at", since);
      sinceSql = ` AND ${from.sql}`;
      params.push(...from.params);
    }
  }
  const wanted = id ?? null;
  params.push(wanted, wanted, n);
  return db.all<RecentSaleRow>(
    `SELECT s.id AS id, s.at AS at, s.total_cents AS total_cents,
            COALESCE((SELECT SUM(sl.entered_qty) FROM sale_lines sl WHERE sl.sale_id = s.id),0) AS item_count
       FROM sales s
      WHERE s.kind = 'SALE'${sinceSql} AND (? IS NULL OR s.id = ?)
      ORDER BY s.at DESC LIMIT ?`,
    params,
  );
}

export function saleReturnableLines(db: DbAdapter, saleId: number): Promise<ReturnableLineRow[]> {
  return db.all<ReturnableLineRow>(
    `SELECT sl.id AS sale_line_id, sl.product_id AS product_id, p.name AS name, sl.uom_label AS uom_label,
            sl.entered_qty AS entered_qty, sl.unit_price_cents AS unit_price_cents,
            COALESCE((SELECT SUM(r.entered_qty) FROM sale_lines r JOIN sales rs ON rs.id = r.sale_id
                       WHERE r.original_line_id = sl.id AND rs.kind = 'RETURN'),0) AS returned
       FROM sale_lines sl LEFT JOIN products p ON p.id = sl.product_id
      WHERE sl.sale_id = ? ORDER BY sl.id`,
    [saleId],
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
