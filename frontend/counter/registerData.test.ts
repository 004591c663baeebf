import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { PackUnit } from "../ledger/packUnits";
import type { ProductListRow } from "../ledger/catalogue";
import { addBatch, addPackUnit, addProduct, openDrawerRow } from "../test/ledgerFixtures";
import { barcodeMap, loadRegister, passesFilter, shareRows, sharePacks, type RegisterData } from "./registerData";

const product = (id: number, more: Partial<ProductListRow> = {}): ProductListRow => ({
  id,
  name: `P${id}`,
  generic: null,
  brand: null,
  form: null,
  strength: null,
  unit: "tablet",
  barcode: null,
  category_id: null,
  price_cents: 10,
  reorder_point: 0,
  active: 1,
  created_at: "2024-01-01T00:00:00.000Z",
  has_image: 0,
  ...more,
});
const pack = (id: number, productId: number, more: Partial<PackUnit> = {}): PackUnit => ({
  id,
  product_id: productId,
  name_en: `pack ${id}`,
  name_km: null,
  factor: 10,
  price_cents: 90,
  barcode: null,
  sellable: 1,
  purchasable: 1,
  active: 1,
  position: 0,
  ...more,
});

describe("the barcode map", () => {
  const products = [product(1, { barcode: "111" }), product(2, { barcode: "222" }), product(3, { barcode: "222" })];
  const packs = new Map([
    [1, [pack(11, 1, { barcode: "111" }), pack(12, 1, { barcode: "333", sellable: 0 })]],
    [2, [pack(21, 2, { barcode: "444" })]],
  ]);
  const map = barcodeMap(products, packs);
  it.each([
    ["a pack's code beats the same code on its product", "111", 1, 11],
    ["of two products with one code the later in the list wins", "222", 3, null],
    ["a sellable pack's own code", "444", 2, 21],
    ["a pack not sold at the counter is not scanned", "333", null, null],
  ])("%s", (_, code, productId, packId) => {
    const hit = map.get(code);
    expect(hit ? [hit.product.id, hit.pack?.id ?? null] : [null, null]).toEqual([productId, packId]);
  });
});

describe("the grid filter", () => {
  const p = product(1, { name: "Paracetamol 500 mg", generic: "Acetaminophen", brand: "Feverol", barcode: "885123", category_id: 4 });
  it.each<[string, number | "all", string, boolean]>([
    ["everything under all", "all", "", true],
    ["its category", 4, "", true],
    ["another category", 5, "", false],
    ["its name in any case, trimmed", "all", "  PARACET ", true],
    ["its generic", "all", "acetamin", true],
    ["its brand", "all", "feverol", true],
    ["its barcode", "all", "8851", true],
    ["text across two fields with their blank", "all", "mg acet", true],
    ["nothing it holds", "all", "ibuprofen", false],
  ])("%s", (_, category, search, passes) => {
    expect(passesFilter(p, category, search)).toBe(passes);
  });
});

describe("keeping unchanged rows", () => {
  it("answers the old list when nothing changed, and old rows beside a changed one", () => {
    const old = [product(1), product(2)];
    expect(shareRows(old, [product(1), product(2)])).toBe(old);
    const next = shareRows(old, [product(1), product(2, { price_cents: 11 })]);
    expect(next[0]).toBe(old[0]);
    expect(next[1]).not.toBe(old[1]);
    expect(shareRows(old, [product(2), product(1)])).toEqual([old[1], old[0]]);
  });

  it("does the same for pack lists", () => {
    const old = new Map([
      [1, [pack(11, 1)]],
      [2, [pack(21, 2)]],
    ]);
    expect(sharePacks(old, new Map([...old].map(([k, v]) => [k, v.map((x) => ({ ...x }))])))).toBe(old);
    const next = sharePacks(old, new Map([[1, [pack(11, 1)]], [2, [pack(21, 2, { price_cents: 95 })]]]));
    expect(next.get(1)).toBe(old.get(1));
    expect(next.get(2)).not.toBe(old.get(2));
  });
});

describe("loading", () => {
  async function shop(): Promise<DbAdapter> {
    const db = await createBrowserAdapter();
    await migrate(db);
    const id = await addProduct(db, { name: "Paracetamol" });
    await addPackUnit(db, { productId: id, factor: 10 });
    await addBatch(db, { productId: id, qty: 40 });
    await openDrawerRow(db);
    return db;
  }

  it("reads products, stock, packs, categories and the drawer in that order", async () => {
    const db = await shop();
    const order: string[] = [];
    const state: Partial<RegisterData> = {};
    await loadRegister(db, (patch) => {
      order.push(...Object.keys(patch));
      Object.assign(state, patch);
    });
    expect(order).toEqual(["products", "stock", "packs", "categories", "drawer"]);
    expect(state.products?.map((p) => [p.name, p.has_image])).toEqual([["Paracetamol", 0]]);
    expect(state.products?.[0]).not.toHaveProperty("image");
    expect([...state.stock!.values()]).toEqual([40]);
    expect(state.drawer).not.toBeNull();
    await db.close();
  });

  it("stops at a failing read: the pieces before it arrive, the later ones do not", async () => {
    const db = await shop();
    const failing: DbAdapter = {
      ...db,
      all: (sql, params) => (sql.includes("product_uoms") ? Promise.reject(new Error("disk I/O error")) : db.all(sql, params)),
    };
    const order: string[] = [];
    await expect(loadRegister(failing, (patch) => order.push(...Object.keys(patch)))).rejects.toThrow("disk I/O error");
    expect(order).toEqual(["products", "stock"]);
    await db.close();
  });
});
