// The one place the page writes a date or a time for people to read. Calendar
// days are year-month-day texts, read as UTC midnights so no time zone can
// move a day; stored moments are ISO UTC texts shown on the local clock.
// Month names are written here for both languages: a browser without Khmer
// locale data (Debian's chromium) would fall back to English, and one with it
// writes "AM"/"PM" in Latin letters, so the clock is 24-hour in both.
// A value that is not a date comes back as its own text ("—" when empty),
// never as an exception or "Invalid Date".
import { translateWith, type Lang } from "./index";
import { localDate } from "../data/time";

const DAY_MS = 86_400_000;
const DASH = "—";

const MONTHS: Record<Lang, readonly string[]> = {
  en: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
  // Short and long are the same in Khmer.
  km: ["មករា", "កុម្ភៈ", "មីនា", "មេសា", "ឧសភា", "មិថុនា", "កក្កដា", "សីហា", "កញ្ញា", "តុលា", "វិច្ឆិកា", "ធ្នូ"],
};

type Ymd = [y: number, m: number, d: number];

function ymdOf(text: unknown): Ymd | null {
  const m = typeof text === "string" ? /^(\d{4})-(\d{2})-(\d{2})(?!\d)/.exec(text) : null;
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  // A day the month does not have ("2026-02-30") is not a date either.
  const back = new Date(Date.UTC(y, mo - 1, d));
  return back.getUTCMonth() === mo - 1 && back.getUTCDate() === d ? [y, mo, d] : null;
}

function momentOf(at: string | Date): Date | null {
  // Only a Date or a stored time text: a number would read as milliseconds.
  const d = at instanceof Date ? at : typeof at === "string" ? new Date(at) : null;
  if (!d) return null;
  return Number.isNaN(d.getTime()) ? null : d;
}

/** A stored value shown as it stands: "—" when it is empty. */
export const asText = (v: unknown): string => (v === null || v === undefined || String(v).trim() === "" ? DASH : String(v));
const two = (n: number) => String(n).padStart(2, "0");
const month = (lang: Lang, m: number) => (MONTHS[lang] ?? MONTHS.en)[m - 1];

function utcMidnight(ymd: string): number {
  const p = ymdOf(ymd);
  return p ? Date.UTC(p[0], p[1] - 1, p[2]) : NaN;
}

/** Whole calendar days from `today` (the local date unless given) to `ymd`; negative when past. */
export function daysUntil(ymd: string, today: string = localDate()): number {
  return Math.round((utcMidnight(ymd) - utcMidnight(today)) / DAY_MS);
}

/** "12 Mar", or "12 Mar 2027" when `withYear`; in Khmer "12 មីនា 2027". */
export function dayMonth(ymd: string, lang: Lang, withYear = false): string {
  const p = ymdOf(ymd);
  if (!p) return asText(ymd);
  const [y, m, d] = p;
  return withYear ? `${d} ${month(lang, m)} ${y}` : `${d} ${month(lang, m)}`;
}

/** An expiry's day and the days left, apart ("12 Mar", "9d"; in Khmer "12 មីនា", "9 ថ្ងៃ"): a narrow column may set them on two lines. */
export function dayMonthLeftParts(ymd: string, lang: Lang, daysLeft: number, withYear = false): [string, string] {
  return [dayMonth(ymd, lang, withYear), translateWith(lang, "days_short", { n: daysLeft })];
}

/** "Mar 2027". */
export function monthYear(ymd: string, lang: Lang): string {
  const p = ymdOf(ymd);
  return p ? `${month(lang, p[1])} ${p[0]}` : asText(ymd);
}

/** The local calendar date a stored UTC time falls on. */
export const localDayOf = (iso: string): string => {
  const d = momentOf(iso);
  return d ? localDate(d) : asText(iso);
};

/** A moment's local 24-hour time: "13:22". */
export function clockTime(at: string | Date): string {
  const d = momentOf(at);
  return d ? `${two(d.getHours())}:${two(d.getMinutes())}` : asText(at);
}

/** A moment's local day, short month (and year) and time: "14 Dec, 13:22"; in Khmer "14 ធ្នូ, 13:22". */
export function dayTime(at: string | Date, lang: Lang, withYear = false): string {
  const d = momentOf(at);
  return d ? `${dayMonth(localDate(d), lang, withYear)}, ${clockTime(d)}` : asText(at);
}

/** A local date as the top bar shows today: "14 Dec 2026". */
export const todayText = (lang: Lang, today: string): string => dayMonth(today, lang, true);
