import { useCallback, useEffect, useRef, useState } from "react";

export interface PendingAsk<Q, A> {
  /** Changes with every request, so each one's dialog starts afresh. */
  id: number;
  request: Q;
  /** Answers the request; the dialog goes away. */
  settle: (answer: A) => void;
}

/**
 * A question a screen waits on. `ask(request)` puts it up and settles with the
 * answer, or with `dismissed` when a newer request takes its place or the
 * screen goes away, so no caller waits for ever. The caller renders a dialog
 * for `pending`, which is null while nothing is asked.
 */
export function useAsk<Q, A>(dismissed: A): [(request: Q) => Promise<A>, PendingAsk<Q, A> | null] {
  const [pending, setPending] = useState<PendingAsk<Q, A> | null>(null);
  const current = useRef<PendingAsk<Q, A> | null>(null);
  const lastId = useRef(0);
  const none = useRef(dismissed);

  const ask = useCallback(
    (request: Q) =>
      new Promise<A>((resolve) => {
        current.current?.settle(none.current);
        const entry: PendingAsk<Q, A> = {
          id: ++lastId.current,
          request,
          settle: (answer) => {
            if (current.current !== entry) return;
            current.current = null;
            setPending(null);
            resolve(answer);
          },
        };
        current.current = entry;
        setPending(entry);
      }),
    [],
  );

  useEffect(() => () => current.current?.settle(none.current), []);

  return [ask, pending];
}
