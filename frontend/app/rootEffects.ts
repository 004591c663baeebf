// What the root keeps doing in the background once the database is open:
// sealing the audit log, the desktop's update look, the owner's notices and
// the alerts badge. Each failure is one console line; none stops the page.
import { useEffect, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { expiredBatches, lowStock } from "../ledger/stock";
import { resetBannerEvents, resetNoticesFor, type ResetEvent } from "../ledger/resetNotices";
import { sealAuditLog } from "../ledger/auditChain";
import type { UpdateOffer } from "../shell/appContext";
import { useToday } from "../shell/today";
import { backupProblem, type BackupProblem } from "./backupRuns";
import { lookForUpdate, UPDATE_LOOK_MS } from "./updateLook";

export const SEAL_EVERY_MS = 180_000;

export const logFailure = (what: string) => (e: unknown) => console.error(what, e);

/** Audit sealing: at once, then every 3 minutes, signed in or not. */
export function useSealing(db: DbAdapter | null): void {
  useEffect(() => {
    if (!db) return;
    const seal = () => void sealAuditLog(db).catch(logFailure("sealing the audit log failed"));
    seal();
    const timer = setInterval(seal, SEAL_EVERY_MS);
    return () => clearInterval(timer);
  }, [db]);
}

/** The update look (desktop only): at once, then hourly; only the first failure is reported. */
export function useUpdateLook(db: DbAdapter | null, desktop: boolean) {
  const [updateAvailable, setUpdateAvailable] = useState<UpdateOffer | null>(null);
  useEffect(() => {
    if (!db || !desktop) return;
    let current = true;
    const look = (first: boolean) =>
      lookForUpdate(db).then(
        (offer) => {
          if (current && offer) setUpdateAvailable(offer);
        },
        (e: unknown) => {
          if (first) console.error("the daily update look failed", e);
        },
      );
    void look(true);
    const timer = setInterval(() => void look(false), UPDATE_LOOK_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [db, desktop]);
  return [updateAvailable, setUpdateAvailable] as const;
}

/**
 * An owner's notices, read again for every database and user: the owner PIN
 * resets for the dialog and for the dashboard's line, and on the desktop a
 * close-time backup that was not made.
 */
export function useOwnerNotices(db: DbAdapter | null, userId: number | undefined, isOwner: boolean, desktop: boolean) {
  const [notices, setNotices] = useState<ResetEvent[]>([]);
  const [bannerEvents, setBannerEvents] = useState<ResetEvent[]>([]);
  const [closeProblem, setCloseProblem] = useState<BackupProblem | null>(null);

  useEffect(() => {
    setNotices([]);
    setBannerEvents([]);
    if (!db || userId === undefined || !isOwner) return;
    let current = true;
    resetNoticesFor(db, userId).then((events) => {
      if (current) setNotices(events);
    }, logFailure("reading the reset notice failed"));
    resetBannerEvents(db).then((events) => {
      if (current) setBannerEvents(events);
    }, logFailure("reading the reset line failed"));
    return () => {
      current = false;
    };
  }, [db, userId, isOwner]);

  useEffect(() => {
    setCloseProblem(null);
    if (!db || !desktop || userId === undefined || !isOwner) return;
    let current = true;
    backupProblem(db).then((p) => {
      if (current) setCloseProblem(p);
    }, logFailure("reading the backup notice failed"));
    return () => {
      current = false;
    };
  }, [db, desktop, userId, isOwner]);

  return { notices, setNotices, bannerEvents, closeProblem, setCloseProblem };
}

/** The alerts badge: expired batches with stock plus products below their reorder point (one product may count twice). */
export async function countAlerts(db: DbAdapter): Promise<number> {
  const [expired, low] = await Promise.all([expiredBatches(db), lowStock(db)]);
  return expired.length + low.length;
}

/** The badge's count while someone is signed in, read again at every refresh and day; a failed reading keeps the last count. */
export function useAlertCount(db: DbAdapter | null, userId: number | undefined, refresh: number): number {
  const today = useToday();
  const [alertCount, setAlertCount] = useState(0);
  useEffect(() => {
    if (!db || userId === undefined) return;
    let current = true;
    countAlerts(db).then(
      (n) => {
        if (current) setAlertCount(n);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [db, userId, refresh, today]);
  return alertCount;
}
