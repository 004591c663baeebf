import { afterEach, vi } from "vitest";

// Page tests in jsdom wait for the page as long as a loaded machine needs:
// waitFor and findBy* give up after 10 s instead of 1 s. A wrong answer still
// fails, only later; the time a screen takes is for the benchmarks.
if (typeof document !== "undefined") {
  const { configure } = await import("@testing-library/react");
  configure({ asyncUtilTimeout: 10_000 });
}

// A test that fakes the page's timers leaves real ones to the next.
afterEach(() => {
  vi.useRealTimers();
});

