// The reads the benchmarks time, written as the page's read-query module
// states them: the register's reload, the owner's dashboard and a 30-day
// report. Each query is named so the slowest ones can be shown with their
// plans. `bounded` adds a range on the raw UTC column next to each local-day
// test, so an index on that column can serve it (the fix the figures ask for).
import type { DbAdapter, SqlParam } from "../frontend/data/adapter";
import { localDate, localDateAfter, localDayExpr } from "../frontend/data/time";

export interface Query {
  name: string;
  sql: string;
  params: SqlParam[];
}

export interface Options {
  /** Read products without their pictures. */
  noPictures?: boolean;
  bounded?: boolean;
}

const today = () => localDate();
/** The UTC instant at which local day `day` begins. */
const utcStart = (day: string) => new Date(`${day}T00:00:00`).toISOString();

/** "local day of col >= from", optionally with the raw-column bound. */
function since(col: string, from: string, o: Options): { sql: string; params: SqlParam[] } {
  return o.bounded
    ? { sql: `${col} >= ? AND ${localDayExpr(col)} >= ?`, params: [utcStart(from), from] }
    : { sql: `${localDayExpr(col)} >= ?`, params: [from] };
}

const PRODUCT_COLUMNS_NO_IMAGE =
  "id, name, generic, brand, form, strength, unit, barcode, category_id, price_cents, reorder_point, active, created_at";

function listProducts(o: Options): Query {
  const cols = o.noPictures ? PRODUCT_COLUMNS_NO_IMAGE : "*";
  return { name: "listProducts", sql: `SELECT ${cols} FROM products WHERE active = 1 ORDER BY name`, params: [] };
}

const sellableStockMap = (): Query => ({
  name: "sellableStockMap",
  sql: `SELECT product_id, SUM(qty_remaining) AS s FROM product_batches
        WHERE qty_remaining > 0 AND expiry > ? AND blocked_at IS NULL GROUP BY product_id`,
  params: [today()],
});

/** The register after a sale: products, stock, pack units, categories, expired batches, low stock. */
export function registerReload(o: Options): Query[] {
  return [
    listProducts(o),
    sellableStockMap(),
    { name: "packUnitsByProduct", sql: "SELECT * FROM product_uoms WHERE active = 1 ORDER BY product_id, position, factor", params: [] },
    { name: "listCategories", sql: "SELECT id, code, name_en, name_km FROM categories ORDER BY name_en", params: [] },
    {
      name: "expiredBatches",
      sql: `SELECT b.*, p.name AS product_name FROM product_batches b JOIN products p ON p.id = b.product_id
            WHERE b.qty_remaining > 0 AND b.expiry <= ? ORDER BY b.expiry`,
      params: [today()],
    },
    // lowStock reads both lists again.
    { ...listProducts(o), name: "lowStock.listProducts" },
    { ...sellableStockMap(), name: "lowStock.sellableStockMap" },
  ];
}

function periodSummary(from: string, o: Options, tag: string): Query[] {
  const s = since("s.at", from, o);
  const e = since("at", from, o);
  const p = since("received_at", from, o);
  return [
    {
      name: `${tag}.sales`,
      sql: `SELECT COALESCE(SUM(total_cents),0) AS rev, COALESCE(SUM(cost_cents),0) AS cost,
                   COALESCE(SUM(discount_cents),0) AS disc, COALESCE(SUM(CASE WHEN kind='SALE' THEN 1 ELSE 0 END),0) AS n
            FROM sales s WHERE ${s.sql}`,
      params: s.params,
    },
    {
      name: `${tag}.items`,
      sql: `SELECT COALESCE(SUM(CASE WHEN s.kind='RETURN' THEN -l.entered_qty ELSE l.entered_qty END),0) AS items
            FROM sale_lines l JOIN sales s ON s.id = l.sale_id WHERE ${s.sql}`,
      params: s.params,
    },
    {
      name: `${tag}.returns`,
      sql: `SELECT COALESCE(-SUM(total_cents),0) AS r FROM sales s WHERE s.kind = 'RETURN' AND ${s.sql}`,
      params: s.params,
    },
    {
      name: `${tag}.expenses`,
      sql: `SELECT kind, SUM(amount_cents) AS amount_cents, COUNT(*) AS n FROM expenses WHERE ${e.sql}
            GROUP BY kind ORDER BY amount_cents DESC`,
      params: e.params,
    },
    {
      name: `${tag}.purchases`,
      sql: `SELECT COALESCE(SUM(total_cents),0) AS c, COUNT(*) AS n FROM purchases WHERE ${p.sql}`,
      params: p.params,
    },
  ];
}

