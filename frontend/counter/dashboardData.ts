// The owner's overview and reports as data: the reads in their order, the
// action cards, the drawer keys and the chart's scale. No React here, so the
// benchmarks call the very loading the screen does.
import type { DbAdapter } from "../data/adapter";
import { localDate, localDateAfter } from "../data/time";
import type { ViewFocus } from "../shell/appContext";
import { formatRiel, formatSigned, formatUsd } from "../ledger/money";
import type { Lang } from "../i18n";
import { dayMonth, localDayOf } from "../i18n/dates";
import { listProductsNoPictures } from "../ledger/catalogue";
import { countKey, qtyText } from "../ledger/units";
import { closedDrawers, drawerFor, isSpanKey, openDrawerSession, type DrawerFigures } from "../ledger/drawer";
import {
  expiredBatches,
  expiringBatches,
  heldReturnCount,
  inventoryValueCents,
  lowStock,
  sellableStockMap,
  velocityMap,
  type BatchWithProduct,
} from "../ledger/stock";
import {
  batchesInStock,
  fastSellers,
  monthsOfYear,
  movementIntegrity,
  OPEN_TO,
  paymentMix,
  periodSummary,
  recentActivity,
  salesByDay,
  salesByMonth,
  slowMovers,
  topProfit,
  type ActivityItem,
  type DayRow,
  type FastSellerRow,
  type MonthRow,
  type PaymentMixRow,
  type PeriodSummary,
  type SlowMoverRow,
  type TopProfitRow,
} from "../ledger/reports";

export type Tone = "bad" | "warn" | "info" | "good";

/** One action card; `bold`/`line` are dictionary keys with their values, worded by the screen. */
export interface ActionCard {
  tone: Tone;
  bold: Words;
  /** Figures set under the bold line, each on a line of its own, never clamped or broken. */
  figures?: string[];
  line: Words | null;
  view: string;
  focus?: ViewFocus;
}

/** Words of a card: a dictionary key with values, an item count, or a plain text. */
export type Words =
  | { key: string; vars?: Record<string, string | number> }
  | { items: number }
  | { count: number; key: string }
  | { text: string };

export interface RunsOut {
  productId: number;
  name: string;
  days: number;
  /** Sellable stock over the monthly rate: the order of urgency. */
  ratio: number;
}

export interface OverviewFigures {
  expired: number;
  expiring: number;
  low: number;
  slow: number;
  runsOut: RunsOut[];
  days: DayRow[];
  current: DrawerFigures;
  previous: DrawerFigures;
  /** The local day the previous drawer belongs to: the day it was closed, else the day it was opened. */
  previousDay: string;
  held: number;
  inventoryCents: number;
  batchCount: number;
  top: TopProfitRow[];
  activity: ActivityItem[];
}

export interface DrawerKeys {
  current: string;
  previous: string;
}

/** Which drawers the overview compares: the open one (else the last closed, else today) and the one before. */
export function drawerKeys(
  open: { key: string } | null,
  closed: readonly { key: string }[],
  today: string = localDate(),
  yesterday: string = localDateAfter(-1),
): DrawerKeys {
  return {
    current: open?.key ?? closed[0]?.key ?? today,
    previous: (open ? closed[0]?.key : closed[1]?.key) ?? yesterday,
  };
}

/**
 * Products whose sellable stock lasts ten days or less at the 30-day rate,
 * the most urgent first. The rate is whole units a month, as the stock
 * screens count days left.
 */
export function runsOutCandidates(
  products: readonly { id: number; name: string; active: number }[],
  perDay: ReadonlyMap<number, number>,
  sellable: ReadonlyMap<number, number>,
): RunsOut[] {
  const out: RunsOut[] = [];
  for (const p of products) {
    if (!p.active) continue;
    const monthly = Math.round((perDay.get(p.id) ?? 0) * 30);
    const s = sellable.get(p.id) ?? 0;
    if (monthly <= 0 || s <= 0 || s * 30 > 10 * monthly) continue;
    out.push({ productId: p.id, name: p.name, days: Math.floor((s * 30) / monthly), ratio: s / monthly });
  }
  return out.sort((a, b) => a.ratio - b.ratio);
}

