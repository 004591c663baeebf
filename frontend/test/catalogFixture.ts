// Test-only catalogue records: codes from the restricted ranges (EAN-13 20-29,
// UPC-A and EAN-8 starting with 2), so none is a real product, and invented
// names. Vitest reaches them through the look-up's catalogue loader; the
// browser tests' build aliases the catalogue's data module to this one.
import text from "./catalogFixture.json?raw";
import type { CatalogItem } from "../stock/catalog";

export { text };
export const source = "Test records (invented)";
export const built = "2026-01-01";
export const items: readonly CatalogItem[] = JSON.parse(text) as CatalogItem[];
