// Runs only the help's screenshot script (npm run help-shots): it rewrites
// the pictures under assets/help/, so the test command never runs it.
import { defineConfig } from "vitest/config";

process.env.TZ = "Asia/Phnom_Penh";

export default defineConfig({
  test: {
    include: ["test/helpShots.script.ts"],
    environment: "node",
    testTimeout: 300_000,
    hookTimeout: 300_000,
    env: { TZ: "Asia/Phnom_Penh" },
  },
});
