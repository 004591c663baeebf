// Calendar days as the screens show them. Dates are year-month-day
// texts; they are read as UTC midnights so no time zone can move a day.
import type { Lang } from "./index";
import { localDate } from "../data/time";

const DAY_MS = 86_400_000;

function utcMidnight(ymd: string): number {
  const [y, m, d] = ymd.split("-").map(Number);
  return Date.UTC(y, m - 1, d);
}

/** Whole calendar days from `today` (the local date unless given) to `ymd`; negative when past. */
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
const ymdParts = (ymd: string) => ymd.split("-").map(Number);

/** "12 Mar", or "12 Mar 2027" when `withYear`. */
export function dayMonth(ymd: string, lang: Lang, withYear = false): string {
  if (needsKhmerNames(lang)) {
    const [y, m, d] = ymdParts(ymd);
    return withYear ? `${d} ${KM_MONTHS[m - 1]} ${y}` : `${d} ${KM_MONTHS[m - 1]}`;
  }
  return format(lang, withYear ? "dmy" : "dm").format(utcMidnight(ymd));
}

/** "Mar 2027". */
export function monthYear(ymd: string, lang: Lang): string {
  if (needsKhmerNames(lang)) {
    const [y, m] = ymdParts(ymd);
    return `${KM_MONTHS[m - 1]} ${y}`;
  }
  return format(lang, "my").format(utcMidnight(ymd));
}

/** The local calendar date a stored UTC time falls on. */
export const localDayOf = (iso: string): string => localDate(new Date(iso));

/** A stored time's local day, short month and time: "14 Dec, 13:22"; in Khmer "14 ធ្នូ, 01:22 PM". */
export function dayTime(iso: string, lang: Lang): string {
  const when = new Date(iso);
  if (needsKhmerNames(lang)) {
    const time = new Intl.DateTimeFormat("en-US", { hour: "2-digit", minute: "2-digit", hour12: true }).format(when);
    return `${dayMonth(localDayOf(iso), lang)}, ${time}`;
  }
  return new Intl.DateTimeFormat(dateLocale(lang), { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" }).format(when);
}
