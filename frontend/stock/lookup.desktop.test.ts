// The barcode look-up in the real program window, with no network, driven by
// lookup_desktop.py.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/lookup_desktop.py", import.meta.url));

it("a look-up with no network finds nothing and the form still saves", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
