// The Inventory of a shop of 3,000 generated products in the real window,
// searched key by key: the page stops scrolling as the list narrows, and the
// list's frame stays where it stood, in English and Khmer, at 1280 px and at 900.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/inventory_search_desktop.py", import.meta.url));

it("a search narrowing the Inventory of 3,000 products to a few leaves its frame where it stood, and a few products' columns stay put whether the page scrolls or not", async () => {
  const run = await runOnBigShop(DRIVER, 3000);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