/** The figures of the overview, every read but the movement check, in the overview's order. */
export async function loadOverview(db: DbAdapter): Promise<OverviewFigures> {
  const expired = await expiredBatches(db);
  const expiring = await expiringBatches(db, 90);
  const low = await lowStock(db);
  const slow = await slowMovers(db, 180);
  const days = await salesByDay(db, 14);
  const products = await listProductsNoPictures(db);
  const perDay = await velocityMap(db, 30);
  const sellable = await sellableStockMap(db);
  const open = await openDrawerSession(db);
  const closed = await closedDrawers(db, 2);
  const keys = drawerKeys(open, closed);
  const current = await drawerFor(db, keys.current);
  const previous = await drawerFor(db, keys.previous);
  // The drawer's own day is the day it was opened: yesterday's drawer counted this morning is still yesterday's.
  const previousDay = isSpanKey(keys.previous) ? localDayOf(keys.previous) : keys.previous;
  const held = await heldReturnCount(db);
  const inventoryCents = await inventoryValueCents(db);
  const batchCount = await batchesInStock(db);
  const top = await topProfit(db, 30, 5);
  const activity = await recentActivity(db, 8);
  return {
    expired: expired.length,
    expiring: expiring.length,
    low: low.length,
    slow: slow.length,
    runsOut: runsOutCandidates(products, perDay, sellable),
    days,
    current,
    previous,
    previousDay,
    held,
    inventoryCents,
    batchCount,
    top,
    activity,
  };
}

/** The check of batches against their movements: the number of batches that disagree. */
export async function loadIntegrity(db: DbAdapter): Promise<number> {
  return (await movementIntegrity(db)).length;
}

/**
 * The action cards in their fixed order. `integrity` is the number of batches
 * the movement check found, null while it has not answered: the all-clear
 * card waits for it.
 */
export function actionCards(
  f: OverviewFigures,
  integrity: number | null,
  lang: Lang = "en",
  today: string = localDate(),
  yesterday: string = localDateAfter(-1),
): ActionCard[] {
  const cards: ActionCard[] = [];
  if (integrity) cards.push({ tone: "bad", bold: { items: integrity }, line: { key: "integrity_issue" }, view: "inventory" });
  if (f.expired) cards.push({ tone: "bad", bold: { count: f.expired, key: "expired" }, line: { key: "expiry_risk" }, view: "alerts" });
  if (f.expiring) cards.push({ tone: "warn", bold: { items: f.expiring }, line: { key: "expiring_soon" }, view: "alerts" });
  if (f.low) cards.push({ tone: "warn", bold: { items: f.low }, line: { key: "below_reorder" }, view: "alerts" });
  for (const r of f.runsOut.slice(0, 2)) {
    cards.push({
      tone: "bad",
      bold: { text: r.name },
      line: { key: countKey("runs_out", r.days), vars: { d: qtyText(r.days) } },
      view: "inventory",
      focus: { productId: r.productId, action: "batches" },
    });
  }
  if (f.slow) cards.push({ tone: "info", bold: { items: f.slow }, line: { key: "no_sale_180_short" }, view: "alerts" });
  // Either currency off is worth a card; both are named when both are off,
  // each figure on its own line under the short title, where no clamp cuts it.
  const usd = f.previous.diffCents ?? 0;
  const khr = f.previous.diffKhr ?? 0;
  if (usd !== 0 || khr !== 0) {
    const figures = [usd !== 0 && formatSigned(usd, "usd"), khr !== 0 && formatSigned(khr, "khr", { lang })].filter((p): p is string => p !== false);
    const day = f.previousDay;
    const line: Words = day === today ? { key: "today" } : day === yesterday ? { key: "yesterday" } : { text: dayMonth(day, lang, day.slice(0, 4) !== today.slice(0, 4)) };
    cards.push({ tone: "bad", bold: { key: "cash_gap" }, figures, line, view: "cash" });
  }
  if (f.held > 0) cards.push({ tone: "warn", bold: { key: countKey("held_action", f.held), vars: { n: qtyText(f.held) } }, line: { key: "inventory" }, view: "inventory" });
  if (cards.length === 0 && integrity === 0) {
    cards.push({ tone: "good", bold: { key: "all_good" }, line: null, view: "dashboard" });
  }
  return cards;
}


// ---------- the bar charts ----------

export const CHART = { w: 560, h: 190, left: 44, right: 8, bottom: 22, top: 10 } as const;
export const BASELINE = CHART.h - CHART.bottom;

export interface Bar {
  x: number;
  y: number;
  w: number;
  h: number;
  /** The bar's whole slot, the plot's height: where the pointer finds the bar's day. */
  slot: { x: number; w: number };
}

/** The scale's top in cents: 1.15 × the largest value, the largest taken as at least one cent. */
export function scaleTop(values: readonly number[]): number {
  return 1.15 * Math.max(1, ...values);
}

/** Where a value sits on the plot's height. */
export function yFor(cents: number, top: number): number {
  return BASELINE - (cents / top) * (BASELINE - CHART.top);
}

/** One bar per value, each in its slot: 18 % in, 64 % wide, at least 2 high. */
export function bars(values: readonly number[], left: number = CHART.left): Bar[] {
  const top = scaleTop(values);
  const slot = (CHART.w - left - CHART.right) / values.length;
  return values.map((v, i) => {
    const h = Math.max(2, BASELINE - yFor(v, top));
    return { x: left + i * slot + 0.18 * slot, y: BASELINE - h, w: 0.64 * slot, h, slot: { x: left + i * slot, w: slot } };
  });
}

