// Long lists drawn as they are seen: only the rows on or near the screen are in
// the document, between two spacers that keep the page's scroll height (and so
// the scrollbar, End, Page Down and a thumb drag) as if every row were there.
// The page itself scrolls, so the rows are placed against the window; each
// drawn row is measured, so rows of any height (a wrapped name, an unfolded
// product) sit where they belong. Short lists are drawn whole.
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type ReactNode,
  type Ref,
  type RefObject,
} from "react";
import {
  defaultRangeExtractor,
  measureElement,
  observeElementRect,
  observeWindowOffset,
  observeWindowRect,
  useVirtualizer,
  windowScroll,
  type Range,
  type Virtualizer,
} from "@tanstack/react-virtual";
import { useSteadyColumns } from "./steadyColumns";

/** Up to this many rows a list is drawn whole: cheap to draw, and the person's find-in-page sees them all. */
export const WHOLE_LIST_ROWS = 60;

/** Rows drawn beyond each edge of the screen, so a key or a wheel turn lands on rows already there. */
export const OVERSCAN_ROWS = 10;

export interface WindowedHandle {
  /** Brings the row to the screen (at its middle with "center"), drawing it first when it is not yet. */
  scrollToIndex(index: number, align?: "start" | "center" | "end" | "auto"): void;
}

export interface WindowedProps {
  count: number;
  /**
   * A row's expected height in pixels before any row like it is drawn. Rows
   * given the same guess are of one kind (a product, a batch, a row of tiles):
   * once some of them are measured, the rest are expected at their measured
   * average, so the page is as tall as the list before the person scrolls.
   */
  estimate: number | ((index: number) => number);
  /** A row's lasting key (its record's id), so measured heights follow the row when the list changes. */
  rowKey: (index: number) => string | number;
  /**
   * Draws row `index`. Its outermost element must take `measure` as its ref and
   * carry `data-index={index}`: that is how its height is read.
   */
  row: (index: number, measure: (element: Element | null) => void) => ReactNode;
  /** Table rows (spacers are rows of `span` cells) or blocks (spacers are divs). */
  as?: "rows" | "blocks";
  span?: number;
  handle?: Ref<WindowedHandle>;
  /** Up to this many rows the list is drawn whole (WHOLE_LIST_ROWS unless said): fewer where each row holds several items. */
  wholeUpTo?: number;
  /**
   * The box the list scrolls in, where it has one of its own (a frame of a set
   * height beside other cards); without it the page scrolls.
   */
  scroller?: RefObject<HTMLElement | null>;
}

/** How many of the last measured rows of a kind make its average: it follows a change of language or width. */
const KIND_SAMPLE = 64;

/** How long the page stands still before a scroll after it is no longer headed for the ends it had before. */
const REST_MS = 1000;

/** The most ends one scroll keeps (the page's end changes with each row it measures). */
const ENDS_KEPT = 400;

/** How long after a wheel event its scroll still runs. */
const WHEEL_MS = 200;

/** Keys that scroll the page down, to its end at most. */
const DOWN_KEYS = new Set(["End", "PageDown", " ", "ArrowDown"]);

interface Kind {
  recent: number[];
  next: number;
  /** The height given to rows of this kind not yet drawn; null until one is measured. */
  mean: number | null;
}

function Spacer({ as, span, height, edge }: { as: "rows" | "blocks"; span?: number; height: number; edge?: Ref<never> }) {
  const style = { height, padding: 0, border: 0 };
  if (as === "rows")
    return (
      <tr aria-hidden="true" className="win-spacer" ref={edge as Ref<HTMLTableRowElement>}>
        <td colSpan={span} style={style} />
      </tr>
    );
  return <div aria-hidden="true" className="win-spacer" style={style} ref={edge as Ref<HTMLDivElement>} />;
}

