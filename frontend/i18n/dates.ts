// Calendar days as the screens show them. Dates are year-month-day
// texts; they are read as UTC midnights so no time zone can move a day.
// A stored value that is not a date (a restored or adopted file can hold
// one) is shown as its own text, or "—" when empty, and never throws.
import type { Lang } from "./index";
import { localDate } from "../data/time";

const DAY_MS = 86_400_000;

/** Year, month and day of a year-month-day text, or null for anything else. */
function ymdParts(ymd: unknown): [number, number, number] | null {
  const m = typeof ymd === "string" ? /^(\d{4})-(\d{2})-(\d{2})(?!\d)/.exec(ymd) : null;
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  // A day the month does not have ("2026-02-30") is not a date either.
  const back = new Date(Date.UTC(y, mo - 1, d));
  return back.getUTCMonth() === mo - 1 && back.getUTCDate() === d ? [y, mo, d] : null;
}

/** How a stored value that is not a date shows: its own text, or "—" when it has none. */
export const notADate = (value: unknown): string => (value == null || String(value).trim() === "" ? "—" : String(value));

function utcMidnight(ymd: string): number {
  const p = ymdParts(ymd);
  return p ? Date.UTC(p[0], p[1] - 1, p[2]) : NaN;
}

/** Whole calendar days from `today` (the local date unless given) to `ymd`; negative when past, NaN when either is not a date. */
export function daysUntil(ymd: string, today: string = localDate()): number {
  return Math.round((utcMidnight(ymd) - utcMidnight(today)) / DAY_MS);
}

export const dateLocale = (lang: Lang): string => (lang === "km" ? "km-KH" : "en-GB");

const formats = new Map<string, Intl.DateTimeFormat>();
function format(lang: Lang, parts: "dm" | "dmy" | "my"): Intl.DateTimeFormat {
  const key = `${lang}:${parts}`;
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(dateLocale(lang), {
      day: parts === "my" ? undefined : "numeric",
      month: "short",
      year: parts === "dm" ? undefined : "numeric",
      timeZone: "UTC",
    });
    formats.set(key, f);
  }
  return f;
}

// The Khmer month names as the km locale writes them (short and long are the
// same). A browser without Khmer locale data would fall back to US English.
const KM_MONTHS = ["មករា", "កុម្ភៈ", "មីនា", "មេសា", "ឧសភា", "មិថុនា", "កក្កដា", "សីហា", "កញ្ញា", "តុលា", "វិច្ឆិកា", "ធ្នូ"];
let khmerData: boolean | undefined;
function needsKhmerNames(lang: Lang): boolean {
  if (lang !== "km") return false;
  khmerData ??= Intl.DateTimeFormat.supportedLocalesOf(["km-KH"]).length > 0;
  return !khmerData;
}
/** "12 Mar", or "12 Mar 2027" when `withYear`. */
export function dayMonth(ymd: string, lang: Lang, withYear = false): string {
  const p = ymdParts(ymd);
  if (!p) return notADate(ymd);
  if (needsKhmerNames(lang)) {
    const [y, m, d] = p;
    return withYear ? `${d} ${KM_MONTHS[m - 1]} ${y}` : `${d} ${KM_MONTHS[m - 1]}`;
  }
  return format(lang, withYear ? "dmy" : "dm").format(utcMidnight(ymd));
}

/** "Mar 2027". */
export function monthYear(ymd: string, lang: Lang): string {
  const p = ymdParts(ymd);
  if (!p) return notADate(ymd);
  if (needsKhmerNames(lang)) return `${KM_MONTHS[p[1] - 1]} ${p[0]}`;
  return format(lang, "my").format(utcMidnight(ymd));
}

/** A stored time as a Date, or null when it is not one. */
function timeOf(iso: unknown): Date | null {
  const when = typeof iso === "string" ? new Date(iso) : null;
  return when && !Number.isNaN(when.getTime()) ? when : null;
}

/** The local calendar date a stored UTC time falls on; a value that is not a time comes back as it stands. */
export const localDayOf = (iso: string): string => {
  const when = timeOf(iso);
  return when ? localDate(when) : iso;
};

/** A stored time's local day, short month and time: "14 Dec, 13:22"; in Khmer "14 ធ្នូ, 01:22 PM". */
export function dayTime(iso: string, lang: Lang): string {
  const when = timeOf(iso);
  if (!when) return notADate(iso);
  if (needsKhmerNames(lang)) {
    const time = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", hour12: true }).format(when);
    return `${dayMonth(localDayOf(iso), lang)}, ${time}`;
  }
  return new Intl.DateTimeFormat(dateLocale(lang), { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" }).format(when);
}
