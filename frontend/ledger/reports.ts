// The owner's figures: sales per day and month, a period's summary, the
// payment mix, best and slowest products, the latest activity and stock
// movements, the batches in stock and the check of batches against their
// movements. Read only, like every query.
//
// A period [from, to) is a pair of local dates. Rather than taking the local
// date of every stored time, each bound becomes the UTC instant of that local
// midnight at today's offset (the same offset `localDayExpr` applies), so the
// indexes on the time columns serve the range and the rows taken are the same.
import type { DbAdapter } from "../data/adapter";
import { localDate, localDateAfter, localDayExpr } from "../data/time";

export const OPEN_TO = "9999-12-31";

export interface ExpenseKindRow {
  kind: string;
  amount_cents: number;
  n: number;
}

export interface PeriodSummary {
  revenueCents: number;
  costCents: number;
  profitCents: number;
  saleCount: number;
  itemsSold: number;
  discountCents: number;
  returnsCents: number;
  expensesCents: number;
  expensesByKind: ExpenseKindRow[];
  receivedCents: number;
  purchaseCount: number;
  netCents: number;
  cashOutCents: number;
}

export interface DayRow {
  d: string;
  revCents: number;
  profitCents: number;
  count: number;
}

export interface MonthRow {
  m: string;
  revCents: number;
  profitCents: number;
  count: number;
}

export interface PaymentMixRow {
  method: string;
  amount_cents: number;
  n: number;
}

export interface TopProfitRow {
  product_id: number;
  name: string;
  profit_cents: number;
  units: number;
}

export interface FastSellerRow {
  product_id: number;
  name: string;
  units: number;
  rev_cents: number;
  profit_cents: number;
}

export interface SlowMoverRow {
  id: number;
  name: string;
  stock: number;
  value_cents: number;
}

export interface ActivityItem {
  at: string;
  kind: string;
  label: string;
  amount_cents: number;
  sign: 1 | -1;
}

export interface IntegrityRow {
  batch_id: number;
  qty_remaining: number;
  ledger_qty: number;
}

interface ProductFigures {
  name: string;
  revCents: number;
  costCents: number;
  units: number;
}

/** The UTC instant at which the local date `day` begins, at today's offset. */
export function localDayStart(day: string): string {
  const offsetMs = -new Date().getTimezoneOffset() * 60_000;
  const ms = Date.parse(`${day}T00:00:00.000Z`) - offsetMs;
  // Before year 0 the text would start with a sign; every stored time is later anyway.
  if (!(ms >= Date.parse("0000-01-01T00:00:00.000Z"))) return "0000-01-01T00:00:00.000Z";
  return new Date(ms).toISOString();
}

/**
 * "The local day of `column` is `day` or later", in a form the column's index
 * can serve: the local-day test decides, and a bound on the raw text, a day
 * before the UTC date on which `day` begins, only narrows the scan (a stored
 * time starts with its date, so no row the test takes falls below it).
 */
export function fromLocalDay(column: string, day: string): { sql: string; params: string[] } {
  const before = Date.parse(localDayStart(day)) - 86_400_000;
  const bound = before >= Date.parse("0000-01-01T00:00:00.000Z") ? new Date(before).toISOString().slice(0, 10) : "";
  return { sql: `${column} >= ? AND ${localDayExpr(column)} >= ?`, params: [bound, day] };
}

/** A predicate over a stored time column for the local dates [from, to), and its two parameters. */
function period(column: string, from: string, to: string): { sql: string; params: string[] } {
  return { sql: `${column} >= ? AND ${column} < ?`, params: [localDayStart(from), localDayStart(to)] };
}

const SIGNED = "CASE WHEN s.kind = 'RETURN' THEN -1 ELSE 1 END";
const COST_MC = "COALESCE(si.unit_cost_mcents, si.unit_cost_cents * 1000)";
// Sale items are reached through their lines: every item belongs to a line of
// its own sale, and only the line links are indexed (items have no index on
// their sale).

/** Whole cents from thousandths of a cent, halves up. */
const centsOf = (mc: number) => Math.round(mc / 1000);

interface DayFigures {
  k: string;
  rev: number;
  cost: number;
  n: number;
}

