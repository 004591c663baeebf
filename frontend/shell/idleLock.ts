// The idle lock: after the role's idle time without input, a user with a PIN
// is locked out until the PIN is typed again.
import { useEffect, useRef } from "react";
import type { DbAdapter } from "../data/adapter";
import { needsIdleLock } from "../ledger/pins";

export const IDLE_LOCK_MS: Readonly<Record<string, number>> = {
  owner: 180_000,
  pharmacist: 300_000,
  cashier: 600_000,
};

const ACTIVITY = ["pointerdown", "keydown", "wheel", "touchstart"] as const;

/**
 * While a user is signed in and not locked, restarts the role's timer on every
 * input and, when it runs out (or an owner's page is hidden), asks whether the
 * user must be locked; a failing question locks.
 */
export function useIdleLock(
  db: DbAdapter | null,
  user: { id: number; role: string } | null,
  locked: boolean,
  lock: () => void,
): void {
  const latestLock = useRef(lock);
  latestLock.current = lock;
  const userId = user?.id;
  const role = user?.role;
  useEffect(() => {
    if (!db || userId === undefined || role === undefined || locked) return;
    // An unknown role gets the shortest time: the safe side.
    const ms = IDLE_LOCK_MS[role] ?? IDLE_LOCK_MS.owner;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    const restart = () => {
      clearTimeout(timer);
      timer = setTimeout(ask, ms);
    };
    async function ask() {
      clearTimeout(timer);
      let needed: boolean;
      try {
        needed = await needsIdleLock(db!, userId!);
      } catch {
        needed = true;
      }
      if (!live) return;
      if (needed) latestLock.current();
      else restart();
    }
    const onVisibility = () => {
      if (document.visibilityState === "hidden" && role === "owner") void ask();
    };
    const options = { capture: true, passive: true } as const;
    for (const type of ACTIVITY) window.addEventListener(type, restart, options);
    document.addEventListener("visibilitychange", onVisibility);
    restart();
    return () => {
      live = false;
      clearTimeout(timer);
      for (const type of ACTIVITY) window.removeEventListener(type, restart, options);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [db, userId, role, locked]);
}