/** The list's rows near the screen, between spacers standing for the rest. */
export function Windowed({ count, estimate, rowKey, row, as = "rows", span, handle, wholeUpTo = WHOLE_LIST_ROWS, scroller }: WindowedProps) {
  const top = useRef<HTMLElement | null>(null);
  // Where the list begins on the page: what lies above it (a card, a banner) moves it.
  const [margin, setMargin] = useState(0);
  // The row that holds the focus stays drawn, so Tab and a pressed row keep their place.
  const focused = useRef<number | null>(null);
  const whole = count <= wholeUpTo;

  const rangeExtractor = useCallback((range: Range) => {
    const shown = defaultRangeExtractor(range);
    const f = focused.current;
    if (f === null || f >= range.count || shown.includes(f)) return shown;
    return [...shown, f].sort((a, b) => a - b);
  }, []);

  const guess = useCallback((i: number) => (typeof estimate === "number" ? estimate : estimate(i)), [estimate]);
  // What rows of each kind measure, keyed by their guess. The average a row
  // not yet drawn is given changes only while no such row lies above the
  // screen (the list's top is drawn), or for a kind not measured before: given
  // anywhere else it would move every row under it, and what the person sees.
  const kinds = useRef(new Map<number, Kind>());
  const topDrawn = useRef(true);
  const estimateSize = useCallback((i: number) => {
    const g = guess(i);
    return kinds.current.get(g)?.mean ?? g;
  }, [guess]);
  const learn = useCallback((i: number, size: number) => {
    const g = guess(i);
    let kind = kinds.current.get(g);
    if (!kind) kinds.current.set(g, (kind = { recent: [], next: 0, mean: null }));
    kind.recent[kind.next] = size;
    kind.next = (kind.next + 1) % KIND_SAMPLE;
    if (kind.mean === null || topDrawn.current) kind.mean = kind.recent.reduce((a, b) => a + b, 0) / kind.recent.length;
  }, [guess]);

  // A wheel turned in the last moments: rows measured above the screen then
  // move the scroll with them (the wheel's own scroll is not cut short by it).
  const wheelAt = useRef(-Infinity);
  useEffect(() => {
    const target: EventTarget = scroller?.current ?? window;
    const onWheel = () => (wheelAt.current = performance.now());
    target.addEventListener("wheel", onWheel, { passive: true });
    return () => target.removeEventListener("wheel", onWheel);
  }, [scroller]);

  const v = useVirtualizer<Element, Element>({
    // The page's scroll unless the list has a box of its own (the element defaults).
    ...(scroller
      ? {
          getScrollElement: () => scroller.current,
          // A box not laid out (hidden, or a page without layout) shows a screenful, as the page would.
          observeElementRect: (instance: Virtualizer<Element, Element>, report: (rect: { width: number; height: number }) => void) =>
            observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight })),
        }
      : {
          // The window in the element's place: the window's own observers and scroll read it.
          getScrollElement: () => window as unknown as Element,
          observeElementRect: observeWindowRect as never,
          observeElementOffset: observeWindowOffset as never,
          // A scroll to where the page already is (as on the list's first show) is left out.
          scrollToFn: ((offset: number, options: { adjustments?: number; behavior?: ScrollBehavior }, instance: Virtualizer<Element, Element>) => {
            if (Math.abs(offset + (options.adjustments ?? 0) - window.scrollY) < 1) return;
            windowScroll(offset, options, instance as never);
          }) as never,
          initialOffset: () => window.scrollY,
        }),
    count,
    estimateSize,
    getItemKey: rowKey,
    overscan: whole ? count : OVERSCAN_ROWS,
    scrollMargin: margin,
    rangeExtractor,
    // A row not laid out (hidden, or in a page without layout) keeps its estimate:
    // taken at 0 px it would pull ever more rows in.
    measureElement: (element, entry, instance) => {
      // Unrounded: rows of a fraction of a pixel more, rounded, would leave a long page short by hundreds.
      const size = entry?.borderBoxSize?.[0]?.blockSize ?? measureElement(element, entry, instance);
      const index = instance.indexFromElement(element);
      if (size <= 0) return estimateSize(index);
      learn(index, size);
      return size;
    },
  });

  // A box of its own is an element around the list, whose ref is set after the
  // list's first layout: the list looks again once it is there, or it would
  // draw nothing until something else drew it again.
  const [, setBox] = useState<Element | null>(null);
  useEffect(() => {
    if (scroller) setBox(scroller.current);
  }, [scroller]);

  // The page's bottom, once reached (End, Page Down, the scrollbar's thumb
  // dragged down), is held while the rows drawn there are measured: the page
  // grows or shrinks under a scroll the person left at its end. A scroll that
  // came to rest where the page ended when it began, or at any end the page
  // had while it ran, reached the bottom too: the browser's smooth End goes to
  // the bottom it was pressed at, and the rows it drew on its way may since
  // have made the page taller. The end is let go of once the scroll moves up
  // short of it (a key, the wheel, the thumb, a row brought to the screen), and
  // when the list changes (a search, an unfolded product).
  const hold = useRef({ on: false, y: -1, count });
  // The page's ends since the scroll last began after a rest, each with when it stopped being the end (Infinity: it is).
  const ends = useRef<{ bottom: number; until: number }[]>([]);
  // Since when the page has stood still; null while it scrolls.
  const restFrom = useRef<number | null>(null);
  const scrollBox = useCallback(() => {
    const box = scroller?.current;
    return box
      ? { y: box.scrollTop, bottom: box.scrollHeight - box.clientHeight, to: (y: number) => box.scrollTo(0, y) }
      : { y: window.scrollY, bottom: document.documentElement.scrollHeight - window.innerHeight, to: (y: number) => window.scrollTo(0, y) };
  }, [scroller]);
  const noteEnd = useCallback((bottom: number) => {
    const kept = (ends.current = ends.current.slice(-ENDS_KEPT));
    const last = kept[kept.length - 1];
    if (last && last.bottom === bottom) return;
    if (last) last.until = performance.now();
    kept.push({ bottom, until: Infinity });
  }, []);
  // Whether the list holds the page at its end, from where the page is now.
  // Asked whenever the scroll or the rows change: the first to see the scroll
  // move up lets go, and a row measured above the screen once the scroll came
  // to rest at an end finds it held and does not move the scroll off it.
  const holding = useRef<() => boolean>(() => false);
  holding.current = () => {
    const { y, bottom } = scrollBox();
    noteEnd(bottom);
    const h = hold.current;
    // Not for a list on a view that is not shown (the register behind another): the page is another's.
    const able = !whole && bottom > 0 && (top.current?.getClientRects().length ?? 0) > 0;
    // Up, and not where a shorter page put it.
    const movedUp = y < h.y - 0.5 && y < bottom - 0.5;
    if (!able || (h.on && movedUp)) h.on = false;
    else if (!h.on) h.on = (y > 0 && y >= bottom - 2) || (!v.isScrolling && ends.current.some((e) => Math.abs(y - e.bottom) <= 1));
    h.y = y;
    return h.on;
  };
  useEffect(() => {
    const target: EventTarget = scroller?.current ?? window;
    // Every scroll event looks, so the end a scroll began at is among the ends and a move up is seen at once.
    const onScroll = () => holding.current();
    // A key's scroll is headed for the page's end as it is at the press: rows
    // that changed height since the list last looked (a picture, the
    // language) may have made it an end the list never saw.
    const onKey = (e: KeyboardEvent) => {
      if (DOWN_KEYS.has(e.key)) noteEnd(scrollBox().bottom);
    };
    target.addEventListener("scroll", onScroll, { passive: true });
    window.addEventListener("keydown", onKey, { capture: true, passive: true });
    return () => {
      target.removeEventListener("scroll", onScroll);
      window.removeEventListener("keydown", onKey, { capture: true });
    };
  }, [scroller, scrollBox, noteEnd]);

  // A row drawn above the screen that measures other than its estimate moves
  // the scroll with it, so what the person sees stays. Not while a key's or a
  // drag's scroll runs: putting the scroll right would end the browser's own
  // smooth scroll of End, Home or Page Down halfway. The wheel's is safe (the
  // virtualizer holds the correction until the wheel rests where it must).
  // Not while the end is held either: the page goes to its new end instead.
  v.shouldAdjustScrollPositionOnItemSizeChange = (item, _delta, instance) =>
    item.start < (instance.scrollOffset ?? 0) && (!instance.isScrolling || performance.now() - wheelAt.current < WHEEL_MS) && !holding.current();
  const items = v.getVirtualItems();
  topDrawn.current = items.length === 0 || items[0].index === 0;

  useLayoutEffect(() => {
    const edge = top.current;
    if (!edge) return;
    const box = scroller?.current;
    // Where the rows begin in what scrolls: the page, or the list's own box (below its table head).
    const at = Math.round(
      box ? edge.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop : edge.getBoundingClientRect().top + window.scrollY,
    );
    if (Math.abs(at - margin) > 1) setMargin(at);
    const h = hold.current;
    if (h.count !== count) {
      ends.current = [];
      h.on = false;
      h.count = count;
    }
    const now = performance.now();
    if (v.isScrolling) {
      // A scroll begun after a rest is not headed for the ends the page had
      // before it; it may be for any end the page had during it: End pressed
      // while the rows drawn a moment ago are still measured goes to the
      // bottom as it was at the press. A pause within a slow smooth scroll (a
      // busy machine) is no rest.
      const from = restFrom.current;
      if (from !== null && now - from >= REST_MS) ends.current = ends.current.filter((e) => e.until >= from);
      restFrom.current = null;
    } else restFrom.current ??= now;
    if (!holding.current()) return;
    const { y, bottom, to } = scrollBox();
    if (bottom - y > 2) {
      to(bottom);
      h.y = scrollBox().y;
    }
  });

  // A table's columns stay as they are while rows are drawn and let go of,
  // widened for a wider cell as its row comes. Not before its first rows are
  // drawn: a list shown whole at once (coming back from an editor) has none in
  // its first layout, and its head alone would set them.
  useSteadyColumns(top, as === "rows" && !whole && items.length > 0);

  useEffect(() => {
    const edge = top.current;
    const list = edge?.parentElement;
    if (!list) return;
    const onFocus = (e: FocusEvent) => {
      const item = e.target instanceof Element ? e.target.closest("[data-index]") : null;
      focused.current = item && item.parentElement === list ? Number(item.getAttribute("data-index")) : null;
    };
    list.addEventListener("focusin", onFocus);
    return () => list.removeEventListener("focusin", onFocus);
  }, []);

  useImperativeHandle(
    handle,
    () => ({
      scrollToIndex(index, align = "auto") {
        v.scrollToIndex(index, { align });
      },
    }),
    [v],
  );

  // A spacer stands for every run of rows not drawn: before the first, between
  // the focused row kept far away and the rest, and after the last.
  const parts: ReactNode[] = [];
  let end = 0;
  for (const item of items) {
    const at = item.start - margin;
    if (at > end) parts.push(<Spacer key={`gap${item.index}`} as={as} span={span} height={at - end} />);
    parts.push(row(item.index, v.measureElement));
    end = item.end - margin;
  }
  const after = v.getTotalSize() - end;
  return (
    <>
      <Spacer as={as} span={span} height={0} edge={top as Ref<never>} />
      {parts}
      {after > 0 && <Spacer as={as} span={span} height={after} />}
    </>
  );
}

/** A table's rows of `items` drawn as they are seen (a list that grows with the shop): `cells` gives one row's cells. */
export function SeenRows<T>({
  items,
  rowKey,
  cells,
  span,
  estimate = 46,
  scroller,
}: {
  items: readonly T[];
  rowKey: (item: T) => number;
  cells: (item: T) => ReactNode;
  span: number;
  /** A row's height before it is drawn: one line of text; more for a row with a second line. */
  estimate?: number;
  /** The table's frame, where it scrolls on its own (a frame of its own height). */
  scroller?: RefObject<HTMLElement | null>;
}) {
  return (
    <Windowed
      count={items.length}
      estimate={estimate}
      rowKey={(i) => rowKey(items[i])}
      span={span}
      scroller={scroller}
      row={(i, measure) => (
        <tr key={rowKey(items[i])} ref={measure} data-index={i}>
          {cells(items[i])}
        </tr>
      )}
    />
  );
}
