import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addProduct, addSupplier, addUser, auditRows } from "../test/ledgerFixtures";
import { setBarcode } from "./barcodes";
import { type PackUnitEntry, type ProductFields, rebaseProduct, savePackUnits, saveProduct, saveProductWithStock } from "./products";

const NOW = new Date("2024-03-05T02:00:00.000Z");
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const product = (over: Partial<ProductFields> = {}): ProductFields => ({
  name: "Paracetamol 500mg",
  generic: "paracetamol",
  brand: "",
  form: "tablet",
  strength: "500 mg",
  unit: "tablet",
  barcode: "",
  categoryId: null,
  priceCents: 10,
  reorderPoint: 20,
  image: null,
  ...over,
});

const packs = (db: DbAdapter, productId: number) =>
  db.all("SELECT id, name_en, name_km, factor, price_cents, barcode, sellable, purchasable, active, position FROM product_uoms WHERE product_id = ? ORDER BY id", [productId]);

const details = async (db: DbAdapter) => (await auditRows(db)).map((r) => `${r.action} ${r.entity_id}: ${r.detail}`);

/** A sale line entered in a pack unit, so the pack counts as used by history. */
async function sellInPack(db: DbAdapter, productId: number, uomId: number): Promise<void> {
  await db.run("INSERT INTO sales(at, subtotal_cents, total_cents, cost_cents, khr_rate) VALUES('x', 90, 90, 50, 4100)");
  await db.run(
    "INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents) VALUES(?,?,?,?,?,?,?)",
    [await db.lastId(), productId, uomId, "strip", 1, 10, 90],
  );
}

