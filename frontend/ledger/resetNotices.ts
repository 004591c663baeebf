// Owner PIN resets made by the support desk, told to every owner: a notice
// each owner acknowledges (an owner's own reset comes back on up to three
// days), and a frame line that shows each of the latest resets for thirty
// days. What was seen is kept in settings; nothing is ever deleted.
import type { DbAdapter } from "../data/adapter";
import { resetNoticeDaysKey, resetNoticeOwnKey, resetNoticeSeenKey, getSetting, putSetting } from "../data/settings";
import { localDate } from "../data/time";
import { runBetweenTransactions } from "../data/transactions";

export interface ResetEvent {
  id: number;
  at: string;
  userId: number;
  name: string;
}

export const OWN_NOTICE_DAYS = 3;
export const BANNER_DAYS = 30;
export const BANNER_RESETS = 50;

interface Counter {
  n: number;
  day: string;
}

/** The leading decimal digits, 0 when there are none. */
function leadingWhole(text: string | undefined): number {
  const m = /^\d+/.exec(text ?? "");
  return m ? Number(m[0]) : 0;
}

function readCounter(value: string | undefined): Counter {
  if (value === undefined) return { n: 0, day: "" };
  const bar = value.indexOf("|");
  return bar < 0 ? { n: leadingWhole(value), day: "" } : { n: leadingWhole(value.slice(0, bar)), day: value.slice(bar + 1) };
}

const counterText = (n: number, day: string) => `${n}|${day}`;

function resetEvents(db: DbAdapter, condition: string, params: number[] = []): Promise<ResetEvent[]> {
  return db.all<ResetEvent>(
    `SELECT a.id AS id, a.at AS at, a.entity_id AS userId, COALESCE(u.name, '#' || a.entity_id) AS name
       FROM audit_log a LEFT JOIN users u ON u.id = a.entity_id
      WHERE a.action = 'RESET_PIN' AND ${condition} ORDER BY a.id`,
    params,
  );
}

const seenMark = async (db: DbAdapter, userId: number) => leadingWhole(await getSetting(db, resetNoticeSeenKey(userId)));

/** The resets to show this owner as a notice: own resets still due today, then every reset not yet acknowledged. */
export async function resetNoticesFor(db: DbAdapter, userId: number, today: string = localDate()): Promise<ResetEvent[]> {
  const seen = await seenMark(db, userId);
  const older = await resetEvents(db, "a.entity_id = ? AND a.id <= ?", [userId, seen]);
  const due: ResetEvent[] = [];
  for (const e of older) {
    const c = readCounter(await getSetting(db, resetNoticeOwnKey(userId, e.id)));
    if (c.n < OWN_NOTICE_DAYS && c.day !== today) due.push(e);
  }
  return [...due, ...(await resetEvents(db, "a.id > ?", [seen]))];
}

/** The owner acknowledged `events`: raise the seen mark, and count today once for each of the owner's own resets. */
export async function markResetNoticesRead(
  db: DbAdapter,
  userId: number,
  events: readonly ResetEvent[],
  today: string = localDate(),
): Promise<void> {
  if (events.length === 0) return;
  await runBetweenTransactions(db, async () => {
    const highest = Math.max(...events.map((e) => e.id));
    if (highest > (await seenMark(db, userId))) await putSetting(db, resetNoticeSeenKey(userId), String(highest));
    for (const e of events) {
      if (e.userId !== userId) continue;
      const key = resetNoticeOwnKey(userId, e.id);
      const c = readCounter(await getSetting(db, key));
      if (c.day !== today) await putSetting(db, key, counterText(c.n + 1, today));
    }
  });
}

/**
 * The statements of `markAllResetsSeen` without taking a turn: for a user
 * operation that runs them inside its own transaction.
 */
export async function markAllResetsSeenInside(db: DbAdapter, userId: number): Promise<void> {
  const row = await db.get<{ id: number | null }>("SELECT MAX(id) AS id FROM audit_log WHERE action = 'RESET_PIN'");
  const latest = row?.id ?? 0;
  if (latest > (await seenMark(db, userId))) await putSetting(db, resetNoticeSeenKey(userId), String(latest));
}

/**
 * A new owner starts past every earlier reset. It waits for its own turn, so
 * inside a transaction call `markAllResetsSeenInside` instead.
 */
export async function markAllResetsSeen(db: DbAdapter, userId: number): Promise<void> {
  await runBetweenTransactions(db, () => markAllResetsSeenInside(db, userId));
}

/** The latest resets for the frame line, each on at most thirty distinct days, counted once for all owners. */
export async function resetBannerEvents(db: DbAdapter, today: string = localDate()): Promise<ResetEvent[]> {
  return runBetweenTransactions(db, async () => {
    const latest = (await resetEvents(db, "1 = 1")).slice(-BANNER_RESETS);
    const kept: ResetEvent[] = [];
    for (const e of latest) {
      const key = resetNoticeDaysKey(e.id);
      const c = readCounter(await getSetting(db, key));
      let n = c.n;
      if (c.day !== today && n <= BANNER_DAYS) {
        n += 1;
        await putSetting(db, key, counterText(n, today));
      }
      if (n <= BANNER_DAYS) kept.push(e);
    }
    return kept;
  });
}
