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
  /** A row's expected height in pixels, until it is drawn and measured. */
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

  const estimateSize = useCallback((i: number) => (typeof estimate === "number" ? estimate : estimate(i)), [estimate]);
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
      const size = measureElement(element, entry, instance);
      return size > 0 ? size : estimateSize(instance.indexFromElement(element));
    },
  });

  // A box of its own is an element around the list, whose ref is set after the
  // list's first layout: the list looks again once it is there, or it would
  // draw nothing until something else drew it again.
  const [, setBox] = useState<Element | null>(null);
  useEffect(() => {
    if (scroller) setBox(scroller.current);
  }, [scroller]);

  // While the person scrolls, a row drawn above the screen that measures other
  // than its estimate moves what lies below it rather than the scroll: putting
  // the scroll right would end the browser's own smooth scroll of End, Home,
  // Page Down or the wheel halfway.
  v.shouldAdjustScrollPositionOnItemSizeChange = (item, _delta, instance) =>
    !instance.isScrolling && item.start < (instance.scrollOffset ?? 0);

  // The page's bottom, once reached (End, the scrollbar's thumb dragged down),
  // stays its bottom while the rows drawn there are measured: the page grew or
  // shrank under a scroll the person left where it was. A list that changed
  // (a search, an unfolded product) lets go of it.
  const seen = useRef({ y: -1, atEnd: false, count });

  useLayoutEffect(() => {
    const edge = top.current;
    if (!edge) return;
    const box = scroller?.current;
    // Where the rows begin in what scrolls: the page, or the list's own box (below its table head).
    const at = Math.round(
      box ? edge.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop : edge.getBoundingClientRect().top + window.scrollY,
    );
    if (Math.abs(at - margin) > 1) setMargin(at);
    const y = box ? box.scrollTop : window.scrollY;
    const bottom = box ? box.scrollHeight - box.clientHeight : document.documentElement.scrollHeight - window.innerHeight;
    const was = seen.current;
    if (was.atEnd && !whole && was.count === count && y === was.y && bottom > 0 && Math.abs(y - bottom) > 2) {
      (box ?? window).scrollTo(0, bottom);
      return;
    }
    seen.current = { y, atEnd: bottom > 0 && y >= bottom - 2, count };
  });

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
  for (const item of v.getVirtualItems()) {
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
