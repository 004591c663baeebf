// The fixed words that explain a stock change. The code is what is stored
// (with an optional note), and each code is also a dictionary key.
import { localDateAfter } from "../data/time";

export const adjustmentReasons = ["r_count", "r_damaged", "r_expired", "r_lost", "r_other"] as const;

/** The stored reason: the code, or the code, ": " and the trimmed note. */
export function reasonWithNote(code: string, note = ""): string {
  const t = (note ?? "").trim();
  return t === "" ? code : `${code}: ${t}`;
}

// A code counts only as a whole word: not next to a letter, digit or underscore.
const CODE_WORD = new RegExp(`(?<![\\p{L}\\p{N}_])(?:${adjustmentReasons.join("|")})(?![\\p{L}\\p{N}_])`, "gu");

/** The text with every reason code in it replaced by `t(code)`; notes stay as typed. */
export function translateReasonCodes(t: (key: string) => string, text: string | null | undefined): string {
  return (text ?? "").replace(CODE_WORD, (code) => t(code));
}

// A count's adjustment reason: "count #12: " and its reason, or "count #12: count" when none was given.
const COUNT_HEAD = /(?<![\p{L}\p{N}_])count #(\d+)(?:: count(?![\p{L}\p{N}_]))?/gu;

/**
 * A text holding stored movement reasons (a reason itself, or a line that
 * quotes one) in the screen's words: each count's "count #12" is worded in
 * the screen's language, then the reason codes.
 */
export function reasonText(
  t: (key: string) => string,
  tf: (key: string, values: Record<string, string>) => string,
  text: string | null | undefined,
): string {
  const headed = (text ?? "").replace(COUNT_HEAD, (_, id: string) => tf("ad_stock_count", { id }));
  return translateReasonCodes(t, headed);
}

/** The local calendar date `n` days from today (before today when negative). */
export function localDateFromToday(n = 0): string {
  return localDateAfter(n);
}
