import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addPackUnit, addProduct, addSupplier, addUser, auditRows } from "../test/ledgerFixtures";
import { isIsoDate, postDelivery, receiveDelivery, type DeliveryLine } from "./deliveries";
import { NO_EXPIRY } from "./packUnits";

const AT = "2024-02-10T03:00:00.000Z";

describe("isIsoDate", () => {
  it.each([
    ["2025-12-31", true], ["9999-12-31", true], ["2024-02-29", true], ["2000-02-29", true],
    ["2023-02-29", false], ["1900-02-29", false], ["2025-04-31", false], ["2025-13-01", false], ["2025-00-10", false],
    ["2025-01-00", false], ["31/12/2025", false], ["2025-1-5", false], ["2025-12-31T00:00", false], [" 2025-12-31", false],
  ])("%j is %s", (text, want) => {
    expect(isIsoDate(text)).toBe(want);
  });
});

const counts = async (db: DbAdapter) =>
  db.get(
    `SELECT (SELECT COUNT(*) FROM purchases) AS p, (SELECT COUNT(*) FROM product_batches) AS b,
       (SELECT COUNT(*) FROM purchase_items) AS i, (SELECT COUNT(*) FROM stock_movements) AS m,
       (SELECT COUNT(*) FROM audit_log) AS a`,
  );
const NONE = { p: 0, b: 0, i: 0, m: 0, a: 0 };

async function shop(db: DbAdapter) {
  const user = await addUser(db, { name: "Vanna", role: "pharmacist" });
  const supplier = await addSupplier(db);
  const product = await addProduct(db, { unit: "tablet" });
  const box = await addPackUnit(db, { productId: product, nameEn: "box", factor: 10 });
  return { user, supplier, product, box };
}

