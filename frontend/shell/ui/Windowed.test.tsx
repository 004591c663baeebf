// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { OVERSCAN_ROWS, WHOLE_LIST_ROWS, Windowed, type WindowedHandle } from "./Windowed";

const ROW = 40;

function List({ n, handle }: { n: number; handle?: React.Ref<WindowedHandle> }) {
  return (
    <table>
      <tbody>
        <Windowed
          count={n}
          estimate={ROW}
          rowKey={(i) => `p${i}`}
          span={1}
          handle={handle}
          row={(i, measure) => (
            <tr key={i} ref={measure} data-index={i}>
              <td>{`Product ${i}`}</td>
            </tr>
          )}
        />
      </tbody>
    </table>
  );
}

const drawn = (c: HTMLElement) => [...c.querySelectorAll("tr[data-index]")].map((r) => Number(r.getAttribute("data-index")));
const spacers = (c: HTMLElement) =>
  [...c.querySelectorAll<HTMLElement>("tr.win-spacer td")].reduce((sum, td) => sum + parseFloat(td.style.height || "0"), 0);

// jsdom neither lays out nor scrolls: the window's scroll is a number the list
// reads, and every box sits at the document's top, so it moves up as the page scrolls.
const layoutless = HTMLElement.prototype.getBoundingClientRect;
const placeWindow = (top: number) => Object.defineProperty(window, "scrollY", { value: top, configurable: true });
const tellScroll = () => window.dispatchEvent(new Event("scroll"));

/** The browser's scroll, as the person's wheel or key moves it: the page moves, and the scroll is told. */
function scrollWindowTo(top: number): void {
  placeWindow(top);
  tellScroll();
}

/**
 * Boxes placed against the window's scroll, and a scroll the list can move:
 * as a browser does, the page moves in the call and the scroll is told after
 * it, never inside the list's own call (which may be React drawing).
 */
function scrollingWindow(): void {
  HTMLElement.prototype.getBoundingClientRect = () => new DOMRect(0, -window.scrollY, 0, 0);
  window.scrollTo = ((a: ScrollToOptions | number, b?: number) => {
    placeWindow(typeof a === "number" ? (b ?? 0) : (a.top ?? 0));
    setTimeout(tellScroll, 0);
  }) as typeof window.scrollTo;
}

function windowPutBack(): void {
  // Unmounted first: a list left listening would take the scroll back to the top.
  cleanup();
  scrollWindowTo(0);
  HTMLElement.prototype.getBoundingClientRect = layoutless;
}

describe("a windowed list", () => {
  beforeEach(scrollingWindow);
  afterEach(windowPutBack);

  const screenful = Math.ceil(window.innerHeight / ROW) + OVERSCAN_ROWS + 1;
  it.each([
    ["a list of as many rows as are drawn whole is drawn whole", WHOLE_LIST_ROWS, WHOLE_LIST_ROWS, WHOLE_LIST_ROWS],
    ["one row more and it draws a screenful and a margin", WHOLE_LIST_ROWS + 1, window.innerHeight / ROW, screenful],
    ["a long list draws a screenful and a margin", 10_000, window.innerHeight / ROW, screenful],
  ])("%s", (_name, n, least, most) => {
    const { container } = render(<List n={n} />);
    const rows = drawn(container);
    expect(rows[0]).toBe(0);
    expect(rows.length).toBeLessThanOrEqual(most);
    expect(rows.length).toBeGreaterThanOrEqual(least);
    // The spacers stand for every row not drawn, so the page scrolls as far as the whole list.
    expect(spacers(container) + rows.length * ROW).toBe(n * ROW);
  });

  it("brings the last of 10,000 rows into the document when asked", async () => {
    const handle = createRef<WindowedHandle>();
    // The page is as tall as the whole list: how far it can scroll.
    Object.defineProperty(document.documentElement, "scrollHeight", { value: 10_000 * ROW, configurable: true });
    const { container } = render(<List n={10_000} handle={handle} />);
    await act(async () => {
      handle.current?.scrollToIndex(9_999, "center");
      await new Promise((r) => setTimeout(r, 50));
    });
    const rows = drawn(container);
    expect(rows).toContain(9_999);
    expect(rows).not.toContain(0);
    expect(spacers(container) + rows.length * ROW).toBe(10_000 * ROW);
  });

  it("keeps the focused row drawn when the list scrolls far from it, with a spacer on each side", async () => {
    const { container } = render(<List n={5_000} />);
    const row = container.querySelector<HTMLElement>('tr[data-index="2"]')!;
    row.tabIndex = 0;
    act(() => row.focus());
    await act(async () => {
      scrollWindowTo(2_000 * ROW);
      await new Promise((r) => setTimeout(r, 50));
    });
    const rows = drawn(container);
    expect(rows).toContain(2);
    expect(rows.some((i) => i > 1_990)).toBe(true);
    expect(document.activeElement).toBe(row);
    expect(spacers(container) + rows.length * ROW).toBe(5_000 * ROW);
  });
});

// Rows whose drawn height differs from their guess: each row measures what its
// `data-h` says (jsdom lays nothing out), a product row 64 px against a guess of
// 40, a batch (unless said, every tenth row) 50 against 30.
function Measured({
  n,
  height,
  batch = (i) => i % 10 === 9,
  listKey = (i) => `p${i}`,
  handle,
}: {
  n: number;
  height: (i: number) => number;
  batch?: (i: number) => boolean;
  listKey?: (i: number) => string;
  handle?: React.Ref<WindowedHandle>;
}) {
  return (
    <table>
      <tbody>
        <Windowed
          count={n}
          estimate={(i) => (batch(i) ? 30 : 40)}
          rowKey={listKey}
          span={1}
          handle={handle}
          row={(i, measure) => (
            <tr key={i} ref={measure} data-index={i} data-h={height(i)}>
              <td>{`Row ${i}`}</td>
            </tr>
          )}
        />
      </tbody>
    </table>
  );
}

