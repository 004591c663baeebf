// The built-in product catalogue: a chunk of its own, loaded by the look-up
// only when a barcode or a name search first needs it.
import * as data from "../assets/catalogData.ts";

/** One record; a key is left out when it has no value. */
export interface CatalogItem {
  /** Barcode: 8, 12 or 13 digits. */
  c: string;
  /** Product name. */
  n: string;
  /** Brand. */
  b?: string;
  /** Generic name (active ingredients). */
  g?: string;
  /** Quantity text of the pack. */
  u?: string;
  /** Dosage form. */
  f?: string;
  /** Strength; only with a dosage form. */
  s?: string;
  /** Address of the front picture; never with a dosage form. */
  i?: string;
}

export interface CatalogModule {
  source: string;
  built: string;
  items: readonly CatalogItem[];
}

export const source: string = data.source;
export const built: string = data.built;
export const items: readonly CatalogItem[] = JSON.parse(data.text) as CatalogItem[];

const catalog: CatalogModule = { source, built, items };
export default catalog;
