// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { untilMidnight, useToday } from "./today";

// 23:59 on 16 December in Phnom Penh (UTC+7).
const EVENING = new Date("2026-12-16T16:59:00.000Z");

let renders = 0;
function Header() {
  renders++;
  return <p>{useToday()}</p>;
}
const shown = () => screen.getByRole("paragraph").textContent;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"], now: EVENING });
  renders = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("counts the time to the next local midnight", () => {
  expect([untilMidnight(EVENING), untilMidnight(new Date("2026-12-16T17:00:00.000Z"))]).toEqual([60_000, 86_400_000]);
});

it("moves at local midnight, night after night, and a view that follows it draws the new day", () => {
  render(<Header />);
  expect(shown()).toBe("2026-12-16");
  act(() => vi.advanceTimersByTime(59_000));
  const before = renders;
  expect(shown()).toBe("2026-12-16");
  act(() => vi.advanceTimersByTime(1_000));
  expect(shown()).toBe("2026-12-17");
  expect(renders).toBe(before + 1);
  act(() => vi.advanceTimersByTime(86_400_000));
  expect(shown()).toBe("2026-12-18");
});

// The machine slept: the clock moved on, the timer did not fire.
it.each([
  ["the page comes back into view", () => document.dispatchEvent(new Event("visibilitychange"))],
  ["the window gets the focus", () => window.dispatchEvent(new Event("focus"))],
  ["the page is shown again", () => window.dispatchEvent(new Event("pageshow"))],
  ["the page resumes", () => document.dispatchEvent(new Event("resume"))],
])("reads the clock again when %s", (_, wake) => {
  render(<Header />);
  vi.setSystemTime(new Date("2026-12-17T01:00:00.000Z"));
  expect(shown()).toBe("2026-12-16");
  act(wake);
  expect(shown()).toBe("2026-12-17");
  // Armed again from the new time: the next midnight still moves it.
  act(() => vi.advanceTimersByTime(16 * 3_600_000));
  expect(shown()).toBe("2026-12-18");
});
