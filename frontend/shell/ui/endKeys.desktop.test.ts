// Ctrl+End and Ctrl+Home in the real window on a shop of 3,000 generated
// products: WebKit scrolls by End and Home alone, so these are the page's own.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop } from "../../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../../test/desktop/list_ends_desktop.py", import.meta.url));

it.each([
  ["Inventory, Products and the register on 3,000 products show their last product by one Ctrl+End and their first by one Ctrl+Home, in Khmer at the window's narrowest", "lists"],
  ["the Reports tab's framed list moves by Ctrl+End and Ctrl+Home after a press in it, and its expiry risk table fits its card at every width, in both languages", "reports"],
])("%s", async (_, part) => {
  const run = await runOnBigShop(DRIVER, 3000, ["--part", part]);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
