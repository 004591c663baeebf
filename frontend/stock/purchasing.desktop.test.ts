// Receiving a delivery in the real program window on the seeded demo (see test/desktopDemo.ts).
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { DESKTOP_CASE_MS, desktopMissing, failedChecks, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/purchasing_desktop.py", import.meta.url));

it.skipIf(desktopMissing.length > 0)("posts a riel-costed delivery with a typed expiry date", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expect(failedChecks(run.out)).toEqual([]);
  expect(run.code, run.out).toBe(0);
}, DESKTOP_CASE_MS);
