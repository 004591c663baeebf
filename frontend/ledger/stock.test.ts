import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addPackUnit, addProduct, addStaff, addSupplier } from "../test/ledgerFixtures";
import { insertSale } from "../test/stockRows";
import { catLabel, listCategories, listProductsNoPictures, suppliers, suppliersDetailed } from "./catalogue";
import { recentSales, saleReturnableLines } from "./saleLookups";
import {
  batchesOf,
  batchesWithSupplier,
  expiredBatches,
  expiringBatches,
  heldReturnCount,
  heldReturns,
  inventoryRows,
  inventoryValueCents,
  lowStock,
  nextBatchSeq,
  nextInvoiceNo,
  purchaseLines,
  purchasesList,
  sellableStock,
  sellableStockMap,
  velocity,
  velocityMap,
} from "./stock";
import { slowMovers } from "./reports";
import { recordSale } from "./sales";

// 09:00 on 10 March 2025 in Phnom Penh.
const NOW = "2025-03-10T02:00:00.000Z";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(NOW));
});
afterEach(() => {
  vi.useRealTimers();
});

const product = (db: DbAdapter, name: string, reorder = 0, active = true) =>
  addProduct(db, { name, active }).then(async (id) => {
    await db.run("UPDATE products SET reorder_point = ? WHERE id = ?", [reorder, id]);
    return id;
  });

const movement = (db: DbAdapter, at: string, type: string, productId: number, qty: number) =>
  db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty) VALUES(?,?,?,?,?)", [at, type, productId, 1, qty]);

it("labels a category in Khmer only when it has a Khmer name", () => {
  const cat = { name_en: "Vitamins", name_km: "វីតាមីន" };
  expect([catLabel("km", cat), catLabel("en", cat), catLabel("km", { name_en: "Vitamins", name_km: "" })]).toEqual([
    "វីតាមីន",
    "Vitamins",
    "Vitamins",
  ]);
});

