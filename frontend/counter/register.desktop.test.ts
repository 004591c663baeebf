// The register in the real program window: the demo seeded into a fresh
// encrypted data folder through quenby-host, then register_desktop.py drives
// build/quenby-automation on it with WebKitWebDriver under Xvfb.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/register_desktop.py", import.meta.url));

it("a scan in the program's window adds Ibuprofen at ≈ 3,700៛", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