describeEachAdapter("deliveries", (suite) => {
  it("stores a delivery in packs as the worked example, with every row", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const result = await receiveDelivery(db, {
      supplierId: s.supplier,
      invoiceNo: "  INV-7 ",
      userId: s.user,
      at: AT,
      lines: [
        { productId: s.product, batchNo: "A1", expiry: "2026-05-31", qty: 3, lineTotalCents: 1000, unitCostCents: 1, uomId: s.box },
        { productId: s.product, batchNo: "A1", expiry: "2026-05-31", qty: 3, unitCostCents: 333, uomId: s.box },
      ],
    });
    const [b1, b2] = result.batchIds;
    expect(await db.all("SELECT * FROM purchases")).toEqual([
      { id: result.purchaseId, supplier_id: s.supplier, invoice_no: "INV-7", received_at: AT, total_cents: 1999, user_id: s.user },
    ]);
    expect(
      await db.all(
        "SELECT id, product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents, unit_cost_mcents, supplier_id, purchase_id, received_at FROM product_batches ORDER BY id",
      ),
    ).toEqual([
      { id: b1, product_id: s.product, batch_no: "A1", expiry: "2026-05-31", qty_received: 30, qty_remaining: 30, unit_cost_cents: 33, unit_cost_mcents: 33333, supplier_id: s.supplier, purchase_id: result.purchaseId, received_at: AT },
      { id: b2, product_id: s.product, batch_no: "A1", expiry: "2026-05-31", qty_received: 30, qty_remaining: 30, unit_cost_cents: 33, unit_cost_mcents: 33300, supplier_id: s.supplier, purchase_id: result.purchaseId, received_at: AT },
    ]);
    expect(
      await db.all(
        "SELECT purchase_id, product_id, batch_id, qty, unit_cost_cents, unit_cost_mcents, entered_qty, uom_label FROM purchase_items ORDER BY id",
      ),
    ).toEqual([
      { purchase_id: result.purchaseId, product_id: s.product, batch_id: b1, qty: 30, unit_cost_cents: 33, unit_cost_mcents: 33333, entered_qty: 3, uom_label: "box" },
      { purchase_id: result.purchaseId, product_id: s.product, batch_id: b2, qty: 30, unit_cost_cents: 33, unit_cost_mcents: 33300, entered_qty: 3, uom_label: "box" },
    ]);
    expect(
      await db.all("SELECT at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id FROM stock_movements ORDER BY id"),
    ).toEqual(
      [b1, b2].map((batch) => ({
        at: AT, type: "RECEIVE", product_id: s.product, batch_id: batch, qty: 30, ref_table: "purchases", ref_id: result.purchaseId, reason: null, user_id: s.user,
      })),
    );
    expect((await auditRows(db)).map((r) => [r.user_id, r.action, r.entity, r.entity_id, r.detail])).toEqual([
      [s.user, "RECEIVE_DELIVERY", "purchases", result.purchaseId, "2 lines, 1999 cents"],
    ]);
  });

  it("labels base-unit lines with the product's unit, free goods cost 0, and no-expiry goods carry the marker", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const bare = await addProduct(db, { name: "Gauze", unit: null });
    const { purchaseId } = await receiveDelivery(db, {
      supplierId: s.supplier,
      lines: [
        { productId: s.product, batchNo: "F", expiry: "2026-01-31", qty: 7, lineTotalCents: 0 },
        { productId: bare, batchNo: "G", expiry: NO_EXPIRY, qty: 3, unitCostCents: 5 },
      ],
    });
    expect(await db.all("SELECT qty, unit_cost_mcents, entered_qty, uom_label FROM purchase_items ORDER BY id")).toEqual([
      { qty: 7, unit_cost_mcents: 0, entered_qty: 7, uom_label: "tablet" },
      { qty: 3, unit_cost_mcents: 5000, entered_qty: 3, uom_label: "" },
    ]);
    expect(await db.get("SELECT invoice_no, user_id, total_cents FROM purchases WHERE id = ?", [purchaseId])).toEqual({
      invoice_no: null, user_id: null, total_cents: 15,
    });
    expect(await db.all("SELECT expiry FROM product_batches ORDER BY id")).toEqual([{ expiry: "2026-01-31" }, { expiry: NO_EXPIRY }]);
  });

  it("refuses bad lines before writing anything, in both entry points", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const good: DeliveryLine = { productId: s.product, batchNo: "A", expiry: "2026-01-31", qty: 1, unitCostCents: 5 };
    const cases: [Partial<DeliveryLine> | null, string][] = [
      [null, "delivery has no lines"],
      [{ qty: 0 }, "line qty must be a positive integer"],
      [{ qty: 1.5 }, "line qty must be a positive integer"],
      [{ expiry: "" }, "line needs an expiry date"],
      [{ expiry: "31/12/2025" }, "line expiry must be a date written YYYY-MM-DD"],
      [{ expiry: "2025-02-30" }, "line expiry must be a date written YYYY-MM-DD"],
      [{ unitCostCents: undefined }, "line cost must be a whole, non-negative number of cents"],
      [{ unitCostCents: 2.5 }, "line cost must be a whole, non-negative number of cents"],
      [{ lineTotalCents: -1 }, "line cost must be a whole, non-negative number of cents"],
      // A scanned code typed into the quantity or the cost.
      [{ qty: 8851234500031 }, "line qty is beyond any real quantity (1,000,000 units)"],
      [{ lineTotalCents: 885123450003100 }, "line cost is beyond any real amount ($100,000)"],
      [{ unitCostCents: 10_000_001 }, "line cost is beyond any real amount ($100,000)"],
      // Within bounds as typed, past them once the pack's size or the quantity counts.
      [{ qty: 100_001, uomId: s.box }, "line qty is beyond any real quantity"],
      [{ qty: 2, unitCostCents: 5_000_001 }, "line cost is beyond any real amount"],
    ];
    for (const [change, message] of cases) {
      const lines = change ? [good, { ...good, ...change }] : [];
      await expect(receiveDelivery(db, { supplierId: s.supplier, lines }), message).rejects.toThrow(message);
      await expect(
        withTransaction(db, () => postDelivery(db, { supplierId: s.supplier, lines })),
        message,
      ).rejects.toThrow(message);
    }
    expect(await counts(db)).toEqual(NONE);
    // A past date is still a date: the ledger takes it.
    await receiveDelivery(db, { supplierId: s.supplier, lines: [{ ...good, expiry: "2020-01-31" }] });
    expect(await db.get("SELECT expiry FROM product_batches")).toEqual({ expiry: "2020-01-31" });
    // The ceilings themselves: a million base units for $100,000.
    await receiveDelivery(db, { supplierId: s.supplier, lines: [{ ...good, qty: 100_000, uomId: s.box, lineTotalCents: 10_000_000 }] });
    expect(await db.get("SELECT qty_received, unit_cost_mcents FROM product_batches ORDER BY id DESC LIMIT 1")).toEqual({
      qty_received: 1_000_000,
      unit_cost_mcents: 10_000,
    });
  });

  it("rolls the whole delivery back when a pack unit is refused", async () => {
    const db = await openMigrated(suite);
    const s = await shop(db);
    const other = await addProduct(db, { name: "Syrup", unit: "bottle" });
    const otherBox = await addPackUnit(db, { productId: other, factor: 12 });
    const sellOnly = await addPackUnit(db, { productId: s.product, nameEn: "strip", factor: 2, purchasable: false });
    const good: DeliveryLine = { productId: s.product, batchNo: "A", expiry: "2026-01-31", qty: 1, unitCostCents: 5 };
    for (const [uomId, message] of [
      [otherBox, `unit ${otherBox} does not belong to product ${s.product}`],
      [sellOnly, "unit strip is not purchasable"],
    ] as const) {
      await expect(receiveDelivery(db, { supplierId: s.supplier, lines: [good, { ...good, uomId }] })).rejects.toThrow(message);
    }
    // A statement refused by the database, after the purchase and a first batch are in.
    await expect(receiveDelivery(db, { supplierId: s.supplier, lines: [good, { ...good, productId: 999 }] })).rejects.toThrow(
      /FOREIGN KEY/,
    );
    suite.expectRefused(expect.stringMatching(/^SQLITE_CONSTRAINT_FOREIGNKEY: INSERT INTO product_batches\(/));
    expect(await counts(db)).toEqual(NONE);
  });
});
