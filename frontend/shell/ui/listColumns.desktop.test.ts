// Every column of the lists that grow with the shop, whole, in the real window
// on a shop of 3,000 generated products whose widest cells lie far from each
// list's top: driven by list_columns_desktop.py, one share of the lists a case.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { widestFarDown } from "../../test/bigShop";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop, WINDOW_TOOLS } from "../../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../../test/desktop/list_columns_desktop.py", import.meta.url));

it.each([
  ["The Inventory", "inventory"],
  ["The products' list", "products"],
  ["The barcodes' list, also with labels queued,", "barcodes"],
  ["The alerts, the deliveries and the suppliers", "others"],
])("%s on 3,000 products shows every column whole, in English and Khmer at 1280 px and in Khmer at the window's narrowest", async (_, lists) => {
  expectDriverPassed(await runOnBigShop(DRIVER, 3000, ["--lists", lists], undefined, WINDOW_TOOLS, widestFarDown));
}, DESKTOP_CASE_MS);
