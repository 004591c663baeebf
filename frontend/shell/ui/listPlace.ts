// A windowed list that gives way to a view in its place (an editor, a count)
// comes back showing the row the person left: its row is brought to the middle
// of the screen once the list holds it, after the list's fresh read where the
// row's place may have moved (a renamed product, a new one).
import { useEffect, useRef, type RefObject } from "react";
import type { WindowedHandle } from "./Windowed";

export type RowKey = string | number;

export interface ListPlace {
  /**
   * The list gives way to another view, which opens at the page's top. The
   * row to come back to: `key`, or without it the row in the middle of the
   * screen (a new product's editor opened from the list's bar).
   */
  leave(key?: RowKey | null): void;
  /**
   * The list is back. With `readAgain`, its row is looked for only once the
   * list's rows were read again (after a save); `key` changes the row to show
   * (a new product, known once saved).
   */
  back(opts?: { key?: RowKey; readAgain?: boolean }): void;
  /** The row still waiting to be shown, if any. */
  waiting(): RowKey | null;
}

interface Pending {
  key: RowKey | null;
  /** Shown once the list's rows are no longer these (the read before a save). */
  stale?: unknown;
  shown: boolean;
}

const rowsOn = (list: Element | null): HTMLElement[] =>
  list ? [...list.querySelectorAll<HTMLElement>(":scope > [data-index]")] : [];

/**
 * Calls `then` with the row `find` answers once it is drawn, looking again
 * each frame for about a second; answers a cancel, for a view left before.
 */
export function whenDrawn(find: () => HTMLElement | null, then: (row: HTMLElement) => void): () => void {
  let frames = 0;
  let frame = 0;
  const look = () => {
    const row = find();
    if (row) then(row);
    else if (++frames < 60) frame = requestAnimationFrame(look);
  };
  frame = requestAnimationFrame(look);
  return () => cancelAnimationFrame(frame);
}

/** The drawn row nearest the screen's middle. */
function middleRow(list: Element | null): HTMLElement | null {
  const mid = window.innerHeight / 2;
  let best: HTMLElement | null = null;
  let gap = Infinity;
  for (const row of rowsOn(list)) {
    const r = row.getBoundingClientRect();
    const d = r.top <= mid && r.bottom >= mid ? 0 : Math.min(Math.abs(r.top - mid), Math.abs(r.bottom - mid));
    if (d < gap) [best, gap] = [row, d];
  }
  return best;
}

/**
 * The way back to a list's row. `rows` is the list's data as read (a new
 * value after each read); `indexOf` finds a row's index among the rows shown
 * (-1 when it is not shown); `keyAt` names the row at an index; `list` is the
 * element the rows are drawn in; `focusIn` picks the control in a row that
 * takes the focus back.
 */
export function useListPlace({
  handle,
  rows,
  indexOf,
  keyAt,
  list,
  focusIn,
}: {
  handle: RefObject<WindowedHandle | null>;
  rows: unknown;
  indexOf: (key: RowKey) => number;
  keyAt: (index: number) => RowKey | undefined;
  list: () => Element | null;
  focusIn?: (row: HTMLElement) => HTMLElement | null;
}): ListPlace {
  const pending = useRef<Pending | null>(null);
  const settling = useRef(() => {});
  const latest = useRef({ rows, keyAt, list });
  latest.current = { rows, keyAt, list };

  const place = useRef<ListPlace>({
    leave(key) {
      let k = key ?? null;
      if (k === null) {
        const row = middleRow(latest.current.list());
        k = row ? (latest.current.keyAt(Number(row.dataset.index)) ?? null) : null;
      }
      pending.current = { key: k, shown: false };
      window.scrollTo(0, 0);
    },
    back(opts = {}) {
      const was = pending.current;
      const key = opts.key ?? was?.key ?? null;
      pending.current = { key, stale: opts.readAgain ? latest.current.rows : undefined, shown: true };
    },
    waiting: () => pending.current?.key ?? null,
  });

  useEffect(() => {
    const p = pending.current;
    const to = handle.current;
    if (!p || !p.shown || !to) return;
    if (p.stale !== undefined && rows === p.stale) return;
    if (p.key === null) {
      pending.current = null;
      return;
    }
    const index = indexOf(p.key);
    if (index < 0) return;
    pending.current = null;
    to.scrollToIndex(index, "center");
    // Once drawn and measured the row is in the middle; it takes the focus its
    // control had, without a scroll of its own. Not drawn by the next frame, it
    // is scrolled to again: a list drawn afresh can put the page back where it
    // thought it was (its effects run twice in a development build) before the
    // page has told it of the first scroll.
    settling.current = whenDrawn(
      () => {
        const row = rowsOn(list()).find((r) => Number(r.dataset.index) === index) ?? null;
        if (!row) handle.current?.scrollToIndex(index, "center");
        return row;
      },
      (row) => {
        const r = row.getBoundingClientRect();
        if (r.top < 0 || r.bottom > window.innerHeight) row.scrollIntoView({ block: "center" });
        (focusIn?.(row) ?? row).focus({ preventScroll: true });
      },
    );
  });
  useEffect(() => () => settling.current(), []);

  return place.current;
}
