import { useCallback, useRef, useState } from "react";
import { actedOnClick } from "./doubleClick";

/**
 * Guard against double submission. The ref flips synchronously, so a second
 * click that lands before React re-renders is dropped too; one that comes
 * after the task (onto the same button on an emptied form, or onto what now
 * lies under it) is the rest of a double-click and never arrives.
 */
export function useBusy(): [boolean, <T>(task: () => Promise<T>) => Promise<T | undefined>] {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const run = useCallback(async <T,>(task: () => Promise<T>): Promise<T | undefined> => {
    if (running.current) return undefined;
    actedOnClick();
    running.current = true;
    setBusy(true);
    try {
      return await task();
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return [busy, run];
}
