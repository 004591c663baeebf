import { useEffect, useState, type DependencyList } from "react";

/**
 * What `load` answers, read again whenever `deps` change. An answer that comes
 * after the next read started is dropped; a failed read leaves the last value.
 */
export function useLoaded<T>(load: () => Promise<T>, initial: T, deps: DependencyList): T {
  const [value, setValue] = useState<T>(initial);
  useEffect(() => {
    let stale = false;
    load().then(
      (v) => {
        if (!stale) setValue(v);
      },
      () => {
        // A failed read leaves the value as it was.
      },
    );
    return () => {
      stale = true;
    };
  }, deps);
  return value;
}
