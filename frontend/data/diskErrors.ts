// A failure that comes from the disk, not from what the person did: the
// engine's (or the system's) English for a full, read-only or failing disk,
// recognised so that a screen can say it in the person's language instead.
import { errText } from "./errText";

/** Dictionary keys of the disk sentences; the dictionary holds each in both languages. */
export type DiskErrorKey = "disk_full" | "disk_read_only" | "disk_failed";

// The engine's texts first, then the system's for the same trouble (a backup
// file written by the backend fails with these).
const DISK_TEXTS: readonly (readonly [DiskErrorKey, RegExp])[] = [
  ["disk_full", /database or disk is full|no space left on device/i],
  ["disk_read_only", /attempt to write a readonly database|read-only file system/i],
  ["disk_failed", /disk I\/O error|input\/output error/i],
];

/** The key of the disk sentence for `failure`, or null when the disk is not the cause. */
export function diskErrorKey(failure: unknown): DiskErrorKey | null {
  const text = errText(failure);
  return DISK_TEXTS.find(([, pattern]) => pattern.test(text))?.[0] ?? null;
}

