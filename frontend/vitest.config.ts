import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// The shop's local day matters to the data layer: run every test in the
// shop's time zone, set before any worker starts and reads the clock.
process.env.TZ = "Asia/Phnom_Penh";

// Tests that start a chromium or the program's window.
const WINDOWED = ["**/*.browser.test.ts", "**/*.desktop.test.ts"];

export default defineConfig({
  test: {
    exclude: ["node_modules/**", "dist/**"],
    environment: "node",
    testTimeout: 30000,
    env: { TZ: "Asia/Phnom_Penh" },
    // Each browser and desktop test file runs its own chromium or program window:
    // half the cores keep the machine responsive enough. Two at least: a browser
    // file spends much of its time waiting on its own browser, so one worker
    // leaves a core idle.
    maxWorkers: Math.max(2, Math.floor(availableParallelism() / 2)),
    reporters: ["default", "./test/retriedReporter.ts"],
    projects: [
      {
        // Node and jsdom tests (jsdom chosen per file by its @vitest-environment
        // comment) never run a case again: a fault that shows one time in three
        // must fail the run.
        extends: true,
        test: {
          name: "unit",
          include: ["**/*.test.ts", "**/*.test.tsx"],
          exclude: ["node_modules/**", "dist/**", ...WINDOWED],
          retry: 0,
          setupFiles: ["./test/unitSetup.ts"],
        },
      },
      {
        // A case whose browser or window lost a race to a loaded machine runs
        // again, at most twice; the reporter lists every case that needed it.
        // A browser case takes 20 s on an idle machine and several times that on
        // a loaded one: its limits and its polls leave room for the load, since
        // speed is for the benchmarks to measure, not for these tests.
        extends: true,
        test: {
          name: "window",
          include: WINDOWED,
          retry: 2,
          testTimeout: 120_000,
          hookTimeout: 240_000,
          expect: { poll: { timeout: 15_000 } },
        },
      },
    ],
  },
});
