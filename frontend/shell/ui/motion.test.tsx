// @vitest-environment jsdom
import { useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { useFlip } from "./motion";

afterEach(cleanup);

// jsdom has no layout: each row reports the top its data-top attribute holds.
function List({ rows }: { rows: Array<[string, number]> }) {
  const ref = useRef<HTMLDivElement>(null);
  useFlip(ref, [rows.map((r) => r[0]).join()]);
  return (
    <div ref={ref}>
      {rows.map(([key, top]) => (
        <div key={key} data-flip={key} data-top={top} />
      ))}
    </div>
  );
}
vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
  return { top: Number(this.dataset.top ?? 0) } as DOMRect;
});

function reduced(on: boolean) {
  window.matchMedia = vi.fn((q: string) => ({ matches: on && q.includes("reduce") }) as MediaQueryList);
}
const styleOf = (c: HTMLElement, key: string) => (c.querySelector(`[data-flip="${key}"]`) as HTMLElement).style;

describe("useFlip", () => {
  it("slides moved rows from their old place; leaves new rows and sub-pixel moves alone", () => {
    reduced(false);
    const { container, rerender } = render(<List rows={[["a", 0], ["b", 40], ["c", 80]]} />);
    rerender(<List rows={[["b", 0], ["a", 40.5], ["c", 80.4], ["d", 120]]} />);
    expect(styleOf(container, "b")).toMatchObject({ translate: "0 0", transition: "translate 200ms cubic-bezier(.2,0,0,1)" });
    expect(styleOf(container, "a").transition).toContain("translate 200ms");
    expect(styleOf(container, "c").transition).toBe("");
    expect(styleOf(container, "d").transition).toBe("");
  });

  it("moves nothing when reduced motion is preferred", () => {
    reduced(true);
    const { container, rerender } = render(<List rows={[["a", 0], ["b", 40]]} />);
    rerender(<List rows={[["b", 0], ["a", 40]]} />);
    expect(styleOf(container, "a").transition).toBe("");
    expect(styleOf(container, "b").transition).toBe("");
  });
});
