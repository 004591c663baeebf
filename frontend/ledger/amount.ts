// The one reader of typed amounts. Cashiers write "2,50" as readily as "2.50",
// and Khmer screens group riel with points ("10.000"), so the marks are read by
// their place, never dropped blindly. A Khmer keyboard's number row types the
// digits ០-៩: they are the same digits. A letter or a minus sign makes the
// whole text unreadable rather than silently changing its value. A riel
// field's text is regrouped the screen's way as it is typed.
import { rielMark } from "./money";

/** A dollar field has cents; a riel field has none. */
export type AmountKind = "usd" | "khr";

/** Why a typed amount does not read. */
export type AmountProblem = "letters" | "negative" | "unclear" | "rielCents";

export type AmountReading = { ok: true; value: number } | { ok: false; problem: AmountProblem | "empty" };

/** The dictionary key that names each problem; the kit shows none of its own. */
export const AMOUNT_PROBLEM_KEY: Readonly<Record<AmountProblem, string>> = {
  letters: "amount_letters",
  negative: "amount_negative",
  unclear: "amount_unclear",
  rielCents: "amount_riel_cents",
};

/** Khmer digits as ASCII ones, the rest as it is: every reader of typed digits goes through this. */
export function latinDigits(text: string): string {
  return text.replace(/[\u17e0-\u17e9]/g, (d) => String(d.charCodeAt(0) - 0x17e0));
}

// Blanks of every kind, including the no-break, thin and zero-width ones Khmer text uses.
const BLANKS = /[\s\u00a0\u2007\u2009\u200a\u200b\u202f]/g;
const CURRENCY = /[$៛]/g;
const MINUS = /[-\u2212\u2012\u2013]/;
const WHOLE_SHAPE = /^\s*(\d+)\s*$/;

const number = (digits: string): AmountReading => {
  const value = Number(digits);
  return Number.isFinite(value) ? { ok: true, value } : { ok: false, problem: "unclear" };
};

/** Digits grouped by one mark in threes after a lead of one to three: "1,234,567". */
const grouped = (text: string, mark: string) => {
  const parts = text.split(mark);
  return /^\d{1,3}$/.test(parts[0]) && parts.slice(1).every((p) => /^\d{3}$/.test(p));
};

function readDollars(bare: string): AmountReading {
  if (/^\d*$/.test(bare)) return bare === "" ? { ok: false, problem: "unclear" } : number(bare);
  const marks = bare.replace(/\d/g, "");
  const last = Math.max(bare.lastIndexOf(","), bare.lastIndexOf("."));
  const head = bare.slice(0, last);
  const tail = bare.slice(last + 1);
  if (marks.length === 1) {
    // One mark: before one or two digits (or none) it is the decimal mark,
    // before exactly three a thousands mark after a lead of 1 to 3 digits.
    if (/^\d{0,2}$/.test(tail) && (head !== "" || tail !== "")) return number(`${head || "0"}.${tail || "0"}`);
    if (/^\d{3}$/.test(tail) && /^[1-9]\d{0,2}$/.test(head)) return number(head + tail);
    return { ok: false, problem: "unclear" };
  }
  const first = marks[0];
  // Several marks, all alike: thousands marks only ("1,234,567").
  if ([...marks].every((m) => m === first)) {
    return grouped(bare, first) && !bare.startsWith("0") ? number(bare.split(first).join("")) : { ok: false, problem: "unclear" };
  }
  // Two kinds: the last mark is the decimal one and appears once; the others group the whole part.
  const decimal = bare[last];
  if (marks.indexOf(decimal) !== marks.length - 1 || !/^\d{1,2}$/.test(tail) || !grouped(head, first) || head.startsWith("0")) {
    return { ok: false, problem: "unclear" };
  }
  return number(`${head.split(first).join("")}.${tail}`);
}

function readRiel(bare: string): AmountReading {
  if (/^\d+$/.test(bare)) return number(bare);
  // Riel has no cents, so a mark can only group thousands; "2,50" or
  // "1,234.50" is a slip to point out, never a number to guess.
  const mark = bare.replace(/\d/g, "")[0];
  return grouped(bare, mark) && !bare.startsWith("0") ? number(bare.split(mark).join("")) : { ok: false, problem: "rielCents" };
}

/** A typed amount read by the rules of its field. */
export function readAmount(text: string, kind: AmountKind): AmountReading {
  const bare = latinDigits(String(text ?? ""))
    .replace(BLANKS, "")
    .replace(CURRENCY, "");
  if (bare === "") return { ok: false, problem: "empty" };
  if (MINUS.test(bare)) return { ok: false, problem: "negative" };
  if (/[^0-9.,]/.test(bare)) return { ok: false, problem: "letters" };
  return kind === "khr" ? readRiel(bare) : readDollars(bare);
}

/** A typed amount: a non-negative number, or NaN when it does not read. */
export function parseAmount(text: string, kind: AmountKind = "usd"): number {
  const r = readAmount(text, kind);
  return r.ok ? r.value : NaN;
}

/** The dictionary key of what is wrong with a typed amount; null when it reads or is empty. */
export function amountProblem(text: string, kind: AmountKind): string | null {
  const r = readAmount(text, kind);
  return r.ok || r.problem === "empty" ? null : AMOUNT_PROBLEM_KEY[r.problem];
}

/** What a whole-number field keeps of typed or pasted text: its digits, Khmer ones as ASCII. */
export function typedDigits(text: string): string {
  return latinDigits(text).replace(/\D/g, "");
}

/**
 * A typed whole number (a quantity): the number, or NaN when the text is no
 * whole number. Digits past 2^53 would no longer be the number typed; they are
 * Infinity, so every ceiling names them far too large rather than not whole.
 */
export function parseWholeNumber(text: string): number {
  const m = WHOLE_SHAPE.exec(latinDigits(String(text ?? "")));
  if (!m) return NaN;
  const value = Number(m[1]);
  return Number.isSafeInteger(value) ? value : Infinity;
}

/** A digit string grouped in threes, done on the text so long numbers keep every digit. */
function groupDigits(digits: string, mark = ","): string {
  if (digits === "") return "";
  return digits.replace(/^0+(?=\d)/, "").replace(/\B(?=(\d{3})+(?!\d))/g, mark);
}

/** Whether `after` is `before`, a figure the field grouped itself, with only digits typed in or taken out at one place. */
function digitEdit(before: string, after: string, mark: string): boolean {
  if (before === "" || before !== groupDigits(before.replace(/\D/g, ""), mark)) return false;
  let head = 0;
  while (head < before.length && head < after.length && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < before.length - head && tail < after.length - head && before.at(-1 - tail) === after.at(-1 - tail)) tail++;
  return /^\d*$/.test(before.slice(head, before.length - tail)) && /^\d*$/.test(after.slice(head, after.length - tail));
}

/**
 * What a riel field shows for a typed text, given what it showed before. A
 * text that reads as riel is regrouped the screen's way, and so is a digit
 * typed into a figure the field grouped itself ("1,234" and a 5 is 12,345).
 * Anything else stays as typed, its marks included, so the field can say
 * what is wrong: "2,50" must never turn into 250 in front of the cashier.
 */
export function rielText(typed: string, lang?: string, before = ""): string {
  const text = latinDigits(typed);
  const mark = rielMark(lang);
  if (readAmount(text, "khr").ok || digitEdit(before, text, mark)) return groupDigits(text.replace(/\D/g, ""), mark);
  return typed;
}
