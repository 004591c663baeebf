// A stock count in the real program window on the seeded demo: the count's
// cancel question is answered in its dialog by the driver's clicks.
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { DESKTOP_CASE_MS, desktopMissing, failedChecks, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/inventory_desktop.py", import.meta.url));

it.skipIf(desktopMissing.length > 0)("the count's cancel question is answered in its dialog", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expect(failedChecks(run.out)).toEqual([]);
  expect(run.code, run.out).toBe(0);
}, DESKTOP_CASE_MS);
