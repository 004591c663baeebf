// Stored times are UTC text; the shop's day is the local calendar day.

const two = (n: number) => String(n).padStart(2, "0");

/** Now as ISO-8601 UTC with milliseconds, 24 characters: every stored time. */
export function nowIso(): string {
  return new Date().toISOString();
}

/** The local calendar date of `d` (now when not given) as year-month-day. */
export function localDate(d: Date = new Date()): string {
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

/** The local date `days` calendar days after `from`, a moment or a local date (before when negative). */
export function localDateAfter(days: number, from: Date | string = new Date()): string {
  // Built from the calendar parts at noon, so the time of day and a
  // daylight-saving shift cannot move the result to another day.
  const [y, m, d] = typeof from === "string" ? from.split("-").map(Number) : [from.getFullYear(), from.getMonth() + 1, from.getDate()];
  return localDate(new Date(y, m - 1, d + days, 12));
}

/** SQL giving the local day of an ISO UTC column, at today's offset. */
export function localDayExpr(column: string): string {
  const minutesEast = -new Date().getTimezoneOffset();
  return `date(${column}, '${minutesEast} minutes')`;
}
