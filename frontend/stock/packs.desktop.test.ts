// Opening stock and the base-unit split in the real program window on the
// seeded demo, driven by packs_desktop.py.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/packs_desktop.py", import.meta.url));

it("saves a medicine with stock received, and splits a product after its question", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