describe("a windowed list's rows measured other than their guess", () => {
  const real = (i: number) => (i % 10 === 9 ? 50 : 64);
  const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
  const drawnHeight = (c: HTMLElement) => [...c.querySelectorAll<HTMLElement>("tr[data-index]")].reduce((sum, r) => sum + Number(r.dataset.h), 0);
  const below = (c: HTMLElement) => parseFloat(c.querySelector<HTMLElement>("tbody > tr:last-child.win-spacer td")?.style.height ?? "0");
  const before = (c: HTMLElement) => parseFloat(c.querySelector<HTMLElement>("tr.win-spacer + tr.win-spacer td")?.style.height ?? "0");
  beforeEach(() => {
    HTMLElement.prototype.getBoundingClientRect = () => new DOMRect(0, -window.scrollY, 0, 0);
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return Number(this.dataset.h ?? 0);
      },
    });
  });
  afterEach(() => {
    cleanup();
    scrollWindowTo(0);
    HTMLElement.prototype.getBoundingClientRect = layoutless;
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
    delete (document.documentElement as { scrollHeight?: number }).scrollHeight;
  });

  it("makes the page as tall as every row, each kind at what its drawn rows measure, once a screenful is drawn", async () => {
    const { container } = render(<Measured n={10_000} height={real} />);
    await act(async () => {});
    expect(spacers(container) + drawnHeight(container)).toBe(9_000 * 64 + 1_000 * 50);
  });

  it("gives the rows of a kind not yet drawn their own guess, then their own measure, whatever the other kind measures", async () => {
    // Its first screenful products alone, the rest batches alone (a product's batches unfolded far down): one
    // average for both kinds would give every batch a product's height.
    const products = 100;
    const batch = (i: number) => i >= products;
    const height = (i: number) => (batch(i) ? 50 : 64);
    const handle = createRef<WindowedHandle>();
    Object.defineProperty(document.documentElement, "scrollHeight", { value: 1_000 * 64, configurable: true });
    const { container } = render(<Measured n={1_000} height={height} batch={batch} handle={handle} />);
    await act(async () => {});
    expect(drawn(container).every((i) => i < products)).toBe(true);
    expect(spacers(container) + drawnHeight(container)).toBe(products * 64 + 900 * 30);
    await act(async () => {
      handle.current?.scrollToIndex(500, "start");
      await new Promise((r) => setTimeout(r, 250));
    });
    // The batches below the screen are given what the drawn ones measure (those above keep theirs, so nothing moves).
    const rows = drawn(container);
    expect(rows.every(batch)).toBe(true);
    expect(below(container)).toBe((999 - rows.at(-1)!) * 50);
  });

  it("keeps the heights given to the rows above the screen when rows drawn further down measure otherwise", async () => {
    // Rows far down the list are taller: were the rows above given their height, the screen's rows would move down.
    const height = (i: number) => (i < 1_000 ? real(i) : 90);
    const handle = createRef<WindowedHandle>();
    Object.defineProperty(document.documentElement, "scrollHeight", { value: 10_000 * 90, configurable: true });
    const { container, rerender } = render(<Measured n={10_000} height={height} handle={handle} />);
    await act(async () => {});
    await act(async () => {
      handle.current?.scrollToIndex(5_000, "start");
      await new Promise((r) => setTimeout(r, 250));
    });
    const first = drawn(container)[0];
    expect(first).toBeGreaterThan(4_000);
    const above = before(container);
    // The list's owner draws again (new figures): every row is laid out afresh.
    rerender(<Measured n={10_000} height={height} listKey={(i) => `p${i}`} handle={handle} />);
    await act(async () => {});
    expect(drawn(container)[0]).toBe(first);
    expect(before(container)).toBe(above);
  });
});

// What the list remembers of the page's ends, on a page whose height the test
// sets (jsdom lays nothing out) and a scroll the test moves as the browser's
// smooth End would.
describe("a windowed list's hold on the page's end", () => {
  const clientRects = HTMLElement.prototype.getClientRects;
  const pageHeight = (h: number) => Object.defineProperty(document.documentElement, "scrollHeight", { value: h, configurable: true });
  const wait = (ms: number) => act(() => new Promise<void>((r) => setTimeout(r, ms)));
  beforeEach(() => {
    scrollingWindow();
    // Shown: a list on a view that is not shown leaves the page alone.
    HTMLElement.prototype.getClientRects = () => [new DOMRect()] as unknown as DOMRectList;
  });
  afterEach(() => {
    windowPutBack();
    HTMLElement.prototype.getClientRects = clientRects;
    delete (document.documentElement as { scrollHeight?: number }).scrollHeight;
  });

  it("takes the page to its end after one End that came to rest at the bottom the page had at the press, however often the page changed before its scroll began", async () => {
    pageHeight(400_000);
    const { rerender } = render(<List n={10_000} />);
    // The page has stood still a while.
    await wait(1_100);
    // Rows on the screen grow (a picture, the language) before the list has looked: End is pressed then.
    pageHeight(401_000);
    const pressedAt = 401_000 - window.innerHeight;
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "End" })));
    // The list measures them, in two steps, before the browser's scroll begins.
    for (const h of [402_000, 403_000]) {
      pageHeight(h);
      rerender(<List n={10_000} />);
    }
    // The browser's smooth End: on its way, then at rest at the bottom it was pressed at.
    act(() => scrollWindowTo(200_000));
    act(() => scrollWindowTo(pressedAt));
    await wait(400);
    expect(window.scrollY).toBe(403_000 - window.innerHeight);
  });
});
