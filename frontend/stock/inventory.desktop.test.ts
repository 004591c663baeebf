// A stock count in the real program window on the seeded demo: the count's
// cancel question is answered through WebDriver's alert commands.
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { DESKTOP_CASE_MS, desktopMissing, failedChecks, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/inventory_desktop.py", import.meta.url));

it.skipIf(desktopMissing.length > 0)("the count's cancel question is answered through the alert commands", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expect(failedChecks(run.out)).toEqual([]);
  expect(run.code, run.out).toBe(0);
}, DESKTOP_CASE_MS);