describeEachAdapter("products", (suite) => {
  async function shop() {
    const db = await openMigrated(suite);
    const user = await addUser(db, { name: "Vanna", role: "pharmacist" });
    return { db, user };
  }
  const inTx = <T>(db: DbAdapter, fn: () => Promise<T>) => withTransaction(db, fn);

  describe("saveProduct", () => {
    it("adds a product with blanks as NULL, then edits it with the changes in its audit row", async () => {
      const { db, user } = await shop();
      const id = await inTx(db, () => saveProduct(db, { product: product({ barcode: " 8850123 " }), userId: user }));
      expect(await db.get("SELECT * FROM products WHERE id = ?", [id])).toEqual({
        id, name: "Paracetamol 500mg", generic: "paracetamol", brand: null, form: "tablet", strength: "500 mg",
        unit: "tablet", barcode: "8850123", category_id: null, price_cents: 10, reorder_point: 20, active: 1,
        created_at: NOW.toISOString(), image: null,
      });
      await inTx(db, () =>
        saveProduct(db, { id, product: product({ name: "Paracetamol", unit: "strip", priceCents: 12, barcode: "  " }), userId: user }),
      );
      // Same values again: an edit without changes.
      await inTx(db, () => saveProduct(db, { id, product: product({ name: "Paracetamol", unit: "strip", priceCents: 12 }), userId: user }));
      expect(await db.get("SELECT name, unit, price_cents, barcode, created_at FROM products")).toEqual({
        name: "Paracetamol", unit: "strip", price_cents: 12, barcode: null, created_at: NOW.toISOString(),
      });
      expect(await details(db)).toEqual([
        `ADD_PRODUCT ${id}: Paracetamol 500mg`,
        `EDIT_PRODUCT ${id}: Paracetamol: price 10 -> 12 cents; barcode 8850123 -> -; name Paracetamol 500mg -> Paracetamol; unit tablet -> strip`,
        `EDIT_PRODUCT ${id}: Paracetamol`,
      ]);
    });

    it.each([
      [{ name: "   " }, "product needs a name and a positive price"],
      [{ priceCents: 0 }, "product needs a name and a positive price"],
      [{ priceCents: 10_000_001 }, "product price is beyond any real amount ($100,000)"],
      [{ barcode: " 111 " }, "barcode 111 already used by another product"],
      [{ barcode: "222" }, "barcode 222 already used by a pack unit"],
      [{ barcode: "333" }, "barcode 333 already used by a pack unit"],
    ])("refuses %j: %s", async (over, message) => {
      const { db, user } = await shop();
      const other = await addProduct(db, { name: "Retired", active: false });
      await db.run("UPDATE products SET barcode = '111' WHERE id = ?", [other]);
      const mine = await addProduct(db);
      await db.run(
        `INSERT INTO product_uoms(product_id, name_en, factor, price_cents, barcode, active) VALUES
         (?, 'box', 10, 90, '222', 1), (?, 'strip', 10, 90, '333', 1), (?, 'old', 5, 40, '444', 0)`,
        [other, mine, mine],
      );
      await expect(inTx(db, () => saveProduct(db, { id: mine, product: product(over), userId: user }))).rejects.toThrow(message);
      expect(await auditRows(db)).toEqual([]);
    });

    it("keeps its own barcode and takes one that only a removed pack held", async () => {
      const { db, user } = await shop();
      const id = await inTx(db, () => saveProduct(db, { product: product({ barcode: "555" }), userId: user }));
      await db.run("INSERT INTO product_uoms(product_id, name_en, factor, price_cents, barcode, active) VALUES(?, 'old', 5, 40, '444', 0)", [id]);
      await inTx(db, () => saveProduct(db, { id, product: product({ barcode: "555" }), userId: user }));
      await inTx(db, () => saveProduct(db, { id, product: product({ barcode: "444" }), userId: user }));
      expect(await db.get("SELECT barcode FROM products")).toEqual({ barcode: "444" });
    });
  });

  it("stores a barcode typed in Khmer digits as a scanner types it, for the product, its packs and a barcode set alone", async () => {
    const { db, user } = await shop();
    const id = await inTx(db, () => saveProduct(db, { product: product({ barcode: " ៨៨៥០១២៣៤៥៦៧៨៩ " }), userId: user }));
    expect(await db.get("SELECT barcode FROM products WHERE id = ?", [id])).toEqual({ barcode: "8850123456789" });
    await inTx(db, () =>
      savePackUnits(db, { productId: id, byUserId: user, uoms: [{ nameEn: "box", nameKm: null, factor: 10, priceCents: 90, barcode: "៩៩០០៧" }] }),
    );
    expect(await db.get("SELECT barcode FROM product_uoms WHERE product_id = ?", [id])).toEqual({ barcode: "99007" });
    // The same code in the other digits is the same code: a second product cannot take it.
    const other = await addProduct(db, { name: "Ibuprofen" });
    await expect(setBarcode(db, { productId: other, barcode: "8850123456789", byUserId: user })).rejects.toThrow("already used by another product");
    await expect(setBarcode(db, { productId: other, barcode: "99007", byUserId: user })).rejects.toThrow("already used by a pack unit");
    await setBarcode(db, { productId: other, barcode: "០១២៣៤៥៦៧៨៩", byUserId: user });
    expect(await db.get("SELECT barcode FROM products WHERE id = ?", [other])).toEqual({ barcode: "0123456789" });
  });

  describe("savePackUnits", () => {
    async function withPacks() {
      const { db, user } = await shop();
      const productId = await addProduct(db, { unit: "tablet" });
      await inTx(db, () =>
        savePackUnits(db, {
          productId,
          byUserId: user,
          uoms: [
            { nameEn: " strip ", nameKm: "  ", factor: 10, priceCents: 90, barcode: " 700 " },
            { nameEn: "box", nameKm: " ប្រអប់ ", factor: 100, priceCents: 850, barcode: "", sellable: false },
          ],
        }),
      );
      const [strip, box] = (await packs(db, productId)) as { id: number }[];
      return { db, user, productId, strip: strip.id, box: box.id };
    }
    const save = (db: DbAdapter, productId: number, user: number, uoms: PackUnitEntry[]) =>
      inTx(db, () => savePackUnits(db, { productId, byUserId: user, uoms }));

    it("writes new packs in order with trimmed names, flags and positions", async () => {
      const { db, productId, strip, box } = await withPacks();
      expect(await packs(db, productId)).toEqual([
        { id: strip, name_en: "strip", name_km: null, factor: 10, price_cents: 90, barcode: "700", sellable: 1, purchasable: 1, active: 1, position: 0 },
        { id: box, name_en: "box", name_km: "ប្រអប់", factor: 100, price_cents: 850, barcode: null, sellable: 0, purchasable: 1, active: 1, position: 1 },
      ]);
      expect(await details(db)).toEqual([`EDIT_PRODUCT_UOMS ${productId}: 2 pack units`]);
    });

    it("edits packs in place, reorders them and lists what changed under the stored names", async () => {
      const { db, user, productId, strip, box } = await withPacks();
      await save(db, productId, user, [
        { id: box, nameEn: "Box of 100", factor: 100, priceCents: 800, barcode: "900", purchasable: false },
        { id: strip, nameEn: "strip", factor: 12, priceCents: 90, barcode: "700" },
      ]);
      expect(await packs(db, productId)).toMatchObject([
        { id: strip, name_en: "strip", factor: 12, position: 1, sellable: 1 },
        { id: box, name_en: "Box of 100", price_cents: 800, barcode: "900", sellable: 1, purchasable: 0, position: 0 },
      ]);
      expect((await details(db))[1]).toBe(
        `EDIT_PRODUCT_UOMS ${productId}: 2 pack units: box price 850 -> 800 cents; box barcode - -> 900; strip size 10 -> 12`,
      );
    });

    it("swaps names and reuses a removed pack's name in one save", async () => {
      const { db, user, productId, strip, box } = await withPacks();
      await save(db, productId, user, [
        { id: strip, nameEn: "BOX", factor: 10, priceCents: 90 },
        { id: box, nameEn: "strip", factor: 100, priceCents: 850 },
      ]);
      await save(db, productId, user, [
        { nameEn: "box", factor: 20, priceCents: 170 },
        { id: strip, remove: true },
        { id: box, nameEn: "strip", factor: 100, priceCents: 850 },
      ]);
      expect(await packs(db, productId)).toMatchObject([
        { id: box, name_en: "strip", factor: 100, position: 1 },
        { name_en: "box", factor: 20, position: 0 },
      ]);
    });

    it.each([
      [[{ nameEn: "Box", factor: 20, priceCents: 1 }, { nameEn: " box ", factor: 30, priceCents: 1 }], `two pack sizes are both called "Box"; give each its own name`],
      [[{ nameEn: "STRIP", factor: 20, priceCents: 1 }], `two pack sizes are both called "STRIP"; give each its own name`],
      [[{ nameEn: "  ", factor: 20, priceCents: 1 }], "pack unit needs a name"],
      [[{ nameEn: "card", factor: 1, priceCents: 1 }], "pack size must be a whole number of at least 2 base units"],
      [[{ nameEn: "card", factor: 2.5, priceCents: 1 }], "pack size must be a whole number of at least 2 base units"],
      [[{ nameEn: "card", factor: 2, priceCents: 0 }], "pack unit needs a positive price"],
      [[{ nameEn: "card", factor: 8851234500031, priceCents: 1 }], "pack size is beyond any real quantity (1,000,000 units)"],
      [[{ nameEn: "card", factor: 2, priceCents: 885123450003100 }], "pack price is beyond any real amount ($100,000)"],
      [[{ nameEn: "card", factor: 2, priceCents: 1, barcode: "800" }], "barcode 800 already used by a product"],
      [[{ nameEn: "card", factor: 2, priceCents: 1, barcode: "801" }], "barcode 801 already used by a product"],
      [[{ nameEn: "card", factor: 2, priceCents: 1, barcode: " 700 " }], "barcode already used by another pack unit"],
      [[{ nameEn: "card", factor: 2, priceCents: 1, barcode: "60" }, { nameEn: "tray", factor: 3, priceCents: 1, barcode: "60" }], "barcode already used by another pack unit"],
    ] as [PackUnitEntry[], string][])("refuses %j: %s, and keeps nothing of the save", async (uoms, message) => {
      const { db, user, productId } = await withPacks();
      await db.run("UPDATE products SET barcode = '800' WHERE id = ?", [productId]);
      await db.run("UPDATE products SET barcode = '801' WHERE id = ?", [await addProduct(db, { name: "Retired", active: false })]);
      const before = await packs(db, productId);
      await expect(save(db, productId, user, [{ nameEn: "first", factor: 5, priceCents: 40 }, ...uoms])).rejects.toThrow(message);
      expect(await packs(db, productId)).toEqual(before);
      expect(await auditRows(db)).toHaveLength(1);
    });

    it("refuses a barcode that a pack removed later in the same list still holds, and frees it when removed first", async () => {
      const { db, user, productId, strip, box } = await withPacks();
      const keepBox = { id: box, nameEn: "box", factor: 100, priceCents: 850 };
      await expect(
        save(db, productId, user, [keepBox, { nameEn: "card", factor: 5, priceCents: 45, barcode: "700" }, { id: strip, remove: true }]),
      ).rejects.toThrow("barcode already used by another pack unit");
      await save(db, productId, user, [{ id: strip, remove: true }, keepBox, { nameEn: "card", factor: 5, priceCents: 45, barcode: "700" }]);
      expect(await packs(db, productId)).toMatchObject([{ id: box, position: 0 }, { name_en: "card", barcode: "700", position: 1 }]);
    });

    it("deletes an unused pack and only deactivates one that a sale or delivery line names", async () => {
      const { db, user, productId, strip, box } = await withPacks();
      await save(db, productId, user, [{ nameEn: "card", factor: 5, priceCents: 45 }]);
      const card = ((await packs(db, productId)) as { id: number }[])[2].id;
      await sellInPack(db, productId, strip);
      const supplier = await addSupplier(db);
      await db.run("INSERT INTO purchases(supplier_id, received_at, total_cents) VALUES(?, 'x', 100)", [supplier]);
      await db.run("INSERT INTO purchase_items(purchase_id, product_id, qty, unit_cost_cents, uom_label) VALUES(?,?,100,1,'box')", [
        await db.lastId(),
        productId,
      ]);
      await save(db, productId, user, [
        { id: strip, remove: true },
        { nameEn: "tube", factor: 4, priceCents: 30 },
        { id: box, remove: true },
        { id: card, remove: true },
        { remove: true },
      ]);
      expect(await packs(db, productId)).toMatchObject([
        { id: strip, active: 0 },
        { id: box, active: 0 },
        { name_en: "tube", active: 1, position: 0 },
      ]);
      expect((await details(db)).at(-1)).toBe(`EDIT_PRODUCT_UOMS ${productId}: 1 pack units`);
      // Editing a deactivated pack makes it active again.
      await save(db, productId, user, [{ id: strip, nameEn: "strip", factor: 10, priceCents: 90 }]);
      expect(await db.get("SELECT active, position FROM product_uoms WHERE id = ?", [strip])).toEqual({ active: 1, position: 0 });
    });

    it("refuses an id of another product's pack", async () => {
      const { db, user, productId, strip } = await withPacks();
      const other = await addProduct(db, { name: "Syrup" });
      await expect(save(db, other, user, [{ id: strip, nameEn: "strip", factor: 10, priceCents: 90 }])).rejects.toThrow(
        `unit ${strip} does not belong to product ${other}`,
      );
      expect(await packs(db, other)).toEqual([]);
    });
  });

  describe("saveProductWithStock", () => {
    const uoms = [{ nameEn: "Box", nameKm: "ប្រអប់", factor: 100, priceCents: 900 }];

    it("posts an opening stock of packs and base units as one purchase of two batches", async () => {
      const { db, user } = await shop();
      const supplierId = await addSupplier(db);
      const { productId, purchaseId } = await saveProductWithStock(db, {
        product: product(),
        uoms,
        userId: user,
        stock: {
          supplierId,
          batchNo: "LOT-0007",
          expiry: "2026-08-31",
          lines: [{ qty: 2, lineTotalCents: 1500, packName: "Box" }, { qty: 5, lineTotalCents: 40, packName: null }],
        },
      });
      expect(await db.all("SELECT id, supplier_id, total_cents, user_id FROM purchases")).toEqual([
        { id: purchaseId, supplier_id: supplierId, total_cents: 1540, user_id: user },
      ]);
      expect(await db.all("SELECT product_id, batch_no, expiry, qty_remaining, purchase_id FROM product_batches ORDER BY id")).toEqual([
        { product_id: productId, batch_no: "LOT-0007", expiry: "2026-08-31", qty_remaining: 200, purchase_id: purchaseId },
        { product_id: productId, batch_no: "LOT-0007", expiry: "2026-08-31", qty_remaining: 5, purchase_id: purchaseId },
      ]);
      expect(await db.all("SELECT entered_qty, uom_label FROM purchase_items ORDER BY id")).toEqual([
        { entered_qty: 2, uom_label: "Box" },
        { entered_qty: 5, uom_label: "tablet" },
      ]);
      expect((await auditRows(db)).map((r) => r.action)).toEqual(["ADD_PRODUCT", "EDIT_PRODUCT_UOMS", "RECEIVE_DELIVERY"]);
    });

    it("saves without stock, and edits without touching packs when the list is empty", async () => {
      const { db, user } = await shop();
      const first = await saveProductWithStock(db, { product: product(), uoms, userId: user });
      expect(first.purchaseId).toBeNull();
      const again = await saveProductWithStock(db, {
        id: first.productId,
        product: product({ priceCents: 11 }),
        uoms: [],
        userId: user,
        stock: { supplierId: 1, batchNo: "B", expiry: "2026-01-01", lines: [] },
      });
      expect(again).toEqual({ productId: first.productId, purchaseId: null });
      expect((await auditRows(db)).map((r) => r.action)).toEqual(["ADD_PRODUCT", "EDIT_PRODUCT_UOMS", "EDIT_PRODUCT"]);
      expect(await packs(db, first.productId)).toHaveLength(1);
    });

    it.each([
      [{ qty: 0, lineTotalCents: 10, packName: null }, "stock quantity must be a positive whole number"],
      [{ qty: 1.5, lineTotalCents: 10, packName: null }, "stock quantity must be a positive whole number"],
      [{ qty: 8851234500031, lineTotalCents: 10, packName: null }, "stock quantity is beyond any real quantity (1,000,000 units)"],
      [{ qty: 1, lineTotalCents: 10_000_001, packName: null }, "line cost is beyond any real amount ($100,000)"],
      [{ qty: 1, lineTotalCents: 10, packName: "box" }, "unit box was not saved"],
      [{ qty: 1, lineTotalCents: 10, packName: "Strip" }, "unit Strip was not saved"],
    ])("refuses the line %j and leaves nothing behind", async (line, message) => {
      const { db, user } = await shop();
      const supplierId = await addSupplier(db);
      await expect(
        saveProductWithStock(db, {
          product: product(),
          uoms,
          userId: user,
          stock: { supplierId, batchNo: "B1", expiry: "2026-01-01", lines: [line] },
        }),
      ).rejects.toThrow(message);
      expect(await db.all("SELECT id FROM products")).toEqual([]);
      expect(await db.all("SELECT id FROM product_uoms")).toEqual([]);
      expect(await auditRows(db)).toEqual([]);
    });
  });

  describe("rebaseProduct", () => {
    /** A product counted in strips of 10 with a sale, a delivery and packs, next to another product. */
    async function strips() {
      const { db, user } = await shop();
      const supplierId = await addSupplier(db);
      const productId = await addProduct(db, { unit: "strip of 10", priceCents: 120 });
      await db.run("UPDATE products SET barcode = '8850001', reorder_point = 5 WHERE id = ?", [productId]);
      const other = await addProduct(db, { name: "Syrup", unit: "bottle" });
      const box = (await db.run(
        "INSERT INTO product_uoms(product_id, name_en, factor, price_cents, barcode, active, position) VALUES(?, 'box of 10 strips', 10, 1100, '8850002', 1, 0)",
        [productId],
      ), await db.lastId());
      await db.run("INSERT INTO product_uoms(product_id, name_en, factor, price_cents, active, position) VALUES(?, 'half box', 5, 560, 0, 1)", [productId]);
      await db.run("INSERT INTO purchases(supplier_id, received_at, total_cents) VALUES(?, 'x', 6173)", [supplierId]);
      const purchase = await db.lastId();
      const batches = [
        await addBatch(db, { productId, batchNo: "A", qty: 50, costCents: 1235, costMcents: 1_234_567 }),
        await addBatch(db, { productId, batchNo: "B", qty: 7, costCents: 0, costMcents: 15 }),
        await addBatch(db, { productId, batchNo: "C", qty: 3, costCents: 5, costMcents: 5000 }),
        await addBatch(db, { productId: other, batchNo: "S", qty: 4, costCents: 99, costMcents: 98_765 }),
      ];
      await db.run("UPDATE product_batches SET qty_remaining = 30 WHERE id = ?", [batches[0]]);
      await db.run(
        "INSERT INTO purchase_items(purchase_id, product_id, batch_id, qty, unit_cost_cents, unit_cost_mcents, entered_qty, uom_label) VALUES(?,?,?,50,1235,1234567,5,'box of 10 strips')",
        [purchase, productId, batches[0]],
      );
      await db.run("INSERT INTO sales(at, subtotal_cents, total_cents, cost_cents, khr_rate) VALUES('x', 2440, 2440, 2469, 4100)");
      const sale = await db.lastId();
      for (const [pid, uom, label, entered, base, price] of [
        [productId, null, "strip of 10", 9, 9, 120],
        [productId, box, "box of 10 strips", 1, 10, 1100],
        [other, null, "bottle", 1, 1, 260],
      ] as const) {
        await db.run(
          "INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents, net_cents) VALUES(?,?,?,?,?,?,?,?)",
          [sale, pid, uom, label, entered, base, price, entered * price],
        );
        await db.run(
          "INSERT INTO sale_items(sale_id, sale_line_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents, unit_cost_mcents) VALUES(?,?,?,?,?,?,?,?)",
          [sale, await db.lastId(), pid, pid === other ? batches[3] : batches[0], base, Math.round(price / (base / entered)), 1235, 1_234_567],
        );
      }
      await db.run(
        `INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id) VALUES
         ('x', 'RECEIVE', ?, ?, 50, 'purchases', ?), ('x', 'SALE', ?, ?, -19, 'sales', ?), ('x', 'RECEIVE', ?, ?, 4, NULL, NULL)`,
        [productId, batches[0], purchase, productId, batches[0], sale, other, batches[3]],
      );
      return { db, user, productId, other, box, batches };
    }

    it("turns strips of 10 into tablets over the whole history", async () => {
      const { db, user, productId, other, box, batches } = await strips();
      const otherBefore = await Promise.all(
        ["product_batches", "sale_items", "sale_lines", "stock_movements"].map((t) => db.all(`SELECT * FROM ${t} WHERE product_id = ?`, [other])),
      );
      const { packUomId } = await rebaseProduct(db, { productId, newUnitLabel: " tablet ", factor: 10, newPriceCents: 13, byUserId: user });

      expect(await db.get("SELECT unit, price_cents, barcode, reorder_point FROM products WHERE id = ?", [productId])).toEqual({
        unit: "tablet", price_cents: 13, barcode: null, reorder_point: 50,
      });
      expect(await db.all("SELECT id, qty_received, qty_remaining, unit_cost_mcents, unit_cost_cents FROM product_batches WHERE product_id = ? ORDER BY id", [productId])).toEqual([
        { id: batches[0], qty_received: 500, qty_remaining: 300, unit_cost_mcents: 123_457, unit_cost_cents: 123 },
        { id: batches[1], qty_received: 70, qty_remaining: 70, unit_cost_mcents: 2, unit_cost_cents: 0 },
        { id: batches[2], qty_received: 30, qty_remaining: 30, unit_cost_mcents: 500, unit_cost_cents: 1 },
      ]);
      expect(await db.all("SELECT qty FROM stock_movements WHERE product_id = ? ORDER BY id", [productId])).toEqual([{ qty: 500 }, { qty: -190 }]);
      expect(await db.all("SELECT qty, unit_price_cents, unit_cost_mcents, unit_cost_cents FROM sale_items WHERE product_id = ? ORDER BY id", [productId])).toEqual([
        { qty: 90, unit_price_cents: 12, unit_cost_mcents: 123_457, unit_cost_cents: 123 },
        { qty: 100, unit_price_cents: 11, unit_cost_mcents: 123_457, unit_cost_cents: 123 },
      ]);
      expect(await db.all("SELECT uom_id, uom_label, entered_qty, base_qty, unit_price_cents, net_cents FROM sale_lines WHERE product_id = ? ORDER BY id", [productId])).toEqual([
        { uom_id: null, uom_label: "strip of 10", entered_qty: 9, base_qty: 90, unit_price_cents: 120, net_cents: 1080 },
        { uom_id: box, uom_label: "box of 10 strips", entered_qty: 1, base_qty: 100, unit_price_cents: 1100, net_cents: 1100 },
      ]);
      expect(await db.all("SELECT qty, unit_cost_mcents, unit_cost_cents, entered_qty, uom_label FROM purchase_items")).toEqual([
        { qty: 500, unit_cost_mcents: 123_457, unit_cost_cents: 123, entered_qty: 5, uom_label: "box of 10 strips" },
      ]);
      expect(await packs(db, productId)).toEqual([
        { id: box, name_en: "box of 10 strips", name_km: null, factor: 100, price_cents: 1100, barcode: "8850002", sellable: 1, purchasable: 1, active: 1, position: 0 },
        expect.objectContaining({ name_en: "half box", factor: 50, active: 0 }),
        { id: packUomId, name_en: "strip of 10", name_km: null, factor: 10, price_cents: 120, barcode: "8850001", sellable: 1, purchasable: 1, active: 1, position: 0 },
      ]);
      expect(await db.get("SELECT total_cents FROM purchases")).toEqual({ total_cents: 6173 });
      expect(await db.get("SELECT subtotal_cents, total_cents, cost_cents FROM sales")).toEqual({ subtotal_cents: 2440, total_cents: 2440, cost_cents: 2469 });
      expect(
        await Promise.all(["product_batches", "sale_items", "sale_lines", "stock_movements"].map((t) => db.all(`SELECT * FROM ${t} WHERE product_id = ?`, [other]))),
      ).toEqual(otherBefore);
      expect(await details(db)).toEqual([`REBASE_PRODUCT ${productId}: 1 strip of 10 = 10 tablet; base price 13 cents`]);
    });

    it("rounds halves up with an odd factor", async () => {
      const { db, user } = await shop();
      const productId = await addProduct(db, { unit: "card of 3" });
      const batch = await addBatch(db, { productId, qty: 2, costCents: 2, costMcents: 1501 });
      await rebaseProduct(db, { productId, newUnitLabel: "capsule", factor: 3, newPriceCents: 4, byUserId: user });
      // 1501 / 3 = 500.33 -> 500; 1501 / 3000 = 0.5003 -> 1.
      expect(await db.get("SELECT qty_remaining, unit_cost_mcents, unit_cost_cents FROM product_batches WHERE id = ?", [batch])).toEqual({
        qty_remaining: 6, unit_cost_mcents: 500, unit_cost_cents: 1,
      });
    });

    it.each([
      [{ newUnitLabel: "  " }, "the new base unit needs a label"],
      [{ factor: 1 }, "rebase factor must be a whole number of at least 2"],
      [{ factor: 2.5 }, "rebase factor must be a whole number of at least 2"],
      [{ newPriceCents: 0 }, "the new base unit needs a positive price"],
      [{ factor: 1_000_001 }, "rebase factor is beyond any real quantity (1,000,000 units)"],
      [{ newPriceCents: 10_000_001 }, "the new base unit's price is beyond any real amount ($100,000)"],
      [{ productId: 999 }, "product 999 not found"],
      [{ setUp: "held" }, "decide the held returns for this product before changing its base unit"],
      [{ setUp: "count" }, "close or cancel the open stock count for this product before changing its base unit"],
      [{ setUp: "name" }, `a pack unit of this product is already called "strip of 10"; rename or remove it before changing the base unit`],
    ])("refuses %j: %s, and changes nothing", async (over, message) => {
      const { db, user, productId, batches } = await strips();
      const { setUp, ...args } = over as { setUp?: string; productId?: number };
      if (setUp === "held") {
        const line = (await db.get<{ id: number; sale_id: number }>("SELECT id, sale_id FROM sale_lines LIMIT 1"))!;
        await db.run(
          "INSERT INTO return_holds(created_at, return_sale_id, return_line_id, product_id, batch_id, qty, status) VALUES('x',?,?,?,?,1,'held')",
          [line.sale_id, line.id, productId, batches[0]],
        );
      }
      if (setUp === "count") await db.run("INSERT INTO stock_counts(product_id, opened_at, status) VALUES(?, 'x', 'open')", [productId]);
      if (setUp === "name") {
        await db.run("UPDATE product_uoms SET name_en = 'Strip OF 10' WHERE name_en = 'box of 10 strips'");
        await db.run("UPDATE products SET unit = ' strip of 10 ' WHERE id = ?", [productId]);
      }
      const tables = ["products", "product_uoms", "product_batches", "stock_movements", "sale_items", "sale_lines", "purchase_items", "audit_log"];
      const before = await Promise.all(tables.map((t) => db.all(`SELECT * FROM ${t}`)));
      await expect(
        rebaseProduct(db, { productId, newUnitLabel: "tablet", factor: 10, newPriceCents: 13, byUserId: user, ...args }),
      ).rejects.toThrow(message);
      expect(await Promise.all(tables.map((t) => db.all(`SELECT * FROM ${t}`)))).toEqual(before);
    });

    it("goes ahead when only a removed pack bears the old unit's name, or the counts are settled", async () => {
      const { db, user, productId } = await strips();
      await db.run("UPDATE product_uoms SET name_en = 'STRIP OF 10' WHERE name_en = 'half box'");
      await db.run("INSERT INTO stock_counts(product_id, opened_at, closed_at, status) VALUES(?, 'x', 'y', 'closed'), (?, 'x', 'y', 'cancelled')", [productId, productId]);
      await rebaseProduct(db, { productId, newUnitLabel: "tablet", factor: 10, newPriceCents: 13, byUserId: user });
      expect(await db.get("SELECT unit FROM products WHERE id = ?", [productId])).toEqual({ unit: "tablet" });
    });
  });
});
