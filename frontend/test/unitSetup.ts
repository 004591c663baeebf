import { afterAll, afterEach, vi } from "vitest";
import { lineOf } from "./consoleLog";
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

// A passing test prints nothing: a warning or an error on the console that no
// test kept (React's act and flushSync warnings, a failure logged unread)
// still prints, and fails the test that printed it.
const printed: string[] = [];
for (const level of ["warn", "error"] as const) {
  const real = console[level].bind(console);
  console[level] = (...args: unknown[]) => {
    printed.push(lineOf(args));
    real(...args);
  };
}

// A test that fakes the page's timers leaves real ones to the next; the
// engine's warnings no test read are written out under the test that caused them.
afterEach(() => {
  vi.useRealTimers();
  flushEngineWarnings();
  const lines = printed.splice(0);
  if (lines.length) throw new Error(`the test printed on the console:\n${lines.join("\n")}`);
});
afterAll(flushEngineWarnings);