function productSalesFigures(from: string, o: Options, tag: string): Query[] {
  const s = since("s.at", from, o);
  return [
    {
      name: `${tag}.lines`,
      sql: `SELECT l.product_id, p.name,
                   SUM(CASE WHEN s.kind='RETURN' THEN -1 ELSE 1 END * l.entered_qty * l.unit_price_cents) AS rev,
                   SUM(CASE WHEN s.kind='RETURN' THEN -1 ELSE 1 END * l.base_qty) AS units
            FROM sale_lines l JOIN sales s ON s.id = l.sale_id JOIN products p ON p.id = l.product_id
            WHERE ${s.sql} GROUP BY l.product_id`,
      params: s.params,
    },
    {
      name: `${tag}.costs`,
      sql: `SELECT i.product_id,
                   SUM(CASE WHEN s.kind='RETURN' THEN -1 ELSE 1 END * i.qty * COALESCE(i.unit_cost_mcents, i.unit_cost_cents*1000)) AS mc
            FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE ${s.sql} GROUP BY i.product_id`,
      params: s.params,
    },
  ];
}

function salesByDay(days: number, o: Options): Query {
  const s = since("at", localDateAfter(-(days - 1)), o);
  return {
    name: `salesByDay(${days})`,
    sql: `SELECT ${localDayExpr("at")} AS d, SUM(total_cents) AS rev, SUM(cost_cents) AS cost,
                 SUM(CASE WHEN kind='SALE' THEN 1 ELSE 0 END) AS n
          FROM sales WHERE ${s.sql} GROUP BY d`,
    params: s.params,
  };
}

