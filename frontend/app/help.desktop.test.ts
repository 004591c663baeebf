// The help in the real program window on the seeded demo: its pictures load
// from the program's own scheme as images.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/help_desktop.py", import.meta.url));

it("the help's twelve pictures load from the program's scheme as JPEGs", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
