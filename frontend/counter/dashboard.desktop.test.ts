// The owner's dashboard in the real program window on the seeded encrypted
// demo: Khmer dates, and a CSV export saved into the data folder.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, desktopMissing, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/dashboard_desktop.py", import.meta.url));

it.skipIf(desktopMissing.length > 0)("Khmer dates on the dashboard; a products export lands in the exports folder", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