const nextUtcDate = (date: string) => new Date(Date.parse(`${date}T00:00:00.000Z`) + 86_400_000).toISOString().slice(0, 10);

/**
 * Sales rows of [from, to) grouped by the first `width` characters of their
 * local date, for the periods beginning on the local dates `starts` (the last
 * entry ends the last period); other keys are not asked for. Each period is
 * its own sum over its stretch of the time index, so no row is sorted into
 * groups. Whole UTC dates strictly inside a period hold only its rows, in
 * any text form of a time; only rows on its two edge dates take the local
 * date test, so each answers exactly as grouping by the local date would.
 */
function groupedSales(db: DbAdapter, width: number, starts: readonly string[], from: string, to: string): Promise<DayFigures[]> {
  const [lo, hi] = period("at", from, to).params;
  const parts: string[] = [];
  const params: string[] = [];
  for (let i = 0; i + 1 < starts.length; i++) {
    const firstDate = localDayStart(starts[i]).slice(0, 10);
    const lastDate = localDayStart(starts[i + 1]).slice(0, 10);
    const wideTo = nextUtcDate(lastDate);
    parts.push(
      `SELECT ? AS k, COALESCE(SUM(total_cents),0) AS rev, COALESCE(SUM(cost_cents),0) AS cost,
              COALESCE(SUM(CASE WHEN kind = 'SALE' THEN 1 ELSE 0 END),0) AS n
         FROM sales WHERE at >= ? AND at < ?
          AND (at >= ? AND at < ? OR substr(${localDayExpr("at")},1,${width}) = ?)`,
    );
    const k = starts[i].slice(0, width);
    // One range on the index: the tighter of [lo, hi) and the period's edge dates.
    params.push(k, firstDate > lo ? firstDate : lo, wideTo < hi ? wideTo : hi, nextUtcDate(firstDate), lastDate, k);
  }
  if (parts.length === 0) return Promise.resolve([]);
  return db.all<DayFigures>(parts.join("\n UNION ALL\n"), params);
}

function figuresByKey(rows: readonly DayFigures[]): Map<string, DayFigures> {
  return new Map(rows.map((r) => [r.k, r]));
}

/** `days` day rows ending today, oldest first; days without sales are zeros. */
export async function salesByDay(db: DbAdapter, days: number): Promise<DayRow[]> {
  const starts = Array.from({ length: days + 1 }, (_, i) => localDateAfter(i - (days - 1)));
  const groups = figuresByKey(await groupedSales(db, 10, starts, starts[0], OPEN_TO));
  const out: DayRow[] = [];
  for (let i = days - 1; i >= 0; i--) {
    const d = localDateAfter(-i);
    const g = groups.get(d);
    out.push({ d, revCents: g?.rev ?? 0, profitCents: g ? g.rev - g.cost : 0, count: g?.n ?? 0 });
  }
  return out;
}

