// Receiving a delivery in the real program window on the seeded demo (see test/desktopDemo.ts).
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/purchasing_desktop.py", import.meta.url));

it("posts a riel-costed delivery with a typed expiry date", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
