// The owner's dashboard in the real program window on the seeded encrypted
// demo: Khmer dates, and a CSV export saved into the data folder.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/dashboard_desktop.py", import.meta.url));

it("Khmer dates on the dashboard; a products export lands in the exports folder", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
