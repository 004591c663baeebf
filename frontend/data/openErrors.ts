// What the page makes of a failed `db_open`, and the stamp it sends with it.
import { errText } from "./errText";

export type RecoveryReason = "no-key" | "key-unreadable" | "key-mismatch";

/** Opening needs the recovery key; the root shows the recovery screen for it. */
export class RecoveryNeeded extends Error {
  readonly reason: RecoveryReason;
  readonly detail: string;

  constructor(reason: RecoveryReason, detail = "") {
    super(`the recovery key is needed (${reason})`);
    this.name = "RecoveryNeeded";
    this.reason = reason;
    this.detail = detail;
  }
}

// The detail runs to the very end of the text, line ends included.
const RECOVERY_ANSWER = /^RECOVERY_NEEDED: (no-key|key-unreadable|key-mismatch)(?:: ([\s\S]*))?$/;

/** A `RecoveryNeeded` for the backend's recovery answer, else null. */
export function parseOpenError(failure: unknown): RecoveryNeeded | null {
  const m = RECOVERY_ANSWER.exec(errText(failure));
  if (!m) return null;
  return new RecoveryNeeded(m[1] as RecoveryReason, m[2] ?? "");
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as year-month-day-hhmmss: the `stamp` of `db_open`. */
export function localStamp(d: Date = new Date()): string {
  return (
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-` +
    `${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`
  );
}
