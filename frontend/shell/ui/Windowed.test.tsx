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
function scrollWindowTo(top: number): void {
  Object.defineProperty(window, "scrollY", { value: top, configurable: true });
  window.dispatchEvent(new Event("scroll"));
}

describe("a windowed list", () => {
  beforeEach(() => {
    HTMLElement.prototype.getBoundingClientRect = () => new DOMRect(0, -window.scrollY, 0, 0);
    window.scrollTo = ((a: ScrollToOptions | number, b?: number) =>
      scrollWindowTo(typeof a === "number" ? (b ?? 0) : (a.top ?? 0))) as typeof window.scrollTo;
  });
  afterEach(() => {
    // Unmounted first: a list left listening would take the scroll back to the top.
    cleanup();
    scrollWindowTo(0);
    HTMLElement.prototype.getBoundingClientRect = layoutless;
  });

  it.each([
    ["a short list is drawn whole", WHOLE_LIST_ROWS, WHOLE_LIST_ROWS],
    ["a long list draws a screenful and a margin", 10_000, Math.ceil(window.innerHeight / ROW) + OVERSCAN_ROWS + 1],
  ])("%s", (_name, n, most) => {
    const { container } = render(<List n={n} />);
    const rows = drawn(container);
    expect(rows[0]).toBe(0);
    expect(rows.length).toBeLessThanOrEqual(most);
    expect(rows.length).toBeGreaterThan(Math.min(n, window.innerHeight / ROW) - 1);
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