export async function periodSummary(db: DbAdapter, from: string, to: string = OPEN_TO): Promise<PeriodSummary> {
  const sales = period("s.at", from, to);
  const exp = period("at", from, to);
  const rec = period("received_at", from, to);
  // Sent together: the backend runs them in turn while the page takes in each answer.
  const [totals, items, returns, expensesByKind, received] = await Promise.all([
    db.get<{ rev: number; cost: number; disc: number; n: number }>(
      `SELECT COALESCE(SUM(s.total_cents),0) AS rev, COALESCE(SUM(s.cost_cents),0) AS cost,
              COALESCE(SUM(s.discount_cents),0) AS disc, COALESCE(SUM(CASE WHEN s.kind = 'SALE' THEN 1 ELSE 0 END),0) AS n
         FROM sales s WHERE ${sales.sql}`,
      sales.params,
    ),
    db.get<{ q: number }>(
      `SELECT COALESCE(SUM(sl.entered_qty * ${SIGNED}),0) AS q FROM sale_lines sl JOIN sales s ON s.id = sl.sale_id
        WHERE ${sales.sql}`,
      sales.params,
    ),
    db.get<{ r: number }>(
      `SELECT COALESCE(-SUM(s.total_cents),0) AS r FROM sales s WHERE s.kind = 'RETURN' AND ${sales.sql}`,
      sales.params,
    ),
    db.all<ExpenseKindRow>(
      `SELECT kind, SUM(amount_cents) AS amount_cents, COUNT(*) AS n FROM expenses WHERE ${exp.sql}
        GROUP BY kind ORDER BY amount_cents DESC`,
      exp.params,
    ),
    db.get<{ c: number; n: number }>(
      `SELECT COALESCE(SUM(total_cents),0) AS c, COUNT(*) AS n FROM purchases WHERE ${rec.sql}`,
      rec.params,
    ),
  ]);
  const revenueCents = totals?.rev ?? 0;
  const costCents = totals?.cost ?? 0;
  const expensesCents = expensesByKind.reduce((s, k) => s + k.amount_cents, 0);
  const receivedCents = received?.c ?? 0;
  return {
    revenueCents,
    costCents,
    profitCents: revenueCents - costCents,
    saleCount: totals?.n ?? 0,
    itemsSold: items?.q ?? 0,
    discountCents: totals?.disc ?? 0,
    returnsCents: returns?.r ?? 0,
    expensesCents,
    expensesByKind,
    receivedCents,
    purchaseCount: received?.n ?? 0,
    netCents: revenueCents - costCents - expensesCents,
    cashOutCents: expensesCents + receivedCents,
  };
}

export function monthSummary(db: DbAdapter): Promise<PeriodSummary> {
  return periodSummary(db, `${localDate().slice(0, 8)}01`);
}

/** Payment legs of sales (refund legs never count) by method, the largest amount first. */
// The period's sales lead (by their time index) and their legs follow; the
// other way round reads every leg ever taken.
export function paymentMix(db: DbAdapter, from: string, to: string = OPEN_TO): Promise<PaymentMixRow[]> {
  const p = period("s.at", from, to);
  return db.all<PaymentMixRow>(
    `SELECT sp.method AS method, SUM(sp.amount_cents) AS amount_cents, COUNT(DISTINCT sp.sale_id) AS n
       FROM sales s CROSS JOIN sale_payments sp ON sp.sale_id = s.id
      WHERE s.kind = 'SALE' AND ${p.sql}
      GROUP BY sp.method ORDER BY amount_cents DESC`,
    p.params,
  );
}

export async function salesYears(db: DbAdapter): Promise<string[]> {
  const rows = await db.all<{ y: string }>(`SELECT DISTINCT substr(${localDayExpr("at")},1,4) AS y FROM sales ORDER BY y DESC`);
  return rows.map((r) => r.y);
}

const pad2 = (n: number) => String(n).padStart(2, "0");
const pad4 = (n: number) => String(n).padStart(4, "0");

function monthRows(months: readonly string[], groups: Map<string, DayFigures>): MonthRow[] {
  return months.map((m) => {
    const g = groups.get(m);
    return { m, revCents: g?.rev ?? 0, profitCents: g ? g.rev - g.cost : 0, count: g?.n ?? 0 };
  });
}

/** January to December of a local year, months without sales as zeros. */
export async function monthsOfYear(db: DbAdapter, year: string): Promise<MonthRow[]> {
  const next = pad4(Number(year) + 1);
  const starts = [...Array.from({ length: 12 }, (_, i) => `${year}-${pad2(i + 1)}-01`), `${next}-01-01`];
  const groups = figuresByKey(await groupedSales(db, 7, starts, starts[0], starts[12]));
  return monthRows(
    Array.from({ length: 12 }, (_, i) => `${year}-${pad2(i + 1)}`),
    groups,
  );
}

/** `n` months ending with the current one, oldest first. */
export async function salesByMonth(db: DbAdapter, n = 12): Promise<MonthRow[]> {
  const now = new Date();
  const months: string[] = [];
  for (let i = n - 1; i >= -1; i--) {
    const d = new Date(now.getFullYear(), now.getMonth() - i, 1, 12);
    months.push(`${pad4(d.getFullYear())}-${pad2(d.getMonth() + 1)}`);
  }
  const starts = months.map((m) => `${m}-01`);
  const groups = figuresByKey(await groupedSales(db, 7, starts, starts[0], OPEN_TO));
  return monthRows(months.slice(0, n), groups);
}

