// Where dollars and riel meet. Dollars are whole cents, unit costs whole
// milli-cents, riel whole riel; the rate is riel per dollar. Rounding is to
// the nearest whole number with an exact half toward +infinity (Math.round),
// and each formula runs in the order written: at exact halves the double
// arithmetic decides (rielFor(115, 3000) is 3,400, not 3,500).

/** Riel to the nearest 100, the smallest note a drawer holds. */
export const toNoteRiel = (riel: number): number => Math.round(riel / 100) * 100;

/** Riel for a dollar amount, to the nearest 100 riel. */
export function rielFor(cents: number, rate: number): number {
  return toNoteRiel((cents / 100) * rate);
}

/** Cents for a riel amount. */
export function centsForRiel(riel: number, rate: number): number {
  return Math.round((riel / rate) * 100);
}

/**
 * Whole cents for a dollar amount, typed or worked out. The amount is rounded
 * as it is written, not as the double beside it: 1.005 is stored as the double
 * just below it, so 1.005 × 100 falls under the half and would lose a cent
 * that the field, showing "1.01", promised. Shifting the point in the
 * number's own text keeps the written decimal; halves go up as elsewhere here.
 */
export function toCents(dollars: number): number {
  const shifted = Number(`${dollars}e2`);
  // A number written with an exponent ("1e+21") has no such text to shift.
  return Math.round(Number.isFinite(shifted) ? shifted : dollars * 100);
}

/** Cents for an amount in riel or in dollars (the screens name the currency in lower case, the sale's rows in upper). */
export function centsFor(amount: number, currency: "usd" | "khr" | "USD" | "KHR", rate: number): number {
  return currency === "khr" || currency === "KHR" ? centsForRiel(amount, rate) : toCents(amount);
}

/** Whether a riel tender pays a dollar total. */
export function rielCovers(riel: number, cents: number, rate: number): boolean {
  return cents <= 0 || riel >= rielFor(cents, rate);
}

/** Change in cents owed on a riel tender; never negative. */
export function changeFromRiel(riel: number, cents: number, rate: number): number {
  return Math.max(0, centsForRiel(riel - rielFor(cents, rate), rate));
}

/**
 * The most cash a drawer or a tender can plausibly hold: $100,000 or
 * 400,000,000៛. Anything above is a scan or a slip of the hand, never money
 * handed over, and is refused before it is stored.
 */
export const CASH_CEILING = { cents: 10_000_000, khr: 400_000_000 } as const;

/** Whether cents or riel are past the ceiling; the ceiling itself is still money. */
export const centsBeyond = (cents: number): boolean => cents > CASH_CEILING.cents;
export const rielBeyond = (riel: number): boolean => riel > CASH_CEILING.khr;

/** Whether a typed cash amount (dollars, or riel) is past the ceiling. */
export function overCeiling(amount: number, currency: "USD" | "KHR"): boolean {
  return currency === "KHR" ? rielBeyond(amount) : centsBeyond(toCents(amount));
}

/** Refuses whole cents or riel past the ceiling, naming the figure. */
export function checkCeiling(label: string, cents: number | null | undefined, khr?: number | null): void {
  if (centsBeyond(cents ?? 0) || rielBeyond(khr ?? 0)) {
    throw new Error(`${label} is beyond any real amount of cash ($100,000 or 400,000,000 riel)`);
  }
}

/** Refuses a price or a cost in whole cents past the same ceiling: a scan typed as money. */
export function checkPriceCeiling(label: string, cents: number): void {
  if (centsBeyond(cents)) throw new Error(`${label} is beyond any real amount ($100,000)`);
}

/**
 * The most base units one line can move: no pharmacy sells, receives or
 * counts a million tablets of a product at once. More is a scanned code
 * typed into a quantity, and is refused before it is stored.
 */
export const QTY_CEILING = 1_000_000;

export const qtyBeyond = (qty: number): boolean => qty > QTY_CEILING;

/** Refuses a quantity in base units (or a pack's size) past the ceiling, naming it. */
export function checkQtyCeiling(label: string, qty: number): void {
  if (qtyBeyond(qty)) throw new Error(`${label} is beyond any real quantity (1,000,000 units)`);
}

const USD = new Intl.NumberFormat("en-US", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const USD_3 = new Intl.NumberFormat("en-US", { minimumFractionDigits: 3, maximumFractionDigits: 3 });
const RIEL_EN = new Intl.NumberFormat("en-US");
const RIEL_KM = new Intl.NumberFormat("km-KH");

/** What a figure that does not read is shown as. */
export const NO_FIGURE = "\u2014";

/**
 * A stored value can be anything a restored or older file holds: only a
 * finite number is an amount; anything else is shown as NO_FIGURE.
 */
export const isFigure = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n);

