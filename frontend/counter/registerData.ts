// What the register loads, in its order, and the look-ups it builds from it.
// A plain module, so the benchmarks time the very loader the screen runs.
import type { DbAdapter } from "../data/adapter";
import { packUnitsByProduct, type PackUnit } from "../ledger/packUnits";
import { listCategories, listProductsNoPictures, type CategoryRow, type ProductListRow } from "../ledger/catalogue";
import { openDrawerSession, type DrawerSession } from "../ledger/drawer";
import { sellableStockMap } from "../ledger/stock";
import { ensurePictures } from "../shell/pictures";

export interface RegisterData {
  products: readonly ProductListRow[];
  stock: ReadonlyMap<number, number>;
  packs: ReadonlyMap<number, readonly PackUnit[]>;
  categories: readonly CategoryRow[];
  drawer: DrawerSession | null;
}

export const EMPTY_REGISTER: RegisterData = {
  products: [],
  stock: new Map(),
  packs: new Map(),
  categories: [],
  drawer: null,
};

/**
 * Reads the register's pieces in order, handing each to `apply` as it comes.
 * A failing read ends the load and is thrown: the pieces read before it are
 * applied, the later ones keep what they had.
 */
export async function loadRegister(db: DbAdapter, apply: (patch: Partial<RegisterData>) => void): Promise<void> {
  apply({ products: await listProductsNoPictures(db) });
  apply({ stock: await sellableStockMap(db) });
  apply({ packs: await packUnitsByProduct(db) });
  apply({ categories: await listCategories(db) });
  apply({ drawer: await openDrawerSession(db) });
}

/** About as many tiles as a wide screen shows at once, with the row below it. */
export const FIRST_SCREEN_TILES = 48;

/**
 * The whole reload as the screen runs it without a screen: the rows, then the
 * pictures the store lacks among the first screenful of tiles. The screen
 * itself asks for each tile's picture as the tile comes near the screen.
 */
export async function reloadRegister(db: DbAdapter, apply: (patch: Partial<RegisterData>) => void = () => {}): Promise<void> {
  let products: readonly ProductListRow[] = [];
  await loadRegister(db, (patch) => {
    if (patch.products) products = patch.products;
    apply(patch);
  });
  await ensurePictures(
    db,
    products
      .slice(0, FIRST_SCREEN_TILES)
      .filter((p) => p.has_image)
      .map((p) => p.id),
  );
}

// ---------------------------------------------------------------------------
// Keeping unchanged rows as they were, so a reload that changes nothing
// re-renders no tile.

function sameRow(a: object, b: object): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.is((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/** The new rows, with each row equal to the old one at its id replaced by that old row; the old list when all are. */
export function shareRows<T extends { id: number }>(old: readonly T[], next: readonly T[]): readonly T[] {
  const byId = new Map(old.map((r) => [r.id, r]));
  let all = old.length === next.length;
  const out = next.map((r, i) => {
    const prev = byId.get(r.id);
    const kept = prev !== undefined && sameRow(prev, r) ? prev : r;
    if (kept !== old[i]) all = false;
    return kept;
  });
  return all ? old : out;
}

/** The same for a map of row lists: unchanged lists, and the old map when nothing changed. */
export function sharePacks<T extends { id: number }>(
  old: ReadonlyMap<number, readonly T[]>,
  next: ReadonlyMap<number, readonly T[]>,
): ReadonlyMap<number, readonly T[]> {
  let all = old.size === next.size;
  const out = new Map<number, readonly T[]>();
  for (const [id, list] of next) {
    const kept = shareRows(old.get(id) ?? [], list);
    if (kept !== old.get(id)) all = false;
    out.set(id, kept);
  }
  return all ? old : out;
}

export function shareMap<V>(old: ReadonlyMap<number, V>, next: ReadonlyMap<number, V>): ReadonlyMap<number, V> {
  if (old.size !== next.size) return next;
  for (const [k, v] of next) if (!Object.is(old.get(k), v)) return next;
  return old;
}

// ---------------------------------------------------------------------------
// Look-ups

export interface ScanTarget {
  product: ProductListRow;
  pack: PackUnit | null;
}

const NO_PACKS: readonly PackUnit[] = [];
const sellableCache = new WeakMap<readonly PackUnit[], readonly PackUnit[]>();

/** A product's sellable packs; the same array for the same (shared) pack list. */
export function sellablePacks(packs: RegisterData["packs"], productId: number): readonly PackUnit[] {
  const list = packs.get(productId);
  if (!list) return NO_PACKS;
  let out = sellableCache.get(list);
  if (!out) {
    out = list.filter((p) => p.sellable === 1);
    if (out.length === 0) out = NO_PACKS;
    sellableCache.set(list, out);
  }
  return out;
}

/**
 * Code to product and unit: each product's own code in its base unit, then
 * its sellable packs' codes; a later entry wins, so a pack's code beats the
 * same code on its product, and the later of two products wins.
 */
export function barcodeMap(products: readonly ProductListRow[], packs: RegisterData["packs"]): Map<string, ScanTarget> {
  const map = new Map<string, ScanTarget>();
  for (const product of products) {
    if (product.barcode) map.set(product.barcode, { product, pack: null });
    for (const pack of sellablePacks(packs, product.id)) if (pack.barcode) map.set(pack.barcode, { product, pack });
  }
  return map;
}

/** Whether a product shows under the category filter and the search text (pack codes are not searched). */
export function passesFilter(product: ProductListRow, category: number | "all", search: string): boolean {
  if (category !== "all" && product.category_id !== category) return false;
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return searchText(product).includes(q);
}

// Rows are shared across reloads, so each product's text is lowered once, not at every key.
const searchTexts = new WeakMap<ProductListRow, string>();
function searchText(product: ProductListRow): string {
  let text = searchTexts.get(product);
  if (text === undefined) {
    text = [product.name, product.generic, product.brand, product.barcode].map((v) => v ?? "").join(" ").toLowerCase();
    searchTexts.set(product, text);
  }
  return text;
}