/** Per product over [from, to): revenue at line prices, cost of the units taken, base units; returns subtract. */
async function productSalesFigures(db: DbAdapter, from: string, to: string = OPEN_TO): Promise<Map<number, ProductFigures>> {
  const p = period("s.at", from, to);
  const lines = await db.all<{ product_id: number; name: string; rev: number | null; units: number | null }>(
    `SELECT sl.product_id AS product_id, pr.name AS name,
            SUM(sl.entered_qty * sl.unit_price_cents * ${SIGNED}) AS rev, SUM(sl.base_qty * ${SIGNED}) AS units
       FROM sale_lines sl JOIN sales s ON s.id = sl.sale_id JOIN products pr ON pr.id = sl.product_id
      WHERE ${p.sql}
      GROUP BY sl.product_id`,
    p.params,
  );
  const costs = await db.all<{ product_id: number; mc: number | null }>(
    `SELECT si.product_id AS product_id, SUM(si.qty * ${COST_MC} * ${SIGNED}) AS mc
       FROM sales s JOIN sale_lines sl ON sl.sale_id = s.id JOIN sale_items si ON si.sale_line_id = sl.id
      WHERE ${p.sql}
      GROUP BY si.product_id`,
    p.params,
  );
  const costOf = new Map(costs.map((c) => [c.product_id, centsOf(c.mc ?? 0)]));
  return new Map(
    lines.map((l) => [
      l.product_id,
      { name: l.name, revCents: l.rev ?? 0, costCents: costOf.get(l.product_id) ?? 0, units: l.units ?? 0 },
    ]),
  );
}

export async function topProfit(db: DbAdapter, days = 30, limit = 5): Promise<TopProfitRow[]> {
  const figures = await productSalesFigures(db, localDateAfter(-days));
  return [...figures]
    .map(([id, f]) => ({ product_id: id, name: f.name, profit_cents: f.revCents - f.costCents, units: f.units }))
    .sort((a, b) => b.profit_cents - a.profit_cents)
    .slice(0, limit);
}

/** Products by units sold, over `range` when given (then `days` is not used), else the last `days` days. */
export async function fastSellers(
  db: DbAdapter,
  days = 30,
  limit = 8,
  range?: { from: string; to?: string | null },
): Promise<FastSellerRow[]> {
  const figures = range
    ? await productSalesFigures(db, range.from, range.to ?? OPEN_TO)
    : await productSalesFigures(db, localDateAfter(-days));
  return [...figures]
    .map(([id, f]) => ({
      product_id: id,
      name: f.name,
      units: f.units,
      rev_cents: f.revCents,
      profit_cents: f.revCents - f.costCents,
    }))
    .sort((a, b) => b.units - a.units)
    .slice(0, limit);
}

/** Active products with stock and no sale since the local day `days` days ago, the most stock value first. */
export async function slowMovers(db: DbAdapter, days = 180): Promise<SlowMoverRow[]> {
  const rows = await db.all<{ id: number; name: string; stock: number; value_mc: number }>(
    `SELECT p.id AS id, p.name AS name, SUM(b.qty_remaining) AS stock,
            SUM(b.qty_remaining * COALESCE(b.unit_cost_mcents, b.unit_cost_cents * 1000)) AS value_mc
       FROM products p JOIN product_batches b ON b.product_id = p.id AND b.qty_remaining > 0
      WHERE p.active = 1
        AND NOT EXISTS (SELECT 1 FROM stock_movements m WHERE m.product_id = p.id AND m.type = 'SALE' AND m.at >= ?)
      GROUP BY p.id ORDER BY value_mc DESC`,
    [localDayStart(localDateAfter(-days))],
  );
  return rows.map((r) => ({ id: r.id, name: r.name, stock: r.stock, value_cents: centsOf(r.value_mc) }));
}

const DOT = " \u00b7 ";

