import { afterAll, afterEach, vi } from "vitest";
import { flushEngineWarnings, routeEngineWarnings } from "./engineLog";

routeEngineWarnings();

// Page tests in jsdom wait for the page as long as a loaded machine needs:
// waitFor and findBy* give up after 10 s instead of 1 s. A wrong answer still
// fails, only later; the time a screen takes is for the benchmarks.
if (typeof document !== "undefined") {
  const { configure } = await import("@testing-library/react");
  configure({ asyncUtilTimeout: 10_000 });
  // React asks a test environment to say it awaits act(); Testing Library
  // says so only where the runner's globals are on, and they are off here.
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  // jsdom lays nothing out and scrolls nothing: a view opening at the page's
  // top (an editor in a list's place), or a row brought to the middle, scrolls
  // nowhere, without a complaint.
  window.scrollTo = () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
}

// A test that fakes the page's timers leaves real ones to the next; the
// engine's warnings no test read are written out under the test that caused them.
afterEach(() => {
  vi.useRealTimers();
  flushEngineWarnings();
});
afterAll(flushEngineWarnings);

