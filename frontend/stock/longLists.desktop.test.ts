// Inventory and Products on a shop of 3,000 generated products in the real
// window: rows drawn as seen, the search, End, folds, Tab, a focus sent from
// the alerts for the last product, the way back from the editor and a count,
// the Reports tab's frames, and screenshots of both lists. Each share of the
// checks runs in a program of its own, within its case's time on a slow machine.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { BIG_SHOP_PICTURES, DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/long_lists_desktop.py", import.meta.url));
const PICTURES_DRIVER = fileURLToPath(new URL("../test/desktop/list_pictures_desktop.py", import.meta.url));

it.each([
  ["Inventory and Products on 3,000 products keep a screenful of rows and lose nothing the person does", "lists"],
  ["Inventory on 3,000 products shows its last product by one End, in Khmer at the window's narrowest", "end-inventory"],
  ["Products on 3,000 products shows its last product by one End, in Khmer at the window's narrowest", "end-products"],
  ["Products on 3,000 products keeps its last product whole at the page's bottom after one End, rows measured late above and below the screen, and leaves the person's place alone once they scroll back up", "late"],
  ["Inventory and Products on 3,000 products come back to the row the person left; the Reports tab's long lists stand in frames", "back"],
])("%s", async (_, part) => {
  const run = await runOnBigShop(DRIVER, 3000, ["--products", "3000", "--part", part]);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);

it("Inventory, Products and the barcode view on 1,000 products read only the pictures they show, each beside its own product", async () => {
  const run = await runOnBigShop(PICTURES_DRIVER, 1000, ["--pictures", JSON.stringify(BIG_SHOP_PICTURES)]);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
