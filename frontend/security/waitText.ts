// The one way a waiting time reaches the screen: whole minutes from a minute
// on, else whole seconds, never less than one.
import { translateWith, type Lang } from "../i18n";

/** "2 min" for 90 s, "30 s" for 30 s, "1 s" for 0.2 s (in the given language). */
export function waitText(seconds: number, lang: Lang = "en"): string {
  const s = Math.max(1, Math.ceil(Number.isFinite(seconds) ? seconds : 1));
  return s >= 60 ? translateWith(lang, "wait_min", { n: Math.ceil(s / 60) }) : translateWith(lang, "wait_sec", { n: s });
}

/** The wait until an ISO time (or a time in milliseconds), counted from `now`. */
export function waitUntilText(until: string | number, lang: Lang = "en", now: number = Date.now()): string {
  const end = typeof until === "number" ? until : Date.parse(until);
  return waitText((end - now) / 1000, lang);
}
