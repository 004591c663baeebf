// @vitest-environment jsdom
import { useRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { usePullToRefresh } from "./usePullToRefresh";

let state = { pull: 0, busy: false, ready: false };
function Frame({ onRefresh }: { onRefresh: () => unknown }) {
  const ref = useRef<HTMLDivElement>(null);
  state = usePullToRefresh(ref, onRefresh);
  return (
    <div ref={ref} id="frame">
      <p id="text">list</p>
      <div className="tbl-wrap">
        <span id="cell">cell</span>
      </div>
      <input id="field" />
    </div>
  );
}

function touch(target: Element, type: string, y?: number) {
  const e = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(e, "touches", { value: y === undefined ? [] : [{ clientY: y }] });
  act(() => void target.dispatchEvent(e));
  return e;
}
/** A finger from y=100 down by `by` pixels, then lifted. */
function drag(target: Element, by: number) {
  touch(target, "touchstart", 100);
  const move = touch(target, "touchmove", 100 + by);
  const during = { ...state };
  touch(target, "touchend");
  return { during, prevented: move.defaultPrevented };
}

function pointer(coarse: boolean) {
  window.matchMedia = vi.fn((q: string) => ({ matches: coarse && q === "(pointer: coarse)" }) as MediaQueryList);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("usePullToRefresh", () => {
  it("springs back without a refresh under 56 px (finger moved 143 px → 50 px)", () => {
    pointer(true);
    const refresh = vi.fn();
    const { container } = render(<Frame onRefresh={refresh} />);
    const { during, prevented } = drag(container.querySelector("#text")!, 143);
    expect(during.pull).toBeCloseTo(50.05);
    expect(during.ready).toBe(false);
    expect(prevented).toBe(true);
    expect(state.pull).toBe(0);
    expect(refresh).not.toHaveBeenCalled();
  });

  it("refreshes past 56 px, holds at 42 px for 450 ms, also when the refresh throws", () => {
    pointer(true);
    const refresh = vi.fn(() => {
      throw new Error("offline");
    });
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(<Frame onRefresh={refresh} />);
    const { during } = drag(container.querySelector("#text")!, 400);
    expect(during.pull).toBeCloseTo(89.6);
    expect(during.ready).toBe(true);
    expect(refresh).toHaveBeenCalledTimes(1);
    expect(state).toMatchObject({ busy: true, pull: 42 });
    act(() => void vi.advanceTimersByTime(449));
    expect(state.busy).toBe(true);
    act(() => void vi.advanceTimersByTime(1));
    expect(state).toMatchObject({ busy: false, pull: 0 });
    quiet.mockRestore();
  });

  it.each(["#cell", "#field"])("never starts from inside %s", (sel) => {
    pointer(true);
    const refresh = vi.fn();
    const { container } = render(<Frame onRefresh={refresh} />);
    const { during, prevented } = drag(container.querySelector(sel)!, 400);
    expect(during.pull).toBe(0);
    expect(prevented).toBe(false);
    expect(refresh).not.toHaveBeenCalled();
  });

  it("does nothing on a mouse-driven device", () => {
    pointer(false);
    const refresh = vi.fn();
    const { container } = render(<Frame onRefresh={refresh} />);
    const { during } = drag(container.querySelector("#text")!, 400);
    expect(during.pull).toBe(0);
    expect(refresh).not.toHaveBeenCalled();
  });
});