describeEachAdapter("stock and expiry queries", (suite) => {
  it("tells expired, expiring and sellable batches apart by the local day", async () => {
    const db = await openMigrated(suite);
    const p = await product(db, "Amoxicillin");
    const other = await product(db, "Zinc");
    const batch = (batchNo: string, expiry: string, qty = 10, blocked = false, productId = p) =>
      addBatch(db, { productId, batchNo, expiry, qty, blocked, costMcents: 1250 });
    await batch("TODAY", "2025-03-10");
    await batch("PAST", "2025-01-01", 3);
    await batch("TOMORROW", "2025-03-11");
    await batch("DAY90", "2025-06-08");
    await batch("DAY91", "2025-06-09");
    await batch("NOEXP", "9999-12-31");
    await batch("BLOCKED", "2025-03-20", 5, true);
    await batch("EMPTY", "2025-03-12", 0);
    await batch("OTHER", "2025-04-01", 7, false, other);

    const nos = (rows: { batch_no: string }[]) => rows.map((r) => r.batch_no);
    expect(nos(await expiredBatches(db))).toEqual(["PAST", "TODAY"]);
    expect((await expiredBatches(db))[0].product_name).toBe("Amoxicillin");
    expect(nos(await expiringBatches(db))).toEqual(["TOMORROW", "BLOCKED", "OTHER", "DAY90"]);
    expect(nos(await expiringBatches(db, 1))).toEqual(["TOMORROW"]);
    expect(nos(await batchesOf(db, p))).toEqual(["PAST", "TODAY", "TOMORROW", "BLOCKED", "DAY90", "DAY91", "NOEXP"]);
    // Tomorrow, day 90, day 91 and no expiry: blocked, expired and empty batches are not for sale.
    expect(await sellableStock(db, p)).toBe(40);
    expect(await sellableStockMap(db)).toEqual(new Map([[p, 40], [other, 7]]));
    const withSupplier = await batchesWithSupplier(db, other);
    expect([withSupplier.length, withSupplier[0].supplier_name]).toEqual([1, null]);
    // 65 units at 1.25 cents: 81.25 cents; blocked and expired count.
    expect(await inventoryValueCents(db)).toBe(81);
    const rows = await inventoryRows(db);
    expect(rows.map((r) => [r.name, r.qty, r.value_cents, r.batch_count, r.first_expiry])).toEqual([
      // 58 units: 72.5 cents, rounded up.
      ["Amoxicillin", 58, 73, 7, "2025-01-01"],
      ["Zinc", 7, 9, 1, "2025-04-01"],
    ]);
  });

  it("values a batch written before milli-cent costs from its whole cents", async () => {
    const db = await openMigrated(suite);
    const p = await product(db, "Old stock", 0);
    await addBatch(db, { productId: p, batchNo: "NEW", qty: 4, costCents: 1, costMcents: 1250 });
    await addBatch(db, { productId: p, batchNo: "OLD", qty: 3, costCents: 7, costMcents: null });
    // 4 × 1.25 + 3 × 7 = 26 cents, in every figure that values stock.
    expect(await inventoryValueCents(db)).toBe(26);
    expect((await inventoryRows(db)).map((r) => r.value_cents)).toEqual([26]);
    expect((await slowMovers(db)).map((r) => r.value_cents)).toEqual([26]);
  });

  it("answers zero and empty figures for a product without stock", async () => {
    const db = await openMigrated(suite);
    const p = await product(db, "Nothing", 5);
    await addBatch(db, { productId: p, qty: 3, expiry: "9999-12-31" });
    await db.run("UPDATE product_batches SET qty_remaining = 0");
    expect([await sellableStock(db, p), await inventoryValueCents(db), (await sellableStockMap(db)).size]).toEqual([0, 0, 0]);
    expect(await inventoryRows(db)).toEqual([
      expect.objectContaining({ name: "Nothing", qty: 0, value_cents: 0, batch_count: 0, first_expiry: null }),
    ]);
    expect((await lowStock(db)).map((r) => [r.name, r.sellable])).toEqual([["Nothing", 0]]);
  });

  it("tells which products have a picture in the lists that leave the pictures out", async () => {
    const db = await openMigrated(suite);
    const withPicture = await product(db, "A with picture");
    await product(db, "B without");
    const emptyText = await product(db, "C empty text");
    await db.run("UPDATE products SET image = ? WHERE id = ?", ["data:image/png;base64,AAAA", withPicture]);
    await db.run("UPDATE products SET image = '' WHERE id = ?", [emptyText]);
    await addBatch(db, { productId: withPicture, qty: 2 });
    const pictures = [["A with picture", 1], ["B without", 0], ["C empty text", 1]];
    expect((await inventoryRows(db)).map((r) => [r.name, r.has_image])).toEqual(pictures);
    expect((await listProductsNoPictures(db)).map((r) => [r.name, r.has_image])).toEqual(pictures);
    expect((await inventoryRows(db)).map((r) => "image" in r)).toEqual([false, false, false]);
  });

  it("lists low stock by how empty it is, counting sellable units only", async () => {
    const db = await openMigrated(suite);
    const half = await product(db, "A half full", 10);
    const none = await product(db, "B empty", 10);
    const zero = await product(db, "C never low", 0);
    const expired = await product(db, "D expired only", 4);
    const fine = await product(db, "E enough", 3);
    await product(db, "F inactive", 10, false);
    await addBatch(db, { productId: half, qty: 5 });
    await addBatch(db, { productId: none, qty: 50, blocked: true });
    await addBatch(db, { productId: expired, qty: 40, expiry: "2025-03-10" });
    await addBatch(db, { productId: fine, qty: 3 });
    await addBatch(db, { productId: zero, qty: 0 });
    expect((await lowStock(db)).map((r) => [r.name, r.sellable])).toEqual([
      ["B empty", 0],
      ["D expired only", 0],
      ["A half full", 5],
    ]);
    expect((await listProductsNoPictures(db)).map((r) => r.name)).toEqual(["A half full", "B empty", "C never low", "D expired only", "E enough"]);
  });

  it("measures velocity from the local day `days` ago, returns to stock lowering it", async () => {
    const db = await openMigrated(suite);
    const sold = await product(db, "Sold");
    const back = await product(db, "Returned");
    await product(db, "Still");
    const p = await product(db, "Holder");
    await addBatch(db, { productId: p, qty: 1 });
    // The window opens at local midnight of 8 February: 17:00 UTC on the 7th.
    await movement(db, "2025-02-07T17:00:00.000Z", "SALE", sold, -30);
    await movement(db, "2025-02-07T16:59:59.999Z", "SALE", sold, -300);
    await movement(db, "2025-03-10T01:00:00.000Z", "RETURN", sold, 15);
    await movement(db, "2025-03-10T01:00:00.000Z", "ADJUST", sold, -100);
    await movement(db, "2025-03-01T00:00:00.000Z", "SALE", back, -3);
    await movement(db, "2025-03-02T00:00:00.000Z", "RETURN", back, 6);
    expect([await velocity(db, sold), await velocity(db, back), await velocity(db, p)]).toEqual([0.5, -0.1, 0]);
    expect(await velocity(db, sold, 10)).toBe(-1.5);
    expect(await velocityMap(db)).toEqual(new Map([[sold, 0.5], [back, -0.1]]));
  });

  it.each<[(string | null)[], string, string[], number]>([
    [[], "INV-0001", [], 1],
    [["INV-0009", "INV-12", "INV-abc", "inv-0011", "XINV-99", null], "INV-0013", ["LOT-0007", "LOT-x", "lot-0003"], 8],
    [["INV-9999"], "INV-10000", ["LOT- 41a"], 42],
    [["INV--50"], "INV-0001", ["LOT-0"], 1],
  ])("numbers the next invoice and batch after %j", async (invoices, next, lots, seq) => {
    const db = await openMigrated(suite);
    const s = await addSupplier(db);
    const p = await addProduct(db);
    for (const inv of invoices) {
      await db.run("INSERT INTO purchases(supplier_id, invoice_no, received_at, total_cents) VALUES(?,?,?,0)", [s, inv, NOW]);
    }
    for (const lot of lots) await addBatch(db, { productId: p, qty: 1, batchNo: lot });
    expect([await nextInvoiceNo(db), await nextBatchSeq(db)]).toEqual([next, seq]);
  });
});

