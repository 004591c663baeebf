// How far the start's integrity check is, from the backend's counts while its
// one statement runs (desktop only). The check walks every page of the file
// once, then checks every table row against its indexes, which on a large
// file takes most of the time. The walk's share is its pages read of the
// pages it reads; the rows' is their steps of what the last check on this
// computer took, grown with the file since; the two weigh as their times did
// then. The share only grows, stays below 1 until the check has ended, and
// a row stretch longer than expected creeps on instead of stopping.
import type { ShellBridge } from "./shellBridge";

export const CHECK_EVENT = "quenby://db-check";

/** One report of the backend; counts only. */
export interface CheckReport {
  /** Which check of the backend's: a page reloaded while one ran hears its end first. */
  check: number;
  seq: number;
  /** Pages the walk reads (the file's pages, free ones aside). */
  pages: number;
  walked: number;
  /** The row checks' steps so far; 0 while the walk runs. */
  steps: number;
  ms: number;
  end: boolean;
}

/** What the last finished check on this computer took. */
export interface CheckProfile {
  pages: number;
  steps: number;
  /** The walk's share of the check's time. */
  walkShare: number;
}

export const CHECK_PROFILE_KEY = "qnb_check";

// A first start knows no earlier check: what the benchmark shop's checks took.
const FIRST_PROFILE: CheckProfile = { pages: 1, steps: 1500, walkShare: 0.25 };
// Beyond this share of its expected steps the row stretch slows, never to 1.
const CREEP = 0.9;
const LAST_BEFORE_END = 0.99;

function isReport(v: unknown): v is CheckReport {
  if (typeof v !== "object" || v === null) return false;
  const r = v as Record<string, unknown>;
  return ["check", "seq", "pages", "walked", "steps", "ms"].every((k) => Number.isFinite(r[k])) && typeof r.end === "boolean";
}

export function readProfile(): CheckProfile | null {
  try {
    const p = JSON.parse(localStorage.getItem(CHECK_PROFILE_KEY) ?? "null") as Partial<CheckProfile> | null;
    if (p && [p.pages, p.steps, p.walkShare].every((n) => typeof n === "number" && Number.isFinite(n) && n > 0))
      return p as CheckProfile;
  } catch {
    // Without it the start guesses, as on its first day.
  }
  return null;
}

function saveProfile(p: CheckProfile): void {
  try {
    localStorage.setItem(CHECK_PROFILE_KEY, JSON.stringify(p));
  } catch {
    // The next start guesses instead.
  }
}

/** The share done, 0 to 1, or null when the report names no pages to read. */
export function checkShare(r: CheckReport, profile: CheckProfile | null): number | null {
  if (r.end) return 1;
  if (r.pages <= 0) return null;
  const p = profile ?? FIRST_PROFILE;
  const walkWeight = Math.min(0.95, Math.max(0.05, p.walkShare));
  const walk = r.steps > 0 ? 1 : Math.min(1, r.walked / r.pages);
  const x = r.steps / ((p.steps / p.pages) * r.pages);
  const rows = x <= CREEP ? x : CREEP + (1 - CREEP) * (1 - Math.exp(-(x - CREEP) / (1 - CREEP)));
  return Math.min(LAST_BEFORE_END, walkWeight * walk + (1 - walkWeight) * rows);
}

/**
 * Follows the backend's reports from now until the answer goes: `onShare`
 * hears each larger share of the latest check in order (null while none can
 * be given). A report older than one already heard is dropped. The answer
 * stops listening.
 */
export async function watchCheck(
  bridge: ShellBridge | null,
  onShare: (share: number | null) => void,
): Promise<() => void> {
  if (typeof bridge?.event?.listen !== "function") return () => undefined;
  const profile = readProfile();
  let check = -1;
  let lastSeq = -1;
  let best = -1;
  let walkMs = 0;
  let stop: (() => Promise<unknown>) | null = null;
  try {
    stop = await bridge.event.listen<unknown>(CHECK_EVENT, ({ payload: r }) => {
      if (!isReport(r) || r.check < check) return;
      if (r.check > check) {
        // A later check than the one followed: it starts afresh.
        check = r.check;
        lastSeq = -1;
        best = -1;
        walkMs = 0;
      }
      if (r.seq <= lastSeq) return;
      lastSeq = r.seq;
      if (r.steps === 0) walkMs = r.ms;
      if (r.end && r.steps > 0 && r.ms > 0) saveProfile({ pages: r.pages, steps: r.steps, walkShare: Math.max(walkMs, 1) / r.ms });
      const share = checkShare(r, profile);
      if (share === null) return onShare(best < 0 ? null : best);
      if (share <= best) return;
      best = share;
      onShare(share);
    });
  } catch (e) {
    // The start goes on without a share.
    console.error("listening to the database check failed", e);
  }
  return () => {
    void stop?.().catch(() => undefined);
  };
}