/** The owner's dashboard: today's figures, the open drawer, 14 days, top products, alerts and activity. */
export async function dashboard(db: DbAdapter, o: Options): Promise<Query[]> {
  const open = await db.get<{ day: string }>("SELECT day FROM cash_sessions WHERE closed_at IS NULL ORDER BY id DESC LIMIT 1");
  const key = open?.day ?? today();
  const w = { sql: "(s.at >= ? AND s.at <= ?)", params: [key, "9999-12-31T23:59:59.999Z"] as SqlParam[] };
  const mv = since("at", localDateAfter(-30), o);
  const slow = since("m.at", localDateAfter(-180), o);
  const first = `${today().slice(0, 8)}01`;
  return [
    salesByDay(14, o),
    ...periodSummary(today(), o, "today"),
    ...periodSummary(first, o, "month"),
    { name: "openDrawerSession", sql: "SELECT id, day, opening_cents, opening_khr, closed_at FROM cash_sessions WHERE closed_at IS NULL ORDER BY id DESC LIMIT 1", params: [] },
    { name: "closedDrawers(2)", sql: "SELECT id, day, closed_at FROM cash_sessions WHERE closed_at IS NOT NULL ORDER BY closed_at DESC, id DESC LIMIT ?", params: [2] },
    {
      name: "drawerFor.usd",
      sql: `SELECT COALESCE(SUM(sp.amount_cents),0) AS s FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id
            WHERE sp.method = 'cashUSD' AND ${w.sql}`,
      params: w.params,
    },
    {
      name: "drawerFor.riel",
      sql: `SELECT sp.amount_cents, sp.tendered_amount, sp.tendered_currency, sp.change_cents, s.khr_rate
            FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id WHERE sp.method = 'cashKHR' AND ${w.sql}`,
      params: w.params,
    },
    {
      name: "drawerFor.out",
      sql: `SELECT COALESCE(SUM(amount_cents),0) AS c FROM expenses WHERE source = 'drawer' AND (at >= ? AND at <= ?)`,
      params: w.params,
    },
    ...productSalesFigures(localDateAfter(-30), o, "topProfit"),
    {
      name: "slowMovers",
      sql: `SELECT p.id, p.name, SUM(b.qty_remaining) AS stock,
                   SUM(b.qty_remaining * COALESCE(b.unit_cost_mcents, b.unit_cost_cents*1000)) AS value_mc
            FROM products p JOIN product_batches b ON b.product_id = p.id AND b.qty_remaining > 0
            WHERE p.active = 1 AND NOT EXISTS (SELECT 1 FROM stock_movements m WHERE m.product_id = p.id
                                               AND m.type = 'SALE' AND ${slow.sql})
            GROUP BY p.id ORDER BY value_mc DESC`,
      params: slow.params,
    },
    {
      name: "recentActivity.sales",
      sql: `SELECT s.at, s.kind, s.total_cents, (SELECT COALESCE(SUM(qty),0) FROM sale_items i WHERE i.sale_id = s.id) AS units
            FROM sales s ORDER BY s.at DESC LIMIT ?`,
      params: [8],
    },
    {
      name: "recentActivity.purchases",
      sql: `SELECT pu.received_at AS at, su.name, (SELECT COUNT(*) FROM purchase_items pi WHERE pi.purchase_id = pu.id) AS lines,
                   pu.total_cents FROM purchases pu LEFT JOIN suppliers su ON su.id = pu.supplier_id
            ORDER BY pu.received_at DESC LIMIT ?`,
      params: [8],
    },
    { name: "recentActivity.expenses", sql: "SELECT at, kind, description, amount_cents FROM expenses ORDER BY at DESC LIMIT ?", params: [8] },
    {
      name: "recentActivity.adjust",
      sql: `SELECT m.at, p.name, m.qty, m.reason FROM stock_movements m JOIN products p ON p.id = m.product_id
            WHERE m.type = 'ADJUST' ORDER BY m.at DESC LIMIT ?`,
      params: [8],
    },
    {
      name: "movementIntegrity",
      sql: `SELECT b.id AS batch_id, b.qty_remaining, COALESCE(m.s, 0) AS ledger_qty FROM product_batches b
            LEFT JOIN (SELECT batch_id, SUM(qty) AS s FROM stock_movements GROUP BY batch_id) m ON m.batch_id = b.id
            WHERE b.qty_remaining <> COALESCE(m.s, 0)`,
      params: [],
    },
    {
      name: "expiringBatches(90)",
      sql: `SELECT b.*, p.name AS product_name FROM product_batches b JOIN products p ON p.id = b.product_id
            WHERE b.qty_remaining > 0 AND b.expiry > ? AND b.expiry <= ? ORDER BY b.expiry`,
      params: [today(), localDateAfter(90)],
    },
    { ...listProducts(o), name: "lowStock.listProducts" },
    { ...sellableStockMap(), name: "lowStock.sellableStockMap" },
    {
      name: "velocityMap(30)",
      sql: `SELECT product_id, -SUM(qty) AS q FROM stock_movements WHERE type IN ('SALE','RETURN') AND ${mv.sql}
            GROUP BY product_id`,
      params: mv.params,
    },
    {
      name: "inventoryValueCents",
      sql: `SELECT COALESCE(SUM(qty_remaining * COALESCE(unit_cost_mcents, unit_cost_cents*1000)),0) AS mc
            FROM product_batches WHERE qty_remaining > 0`,
      params: [],
    },
  ];
}

/** The reports tab over the last 30 days. */
export function report30(o: Options): Query[] {
  const from = localDateAfter(-30);
  const s = since("s.at", from, o);
  return [
    salesByDay(30, o),
    ...periodSummary(from, o, "period"),
    {
      name: "paymentMix",
      sql: `SELECT sp.method, SUM(sp.amount_cents) AS amount_cents, COUNT(DISTINCT sp.sale_id) AS n
            FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id WHERE s.kind = 'SALE' AND ${s.sql}
            GROUP BY sp.method ORDER BY amount_cents DESC`,
      params: s.params,
    },
    ...productSalesFigures(from, o, "fastSellers"),
  ];
}

/** Indexes the figures point to; the bench creates them on scratch copies only. */
export const SUGGESTED_INDEXES = [
  "CREATE INDEX IF NOT EXISTS bench_sale_items_sale ON sale_items(sale_id)",
  "CREATE INDEX IF NOT EXISTS bench_sale_payments_sale ON sale_payments(sale_id)",
  // (type, at) would lure slowMovers' per-product subquery away from (product_id, at).
  "CREATE INDEX IF NOT EXISTS bench_movements_at ON stock_movements(at)",
  "CREATE INDEX IF NOT EXISTS bench_expenses_at ON expenses(at)",
  "CREATE INDEX IF NOT EXISTS bench_purchases_received ON purchases(received_at)",
  "CREATE INDEX IF NOT EXISTS bench_purchase_items_purchase ON purchase_items(purchase_id)",
];
