// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { RollingNumber } from "./RollingNumber";

afterEach(cleanup);

const view = (text: string) => (
  <StrictMode>
    <RollingNumber text={text} />
  </StrictMode>
);
// One entry per visible character: [character, delay or null for static text].
function cells(container: HTMLElement) {
  return Array.from(container.querySelector(".roll-vis")!.children).map((el) => {
    const strip = el.querySelector<HTMLElement>(".roll-strip");
    if (!strip) return [el.textContent, null];
    const digit = Math.round(-parseFloat(strip.style.transform.replace("translateY(", "")) / 10);
    return [String(digit), strip.style.transitionDelay];
  });
}

describe("RollingNumber", () => {
  it("rolls nothing at the first render and keeps the plain text for screen readers", () => {
    const { container } = render(view("$9.99"));
    expect(cells(container)).toEqual([["$", null], ["9", "0ms"], [".", null], ["9", "0ms"], ["9", "0ms"]]);
    expect(container.querySelector(".sr")!.textContent).toBe("$9.99");
    expect(container.querySelector(".roll-vis")!.getAttribute("aria-hidden")).toBe("true");
  });

  it("$9.99 → $10.00: the new 1 shows at once, the zeros follow 100 ms apart", () => {
    const { container, rerender } = render(view("$9.99"));
    const lastColumn = container.querySelector(".roll-vis")!.lastElementChild;
    rerender(view("$10.00"));
    expect(cells(container)).toEqual([
      ["$", null],
      ["1", "0ms"],
      ["0", "100ms"],
      [".", null],
      ["0", "200ms"],
      ["0", "300ms"],
    ]);
    // Columns are kept by position from the right, so the last digit rolls in place.
    expect(container.querySelector(".roll-vis")!.lastElementChild).toBe(lastColumn);
  });

  it("counts only digits that changed, leftmost first", () => {
    const { container, rerender } = render(view("1,234៛"));
    rerender(view("1,294៛"));
    expect(cells(container)).toEqual([["1", "0ms"], [",", null], ["2", "0ms"], ["9", "0ms"], ["4", "0ms"], ["៛", null]]);
    rerender(view("2,295៛"));
    expect(cells(container).map((c) => c[1])).toEqual(["0ms", null, "0ms", "0ms", "100ms", null]);
  });

  it("rolls nothing when re-rendered with the same text", () => {
    const { container, rerender } = render(view("$1.00"));
    rerender(view("$2.50"));
    rerender(view("$2.50"));
    expect(cells(container).map((c) => c[1])).toEqual([null, "0ms", null, "0ms", "0ms"]);
  });
});
