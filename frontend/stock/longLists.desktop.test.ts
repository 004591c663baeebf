// Inventory and Products on a shop of 3,000 generated products in the real
// window: rows drawn as seen, the search, End, folds, Tab, a focus sent from
// the alerts for the last product, and screenshots of both lists.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { BIG_SHOP_PICTURES, DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/long_lists_desktop.py", import.meta.url));
const PICTURES_DRIVER = fileURLToPath(new URL("../test/desktop/list_pictures_desktop.py", import.meta.url));

it("Inventory and Products on 3,000 products keep a screenful of rows and lose nothing the person does", async () => {
  const run = await runOnBigShop(DRIVER, 3000, ["--products", "3000"]);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);

it("Inventory, Products and the barcode view on 1,000 products read only the pictures they show, each beside its own product", async () => {
  const run = await runOnBigShop(PICTURES_DRIVER, 1000, ["--pictures", JSON.stringify(BIG_SHOP_PICTURES)]);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
