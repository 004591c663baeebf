// The drawer's closing prompt and the customer window in the real program
// window: the demo seeded into a fresh encrypted data folder through
// quenby-host, then drawer_desktop.py drives build/quenby-automation on it.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/drawer_desktop.py", import.meta.url));

it(
  "closing with an open drawer asks for the count; Escape stays, Skip closes and leaves it open; the customer window shows the rate",
  async () => {
    const run = await runOnSeededDemo(DRIVER);
    expectDriverPassed(run);
  },
  360_000,
);
