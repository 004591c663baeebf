// Products and Inventory in the real window, the language switched while the
// list is open: driven by list_language_desktop.py on a shop of 300 generated
// products, enough for both lists to be drawn as seen.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/list_language_desktop.py", import.meta.url));

it("Products and Inventory, switched to Khmer and back while open, lay their columns out as a fresh open in that language does", async () => {
  expectDriverPassed(await runOnBigShop(DRIVER, 300));
}, DESKTOP_CASE_MS);