/** The newest `n` of sales and returns, deliveries, expenses and stock adjustments together. */
export async function recentActivity(db: DbAdapter, n = 8): Promise<ActivityItem[]> {
  const sales = await db.all<{ at: string; kind: string; total_cents: number; q: number }>(
    `SELECT s.at AS at, s.kind AS kind, s.total_cents AS total_cents,
            COALESCE((SELECT SUM(si.qty) FROM sale_lines sl JOIN sale_items si ON si.sale_line_id = sl.id
                       WHERE sl.sale_id = s.id),0) AS q
       FROM sales s ORDER BY s.at DESC LIMIT ?`,
    [n],
  );
  const deliveries = await db.all<{ at: string; supplier_name: string | null; lines: number; total_cents: number }>(
    `SELECT pu.received_at AS at, s.name AS supplier_name, pu.total_cents AS total_cents,
            (SELECT COUNT(*) FROM purchase_items pi WHERE pi.purchase_id = pu.id) AS lines
       FROM (SELECT id, received_at, supplier_id, total_cents FROM purchases ORDER BY received_at DESC LIMIT ?) pu
       LEFT JOIN suppliers s ON s.id = pu.supplier_id
      ORDER BY pu.received_at DESC`,
    [n],
  );
  const expenses = await db.all<{ at: string; kind: string; description: string; amount_cents: number }>(
    "SELECT at, kind, description, amount_cents FROM expenses ORDER BY at DESC LIMIT ?",
    [n],
  );
  const adjustments = await db.all<{ at: string; name: string; qty: number; reason: string | null }>(
    `SELECT m.at AS at, p.name AS name, m.qty AS qty, m.reason AS reason
       FROM stock_movements m JOIN products p ON p.id = m.product_id
      WHERE m.type = 'ADJUST' ORDER BY m.at DESC LIMIT ?`,
    [n],
  );
  const items: ActivityItem[] = [
    ...sales.map((s) => ({
      at: s.at,
      kind: s.kind,
      label: String(s.q),
      amount_cents: Math.abs(s.total_cents),
      sign: s.kind === "RETURN" ? (-1 as const) : (1 as const),
    })),
    ...deliveries.map((d) => ({
      at: d.at,
      kind: "RECEIVE",
      label: `${d.supplier_name ?? ""}${DOT}${d.lines}`,
      amount_cents: d.total_cents,
      sign: 1 as const,
    })),
    ...expenses.map((e) => ({ at: e.at, kind: e.kind, label: e.description, amount_cents: e.amount_cents, sign: -1 as const })),
    ...adjustments.map((a) => ({
      at: a.at,
      kind: "ADJUST",
      label: `${a.name}${DOT}${a.qty} (${a.reason ?? ""})`,
      amount_cents: 0,
      sign: -1 as const,
    })),
  ];
  return items.sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0)).slice(0, n);
}

export interface MovementRow {
  at: string;
  type: string;
  name: string;
  batch_no: string;
  qty: number;
  reason: string | null;
}

/** The newest 100 stock movements of every product; rows of one time (a sale's lines, a pinned clock) list the later one first. */
export function recentMovements(db: DbAdapter): Promise<MovementRow[]> {
  return db.all<MovementRow>(
    `SELECT m.at, m.type, p.name, b.batch_no, m.qty, m.reason
       FROM stock_movements m
       JOIN products p ON p.id = m.product_id
       JOIN product_batches b ON b.id = m.batch_id
      ORDER BY m.at DESC, m.id DESC LIMIT 100`,
  );
}

/** How many batches still hold stock. */
export async function batchesInStock(db: DbAdapter): Promise<number> {
  const row = await db.get<{ c: number }>("SELECT COUNT(*) AS c FROM product_batches WHERE qty_remaining>0");
  return row?.c ?? 0;
}

/** Batches whose stock differs from the sum of their movements; empty when all agree. */
// Each batch's sum is read from the (batch_id, qty) index as the batch is
// reached, rather than summing every movement into a table first.
export function movementIntegrity(db: DbAdapter): Promise<IntegrityRow[]> {
  return db.all<IntegrityRow>(
    `SELECT b.id AS batch_id, b.qty_remaining AS qty_remaining,
            (SELECT COALESCE(SUM(m.qty),0) FROM stock_movements m WHERE m.batch_id = b.id) AS ledger_qty
       FROM product_batches b
      WHERE b.qty_remaining != ledger_qty`,
  );
}
