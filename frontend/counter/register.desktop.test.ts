// The register in the real program window: the demo seeded into a fresh
// encrypted data folder through quenby-host, then register_desktop.py drives
// build/quenby-automation on it with WebKitWebDriver under Xvfb; the second
// case does the same on the demo with thousands of generated products added.
import { fileURLToPath } from "node:url";
import { it } from "vitest";
import { BIG_SHOP_LAST } from "../test/bigShop";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop, runOnSeededDemo } from "../test/desktopDemo";

const DRIVER = fileURLToPath(new URL("../test/desktop/register_desktop.py", import.meta.url));
const BIG_DRIVER = fileURLToPath(new URL("../test/desktop/register_big_desktop.py", import.meta.url));
const BIG_SHOP = 3_000;

it("a scan in the program's window adds Ibuprofen at ≈ 3,700៛", async () => {
  const run = await runOnSeededDemo(DRIVER);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);

it("on a shop of 3,000 products the grid holds a screenful of tiles, and the last product is added by search and at the grid's end", async () => {
  const run = await runOnBigShop(BIG_DRIVER, BIG_SHOP, ["--last", BIG_SHOP_LAST, "--products", String(BIG_SHOP)]);
  expectDriverPassed(run);
}, DESKTOP_CASE_MS);