// A monospace figure at the Khmer screens' 13 px is under 8 units wide; 6 more is the gap to the plot.
const AXIS_CHAR = 8;
export const AXIS_GAP = 6;

/** Where the plot starts: far enough in for the longest axis label to stand whole. */
export function plotLeft(labels: readonly string[]): number {
  return Math.max(CHART.left, AXIS_GAP + 2 + AXIS_CHAR * Math.max(0, ...labels.map((l) => l.length)));
}

// Whole-cent steps for a scale whose usual step would split a cent.
const CENT_STEPS = [50, 25, 20, 10, 5, 2, 1];

/**
 * Gridlines for a largest value in cents: their values in cents and labels
 * ("$0.05", "$2.50", "$1,000"). No line stands at a fraction of a cent: a day
 * with no sales has the one line $0, a day of a few cents lines a cent or two apart.
 */
export function gridlines(maxCents: number): { cents: number; label: string }[] {
  if (!(maxCents > 0)) return [{ cents: 0, label: "$0" }];
  const top = Math.max(1, maxCents);
  const m = top / 100;
  let k = 10 ** Math.floor(Math.log10(m));
  if (k * 10 <= m) k *= 10;
  if (k > m) k /= 10;
  const nice = [5, 2.5, 2, 1].map((f) => (f * k) / 2).find((s) => m / s >= 2 - 1e-9) ?? k / 2;
  const niceCents = Number((nice * 100).toPrecision(12));
  const step = Number.isInteger(niceCents) ? niceCents : (CENT_STEPS.find((c) => top / c >= 2) ?? 1);
  const out: { cents: number; label: string }[] = [];
  for (let cents = step; cents <= top * (1 + 1e-9); cents += step) out.push({ cents, label: formatUsd(cents).replace(/\.00$/, "") });
  return out;
}

/** A bar's width in percent of the largest: at least 4 %. */
export function barPercent(amount: number, largest: number): number {
  return Math.max(4, (amount / Math.max(1, largest)) * 100);
}

// ---------- reports ----------

export type Period = "month" | "year" | "all" | { year: string };

/** A period as local dates [start, end). */
export function periodRange(p: Period, today: string = localDate()): { start: string; end: string } {
  if (p === "month") return { start: `${today.slice(0, 8)}01`, end: OPEN_TO };
  if (p === "year") return { start: `${today.slice(0, 4)}-01-01`, end: OPEN_TO };
  if (p === "all") return { start: "0000-01-01", end: OPEN_TO };
  return { start: `${p.year}-01-01`, end: `${String(Number(p.year) + 1).padStart(4, "0")}-01-01` };
}

export interface ReportFigures {
  sum: PeriodSummary;
  mix: PaymentMixRow[];
  months: MonthRow[];
  fast: FastSellerRow[];
  slow: SlowMoverRow[];
  risk: BatchWithProduct[];
}

/** The reports of one period, in the tab's order. */
export async function loadReport(db: DbAdapter, p: Period, today: string = localDate()): Promise<ReportFigures> {
  const { start, end } = periodRange(p, today);
  // Sent together: the backend runs them in turn while the page takes in each answer.
  const [sum, mix, months, fast, slow, expired, expiring] = await Promise.all([
    periodSummary(db, start, end),
    paymentMix(db, start, end),
    typeof p === "object"
      ? monthsOfYear(db, p.year)
      : p === "year"
        ? monthsOfYear(db, today.slice(0, 4))
        : salesByMonth(db, 12),
    fastSellers(db, 30, 8, { from: start, to: end }),
    slowMovers(db, 180),
    expiredBatches(db),
    expiringBatches(db, 120),
  ]);
  return { sum, mix, months, fast, slow, risk: [...expired, ...expiring] };
}

/** A batch's remaining stock at cost, in whole cents. */
export function batchValueCents(b: { qty_remaining: number; unit_cost_mcents: number | null; unit_cost_cents: number }): number {
  return Math.round((b.qty_remaining * (b.unit_cost_mcents ?? b.unit_cost_cents * 1000)) / 1000);
}

// ---------- alerts ----------

export interface ReorderAdvice {
  perDay: number;
  daysLeft: number | null;
  order: number;
  urgent: boolean;
}

/** What to order of a product below its reorder point: three weeks of sales minus stock, at least the gap and one. */
export function reorderAdvice(
  p: { sellable: number; reorder_point: number },
  perDay: number,
  daysLeft: number | null,
): ReorderAdvice {
  const order = Math.max(p.reorder_point - p.sellable, Math.ceil(Number((perDay * 21 - p.sellable).toFixed(9))), 1);
  return { perDay, daysLeft, order, urgent: daysLeft !== null && daysLeft <= 7 };
}
