// A stock count in the real program window on the seeded demo: the count's
// cancel question is answered in its dialog by the driver's clicks.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/inventory_desktop.py", import.meta.url));

it("the count's cancel question is answered in its dialog", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