describeEachAdapter("supplier, delivery, sale and held-return queries", (suite) => {
  it("lists suppliers with their deliveries and the lines of a delivery", async () => {
    const db = await openMigrated(suite);
    const zed = await addSupplier(db, "Zed Supply");
    const able = await addSupplier(db, "Able Medical");
    const idle = await addSupplier(db, "Idle Trading");
    await db.run("UPDATE suppliers SET active = 0 WHERE id = ?", [idle]);
    const p = await addProduct(db, { name: "Cetirizine" });
    const deliver = async (supplier: number, at: string, total: number) => {
      await db.run("INSERT INTO purchases(supplier_id, invoice_no, received_at, total_cents) VALUES(?,?,?,?)", [supplier, "INV-1", at, total]);
      return db.lastId();
    };
    const first = await deliver(zed, "2025-03-01T02:00:00.000Z", 1000);
    await deliver(zed, "2025-03-05T02:00:00.000Z", 500);
    const batch = await addBatch(db, { productId: p, batchNo: "CET1", qty: 100 });
    await db.run("UPDATE product_batches SET qty_remaining = 60 WHERE id = ?", [batch]);
    await db.run(
      "INSERT INTO purchase_items(purchase_id, product_id, batch_id, qty, unit_cost_cents, unit_cost_mcents, entered_qty, uom_label) VALUES(?,?,?,?,?,?,?,?)",
      [first, p, batch, 100, 5, 4500, 10, "box"],
    );
    await db.run("INSERT INTO purchase_items(purchase_id, product_id, qty, unit_cost_cents) VALUES(?,?,?,?)", [first, p, 3, 7]);

    expect(await suppliers(db)).toEqual([
      { id: zed, name: "Zed Supply" },
      { id: able, name: "Able Medical" },
    ]);
    expect((await suppliersDetailed(db)).map((s) => [s.name, s.delivery_count, s.total_cents, s.last_delivery])).toEqual([
      ["Able Medical", 0, 0, null],
      ["Zed Supply", 2, 1500, "2025-03-05T02:00:00.000Z"],
      ["Idle Trading", 0, 0, null],
    ]);
    expect(await purchaseLines(db, first)).toEqual([
      { name: "Cetirizine", batch_no: "CET1", expiry: "2030-12-31", qty: 100, qty_remaining: 60, unit_cost_cents: 5, unit_cost_mcents: 4500, entered_qty: 10, uom_label: "box", uom_name_km: null },
      { name: "Cetirizine", batch_no: null, expiry: null, qty: 3, qty_remaining: null, unit_cost_cents: 7, unit_cost_mcents: null, entered_qty: null, uom_label: null, uom_name_km: null },
    ]);
    expect((await purchasesList(db, 1)).map((r) => [r.received_at, r.supplier_name, r.line_count])).toEqual([
      ["2025-03-05T02:00:00.000Z", "Zed Supply", 0],
    ]);
    expect((await purchasesList(db)).map((r) => r.line_count)).toEqual([0, 2]);
    await db.run("INSERT INTO categories(code, name_en, name_km) VALUES('b','Vitamins',''),('a','Antibiotics','x')");
    expect((await listCategories(db)).map((c) => c.name_en)).toEqual(["Antibiotics", "Vitamins"]);
  });

  it("finds recent sales by local date or drawer time, and what is left to return", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "Omeprazole" });
    const sell = (at: string, qty: number) =>
      insertSale(db, { at, userId: null, lines: [{ productId: p, enteredQty: qty, unitPriceCents: 100, items: [] }], legs: [] });
    const early = await sell("2025-03-08T16:59:59.999Z", 1); // local 8 March
    const late = await sell("2025-03-08T17:00:00.000Z", 2); // local 9 March
    const today = await sell("2025-03-10T01:00:00.000Z", 3);
    await db.run("UPDATE sales SET kind = 'RETURN' WHERE id = ?", [today.saleId]);
    await db.run("UPDATE sale_lines SET original_line_id = ? WHERE sale_id = ?", [late.lineIds[0], today.saleId]);
    const ids = (rows: { id: number }[]) => rows.map((r) => r.id);

    expect(await recentSales(db)).toEqual([
      { id: late.saleId, at: "2025-03-08T17:00:00.000Z", total_cents: 200, item_count: 2 },
      { id: early.saleId, at: "2025-03-08T16:59:59.999Z", total_cents: 100, item_count: 1 },
    ]);
    expect(ids(await recentSales(db, 20, "2025-03-09"))).toEqual([late.saleId]);
    expect(ids(await recentSales(db, 20, "2025-03-08T16:59:59.999Z"))).toEqual([late.saleId, early.saleId]);
    expect(ids(await recentSales(db, 20, "2025-03-08T17:00:00.000Z"))).toEqual([late.saleId]);
    expect(ids(await recentSales(db, 1))).toEqual([late.saleId]);
    expect(ids(await recentSales(db, 20, null, early.saleId))).toEqual([early.saleId]);
    expect(ids(await recentSales(db, 20, null, today.saleId))).toEqual([]);
    expect(await saleReturnableLines(db, late.saleId)).toEqual([
      { sale_line_id: late.lineIds[0], product_id: p, name: "Omeprazole", uom_label: "tablet", uom_name_km: null, entered_qty: 2, unit_price_cents: 100, returned: 3 },
    ]);
    expect((await saleReturnableLines(db, early.saleId))[0].returned).toBe(0);
  });

  it("names a sold pack's Khmer name while the pack still bears the name it was sold under, never a pack made again under it", async () => {
    const db = await openMigrated(suite);
    const { owner } = await addStaff(db);
    const p = await addProduct(db, { name: "Amoxicillin", unit: "strip of 10" });
    await addBatch(db, { productId: p, qty: 500 });
    const kept = await addPackUnit(db, { productId: p, nameEn: "box of 10 strips", nameKm: "ប្រអប់ 10 បន្ទះ", factor: 10, priceCents: 1100 });
    const renamed = await addPackUnit(db, { productId: p, nameEn: "box of 5 strips", nameKm: "ប្រអប់ 5 បន្ទះ", factor: 5, priceCents: 560 });
    const plain = await addPackUnit(db, { productId: p, nameEn: "box of 2 strips", factor: 2, priceCents: 230 });
    const sale = await recordSale(db, {
      lines: [
        { productId: p, qty: 1, unitPriceCents: 1100, uomId: kept },
        { productId: p, qty: 1, unitPriceCents: 560, uomId: renamed },
        { productId: p, qty: 1, unitPriceCents: 230, uomId: plain },
        { productId: p, qty: 3, unitPriceCents: 120 },
      ],
      method: "cashUSD",
      khrRate: 4100,
      userId: owner,
    });
    // Taken off the list keeps the pack and its names; renamed, it is another pack now.
    await db.run("UPDATE product_uoms SET active = 0 WHERE id = ?", [kept]);
    // Made again under the sold pack's English name: the old sale still names the pack it was sold as.
    await addPackUnit(db, { productId: p, nameEn: "box of 10 strips", nameKm: "ប្រអប់ថ្មី 10 បន្ទះ", factor: 10, priceCents: 1200 });
    await db.run("UPDATE product_uoms SET name_en = 'box of 6 strips', name_km = 'ប្រអប់ 6 បន្ទះ', factor = 6 WHERE id = ?", [renamed]);
    expect((await saleReturnableLines(db, sale.saleId)).map((l) => [l.uom_label, l.uom_name_km])).toEqual([
      ["box of 10 strips", "ប្រអប់ 10 បន្ទះ"],
      ["box of 5 strips", null],
      ["box of 2 strips", null],
      ["strip of 10", null],
    ]);
  });

  it("lists held returns, oldest first, and counts them", async () => {
    const db = await openMigrated(suite);
    expect(await heldReturnCount(db)).toBe(0);
    const p = await addProduct(db, { name: "Syrup", unit: "bottle" });
    const batch = await addBatch(db, { productId: p, batchNo: "SY1", qty: 5 });
    const { saleId, lineIds } = await insertSale(db, { at: NOW, userId: null, lines: [{ productId: p, enteredQty: 1, unitPriceCents: 1, items: [] }], legs: [] });
    const hold = (at: string, status: string) =>
      db.run(
        "INSERT INTO return_holds(created_at, return_sale_id, return_line_id, product_id, batch_id, qty, status) VALUES(?,?,?,?,?,?,?)",
        [at, saleId, lineIds[0], p, batch, 2, status],
      );
    await hold("2025-03-09T00:00:00.000Z", "held");
    await hold("2025-03-01T00:00:00.000Z", "held");
    await hold("2025-02-01T00:00:00.000Z", "restocked");
    const held = await heldReturns(db);
    expect(held.map((h) => h.created_at)).toEqual(["2025-03-01T00:00:00.000Z", "2025-03-09T00:00:00.000Z"]);
    expect(held[0]).toMatchObject({ return_sale_id: saleId, product_id: p, name: "Syrup", batch_no: "SY1", expiry: "2030-12-31", qty: 2, unit: "bottle", status: "held" });
    expect(await heldReturnCount(db)).toBe(2);
  });
});