// The word joiner keeps a sign on the line of the figure after it: a line
// may otherwise break between "−" and "$".
const SIGN = { minus: "\u2212\u2060", plus: "+\u2060" } as const;
const isZero = (digits: string) => !/[1-9]/.test(digits);

// Past any whole number of cents or riel (an edited file's 1e300) the figure
// is no real amount: its short form ("5.2e+300") keeps it one word a line can hold.
const pastWhole = (n: number) => Math.abs(n) > Number.MAX_SAFE_INTEGER;
const shortForm = (n: number) => n.toExponential(2).replace(/\.?0+e/, "e");

function usdDigits(cents: number): string {
  return pastWhole(cents) ? shortForm(Math.abs(cents) / 100) : USD.format(Math.abs(cents) / 100);
}

/** The mark a screen groups riel with: Khmer screens write 1.000៛, English ones 1,000៛. */
export const rielMark = (lang?: string): string => (lang === "km" ? "." : ",");

function rielDigits(riel: number, lang: string): string {
  if (pastWhole(riel)) return shortForm(riel);
  if (lang !== "km") return RIEL_EN.format(riel);
  // Khmer writes "." between groups and "," before a fraction; some ICU data
  // gives km-KH the English marks, so the marks are set here, not left to it.
  return RIEL_KM.formatToParts(riel)
    .map((p) => (p.type === "group" ? rielMark(lang) : p.type === "decimal" ? "," : p.value))
    .join("");
}

/** $1,234.56; a negative amount as −$0.05 (U+2212); NO_FIGURE for a value that is not a number. */
export function formatUsd(cents: number): string {
  return formatSigned(cents, "usd", { plus: false });
}

/** A dollar amount as a field holds it: "12.50"; empty for a stored value that is not a number, so a person types one. */
export function usdFieldText(cents: number): string {
  return isFigure(cents) ? (cents / 100).toFixed(2) : "";
}

/**
 * A riel amount as a field holds it, grouped the way the screen writes riel
 * ("19.600" in Khmer, "19,600" in English), so what a field is filled with
 * reads like what a person types there; empty for a stored value that is not
 * a number.
 */
export function rielFieldText(riel: number, lang?: string): string {
  return isFigure(riel) ? rielDigits(riel, lang ?? "en") : "";
}

/** A unit cost: whole cents as dollars, else dollars to three decimals. */
export function formatMillicents(mcents: number): string {
  if (!isFigure(mcents)) return NO_FIGURE;
  if (mcents % 1000 === 0 || pastWhole(mcents / 1000)) return formatUsd(mcents / 1000);
  return "$" + USD_3.format(mcents / 100_000);
}

/** Riel with the riel sign after it: 41,000៛ in English, 41.000៛ in Khmer. */
export function formatRiel(riel: number, lang: string = "en"): string {
  return isFigure(riel) ? rielDigits(riel, lang) + "\u17DB" : NO_FIGURE;
}

/**
 * An amount with its sign: "+$1.50", "−$1.50", "−3,800៛". A figure that shows
 * as zero carries no sign ("$0.00", "0៛"): nothing was added or taken. A
 * deduction is passed as a negative amount; `plus: false` leaves a positive
 * amount unsigned. Nothing inside the text lets a line break.
 */
export function formatSigned(amount: number, unit: "usd" | "khr", opts: { lang?: string; plus?: boolean } = {}): string {
  if (!isFigure(amount)) return NO_FIGURE;
  const body = unit === "usd" ? "$" + usdDigits(amount) : rielDigits(Math.abs(amount), opts.lang ?? "en") + "\u17DB";
  if (isZero(body)) return body;
  return (amount < 0 ? SIGN.minus : opts.plus === false ? "" : SIGN.plus) + body;
}

export interface CashAmounts {
  cents: number;
  khr: number;
}

const finite = (n: number | null | undefined): n is number => typeof n === "number" && Number.isFinite(n);

/** A counted drawer as cents and riel (riel to the nearest 100), or null. */
export function toCashAmounts(
  dollars: number | null | undefined,
  riel: number | null | undefined,
  fallback: Partial<CashAmounts> = {},
): CashAmounts | null {
  if (!finite(dollars) && !finite(riel)) return null;
  const cents = finite(dollars) ? toCents(dollars) : fallback.cents;
  const khr = finite(riel) ? toNoteRiel(riel) : fallback.khr;
  if (cents === undefined || khr === undefined) return null;
  return { cents, khr };
}
