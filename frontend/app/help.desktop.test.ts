// The help in the real program window on the seeded demo: its pictures load
// from the program's own scheme as images.
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { DESKTOP_CASE_MS, desktopMissing, failedChecks, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/help_desktop.py", import.meta.url));

it.skipIf(desktopMissing.length > 0)("the help's twelve pictures load from the program's scheme as JPEGs", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expect(failedChecks(run.out)).toEqual([]);
  expect(run.code, run.out).toBe(0);
}, DESKTOP_CASE_MS);
