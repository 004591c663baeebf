import { describe, expect, it } from "vitest";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { baseUnitLabel, isNoExpiry, NO_EXPIRY, packBarcodeTaken, packUnitFor, packUnitsByProduct, packUnitsOf } from "./packUnits";

describe("the no-expiry marker", () => {
  it.each([
    ["9999-12-31", true],
    ["9999-12-30", false],
    ["2026-01-31", false],
    ["", false],
  ])("isNoExpiry(%j) is %s", (expiry, expected) => {
    expect(isNoExpiry(expiry)).toBe(expected);
  });

  it("sorts after every dated expiry", () => {
    expect(["9999-12-30", NO_EXPIRY, "2026-01-31"].sort()).toEqual(["2026-01-31", "9999-12-30", NO_EXPIRY]);
  });
});

describeEachAdapter("pack-unit look-ups", (suite) => {
  async function shop() {
    const db = await openMigrated(suite);
    await db.run(
      `INSERT INTO products(id, name, unit, price_cents, created_at) VALUES
       (1, 'Paracetamol', 'tablet', 5, 'x'), (2, 'Syrup', 'bottle', 300, 'x'), (3, 'Gauze', '', 100, 'x')`,
    );
    await db.run(
      `INSERT INTO product_uoms(id, product_id, name_en, factor, price_cents, sellable, purchasable, active, position) VALUES
       (1, 1, 'Box', 100, 450, 1, 1, 1, 0),
       (2, 1, 'Strip', 10, 48, 1, 1, 1, 0),
       (3, 1, 'Carton', 1000, 4000, 0, 1, 1, 1),
       (4, 1, 'Old box', 50, 200, 1, 1, 0, 0),
       (5, 2, 'Case', 12, 3400, 1, 0, 1, 0)`,
    );
    return db;
  }
  const ids = (rows: { id: number }[]) => rows.map((r) => r.id);

  it("lists active pack units by position, then factor", async () => {
    const db = await shop();
    expect(ids(await packUnitsOf(db, 1))).toEqual([2, 1, 3]);
    expect(await packUnitsOf(db, 3)).toEqual([]);
    const byProduct = await packUnitsByProduct(db);
    expect([...byProduct.keys()]).toEqual([1, 2]);
    expect(ids(byProduct.get(1)!)).toEqual([2, 1, 3]);
    expect(byProduct.get(2)![0]).toMatchObject({ name_en: "Case", factor: 12, purchasable: 0 });
  });

  it.each([
    [3, 1, "purchasable", null],
    [3, 1, "sellable", "unit Carton is not sellable"],
    [5, 2, "sellable", null],
    [5, 2, "purchasable", "unit Case is not purchasable"],
    [4, 1, "sellable", "unit 4 does not belong to product 1"],
    [5, 1, "sellable", "unit 5 does not belong to product 1"],
    [99, 1, "sellable", "unit 99 does not belong to product 1"],
  ] as const)("packUnitFor(%i, %i, %s)", async (uomId, productId, use, error) => {
    const db = await shop();
    const found = packUnitFor(db, uomId, productId, use);
    if (error) await expect(found).rejects.toThrow(error);
    else expect((await found).id).toBe(uomId);
  });

  it.each([
    ["another product's, a retired one too", "111", 1, null, true],
    ["the product's own", "111", 2, 1, false],
    ["another active pack's", "222", 2, 5, true],
    ["the pack's own", "222", 1, 1, false],
    ["a retired pack's only", "444", 1, null, false],
    ["an unsaved product's and pack's, against every other", "222", null, null, true],
  ] as const)("a pack barcode that is %s (%s, product %s, pack %s): taken %s", async (_, barcode, productId, uomId, taken) => {
    const db = await shop();
    await db.run("UPDATE products SET barcode = '111', active = 0 WHERE id = 2");
    await db.run("UPDATE product_uoms SET barcode = '222' WHERE id = 1");
    await db.run("UPDATE product_uoms SET barcode = '444' WHERE id = 4");
    expect(await packBarcodeTaken(db, barcode, productId, uomId)).toBe(taken);
  });

  it("gives the base unit's text, empty for none and for a missing product", async () => {
    const db = await shop();
    expect([await baseUnitLabel(db, 1), await baseUnitLabel(db, 3), await baseUnitLabel(db, 42)]).toEqual([
      "tablet",
      "",
      "",
    ]);
  });
});
