// The cash drawer's figures: which session is open, the last closed ones,
// which stored times belong to a session, what it should hold in dollars and
// in riel, and the per-person money the owner reviews at closing. Like every
// read query of the page, each takes the adapter, reads afresh and never
// writes; sums over no rows answer 0, never null.
import type { DbAdapter, SqlParam } from "../data/adapter";
import { rielFor } from "./money";
import { fromLocalDay } from "./reports";
import { sealCode } from "./sealCode";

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
 * Which stored times belong to a session, both ends included: a drawer takes
 * the times from its key to its closing; a day the times from the start of
 * its local date to its closing, as every date here is the local one. While a
 * session is open (or has no row) its end is the end of time: a day left open
 * past midnight goes on taking the sales rung into it until it is closed. A
 * closed day ends at its closing like a drawer, or a drawer opened later the
 * same date would add its sales to a day already counted.
 */
export async function drawerWindow(db: DbAdapter, key: string): Promise<DrawerWindow> {
  const row = await db.get<{ closed_at: string | null }>("SELECT closed_at FROM cash_sessions WHERE day = ?", [key]);
  const end = row?.closed_at ?? OPEN_END;
  if (isSpanKey(key)) return { sql: (column) => `(${column} >= ? AND ${column} <= ?)`, params: [key, end] };
  // A key that is no date names no local day: only a time written with that very prefix could match it.
  if (!DATE_KEY.test(key)) return { sql: (column) => `(substr(${column},1,10) = ? AND ${column} <= ?)`, params: [key, end] };
  // The local day's bounds are the same whatever the column is called.
  const { params } = fromLocalDay("", key);
  return { sql: (column) => `(${fromLocalDay(column, key).sql} AND ${column} <= ?)`, params: [...params, end] };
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
