// The payment dialog's arithmetic, apart from the screen so that its rules can
// be checked against the sale's own. Every figure comes from the money module
// except the split row's riel prefill, which rounds up to the next 100 riel.
import { centsFor, changeFromRiel, overCeiling, rielCovers, rielFieldText, rielFor, usdFieldText } from "../ledger/money";
import type { Currency, PaymentLeg, PaymentMethod } from "../ledger/sales";
import { amountProblem, parseAmount } from "../ledger/amount";

export const METHODS: readonly PaymentMethod[] = ["cashUSD", "cashKHR", "aba", "wing"];
export const METHOD_KEY: Readonly<Record<string, string>> = { cashUSD: "cash_usd", cashKHR: "cash_khr", aba: "aba", wing: "wing" };

export const isCash = (m: string) => m === "cashUSD" || m === "cashKHR";
export const currencyOf = (m: PaymentMethod): Currency => (m === "cashKHR" ? "KHR" : "USD");
/** A transfer reference names at least its last 4 characters. */
export const referenceOk = (r: string) => r.trim().length >= 4;

export interface TypedTender {
  /** The typed number in the method's own currency, handed on as typed; 0 when it does not read. */
  typed: number;
  /** What the figures count: the typed number, or 0 while it is refused. */
  counted: number;
  /**
   * What stops it from being taken, as a dictionary key: a text that does not
   * read, an amount past any real cash (a scan), a riel leg under one note.
   */
  issue: string | null;
}

/** A typed amount; a refused one pays nothing, so it shows no change and reaches no customer display. */
export function readTender(method: PaymentMethod, text: string, splitLeg: boolean): TypedTender {
  const kind = method === "cashKHR" ? "khr" : "usd";
  const unread = amountProblem(text, kind);
  const n = parseAmount(text, kind);
  const typed = Number.isFinite(n) ? n : 0;
  let issue = unread;
  if (!issue && overCeiling(typed, currencyOf(method))) issue = "amount_too_big";
  if (!issue && splitLeg && method === "cashKHR" && typed > 0 && typed < 100) issue = "riel_leg_min";
  return { typed, counted: issue ? 0 : typed, issue };
}

export type PaymentChoice =
  | { method: PaymentMethod; tendered: { amount: number; currency: Currency } | null; reference: string | null }
  | { payments: PaymentLeg[] };

export interface PaymentFigures {
  canComplete: boolean;
  /** Shown in the change box: the change, or what is still owed. */
  shownCents: number;
  short: boolean;
  tenderedCents: number | null;
  changeCents: number | null;
  choice: PaymentChoice;
  /** Per amount field (one, or one per split row): what is wrong with it, as a dictionary key. */
  issues: (string | null)[];
}

/** One method: a cash tender (may be empty) or a transfer reference. */
export function oneMethod(method: PaymentMethod, tenderedText: string, referenceText: string, totalCents: number, rate: number): PaymentFigures {
  if (!isCash(method)) {
    return {
      canComplete: referenceOk(referenceText),
      shownCents: 0,
      short: false,
      tenderedCents: null,
      changeCents: null,
      choice: { method, tendered: null, reference: referenceText.trim() },
      issues: [null],
    };
  }
  const { typed, counted: r, issue } = readTender(method, tenderedText, false);
  const e = centsFor(r, currencyOf(method), rate);
  const enough = method === "cashKHR" ? r > 0 && rielCovers(r, totalCents, rate) : e >= totalCents;
  const s = method === "cashKHR" && enough ? changeFromRiel(r, totalCents, rate) : e - totalCents;
  const given = tenderedText !== "";
  const taken = given && issue === null;
  return {
    canComplete: enough && issue === null,
    shownCents: Math.abs(s),
    short: !enough,
    tenderedCents: taken ? e : null,
    changeCents: taken && s >= 0 ? s : null,
    choice: { method, tendered: given ? { amount: typed, currency: currencyOf(method) } : null, reference: null },
    issues: [issue],
  };
}

/** The quick amounts of a cash method, repeats dropped (the first kept). */
export function quickAmounts(method: PaymentMethod, totalCents: number, rate: number): number[] {
  const list =
    method === "cashKHR"
      ? ((t) => [t, Math.ceil(t / 5_000) * 5_000, Math.ceil(t / 10_000) * 10_000, Math.ceil(t / 20_000) * 20_000])(rielFor(totalCents, rate))
      : [totalCents / 100, Math.ceil(totalCents / 100), Math.ceil(totalCents / 500) * 5, Math.ceil(totalCents / 1_000) * 10];
  return list.filter((a, i) => list.indexOf(a) === i);
}

export interface SplitRow {
  method: PaymentMethod;
  amount: string;
  reference: string;
}

export interface SplitFigures extends PaymentFigures {
  remainingCents: number;
  /** Change would be owed with no cash row to give it from. */
  needsCash: boolean;
}

export function splitPayment(rows: readonly SplitRow[], totalCents: number, rate: number): SplitFigures {
  const read = rows.map((r) => readTender(r.method, r.amount, true));
  const issues = read.map((r) => r.issue);
  const amounts = read.map((r) => r.counted);
  const cents = rows.map((r, i) => centsFor(amounts[i], currencyOf(r.method), rate));
  const paid = cents.reduce((s, c) => s + c, 0);
  const remaining = totalCents - paid;
  const over = paid - totalCents;
  let lastCash = -1;
  rows.forEach((r, i) => isCash(r.method) && (lastCash = i));
  const anyRiel = rows.some((r, i) => r.method === "cashKHR" && cents[i] > 0);
  let short: boolean;
  if (anyRiel) {
    const riel = rows.reduce((s, r, i) => s + (r.method === "cashKHR" ? amounts[i] : 0), 0);
    const others = rows.reduce((s, r, i) => s + (r.method === "cashKHR" ? 0 : cents[i]), 0);
    short = !rielCovers(riel, totalCents - others, rate);
  } else {
    short = remaining > 0;
  }
  const changeOk = over <= 0 || (lastCash >= 0 && cents[lastCash] > over);
  const refsOk = rows.every((r, i) => isCash(r.method) || cents[i] <= 0 || referenceOk(r.reference));
  const payments: PaymentLeg[] = [];
  rows.forEach((r, i) => {
    const typed = read[i].typed;
    if (!(typed > 0)) return;
    payments.push({ method: r.method, amount: typed, currency: currencyOf(r.method), reference: isCash(r.method) ? null : r.reference.trim() });
  });
  return {
    // A split with nothing above 0 names no payment at all: the sale would refuse it.
    canComplete: !short && changeOk && refsOk && payments.length > 0 && issues.every((i) => i === null),
    shownCents: short ? remaining : Math.max(0, over),
    short,
    remainingCents: remaining,
    needsCash: over > 0 && lastCash < 0,
    tenderedCents: paid > 0 ? paid : null,
    changeCents: over > 0 ? over : null,
    choice: { payments },
    issues,
  };
}

/** The row Add payment appends: riel after a dollar row, prefilled with what remains, riel grouped the screen's way. */
export function nextRow(rows: readonly SplitRow[], totalCents: number, rate: number, lang: string): SplitRow {
  const method: PaymentMethod = rows.some((r) => r.method === "cashUSD") ? "cashKHR" : "cashUSD";
  const remaining = splitPayment(rows, totalCents, rate).remainingCents;
  let amount = "";
  if (remaining > 0) amount = method === "cashKHR" ? rielFieldText(Math.ceil((remaining * rate) / 10_000) * 100, lang) : usdFieldText(remaining);
  return { method, amount, reference: "" };
}
