import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";

// The shop's local day matters to the data layer: run every test in the
// shop's time zone, set before any worker starts and reads the clock.
process.env.TZ = "Asia/Phnom_Penh";

export default defineConfig({
  test: {
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    environment: "node",
    testTimeout: 30000,
    env: { TZ: "Asia/Phnom_Penh" },
    // Each browser and desktop test file runs its own chromium or program window, and
    // scanner bursts and PIN pads are timed in milliseconds: half the cores keep the
    // machine responsive enough, and a case that lost a race to the load runs again
    // (a case that fails every time still fails). Two at least: a browser file spends
    // much of its time waiting on its own browser, so one worker leaves a core idle.
    maxWorkers: Math.max(2, Math.floor(availableParallelism() / 2)),
    retry: 2,
  },
});
