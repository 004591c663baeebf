import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { setAuditNote, writeAudit } from "./audit";
import { setBarcode } from "./barcodes";
import { addCategory, categoryCode, editCategory } from "./categories";
import { addSupplier, editSupplier } from "./suppliers";

const NOW = new Date("2024-01-31T09:05:00.000Z");

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: NOW });
});
afterEach(() => {
  vi.useRealTimers();
});

const auditRows = (db: DbAdapter) =>
  db.all("SELECT at, user_id, action, entity, entity_id, detail, note, prev_hash, hash FROM audit_log ORDER BY id");

const audit = (user: number | null, action: string, entity: string, id: number, detail: string) => ({
  at: NOW.toISOString(),
  user_id: user,
  action,
  entity,
  entity_id: id,
  detail,
  note: null,
  prev_hash: null,
  hash: null,
});

describe("categoryCode", () => {
  it.each([
    ["Pain & Fever Relief", "pain-fever-relief"],
    ["  Vitamins  ", "vitamins"],
    ["ថ្នាំ", "cat"],
    ["Eye/Ear drops (kids)", "eye-ear-drops-kids"],
    ["B12", "b12"],
  ])("%j gives %j", (name, code) => {
    expect(categoryCode(name)).toBe(code);
  });
});

describeEachAdapter("audit rows and records", (suite) => {
  it("writes the audit row as given, stamped now, with the chain columns empty", async () => {
    const db = await openMigrated(suite);
    await writeAudit(db, null, "ENCRYPT_DATABASE", "database", 0);
    await writeAudit(db, 3, "LOGOUT", "users", 3, "manual");
    expect(await auditRows(db)).toEqual([
      audit(null, "ENCRYPT_DATABASE", "database", 0, ""),
      audit(3, "LOGOUT", "users", 3, "manual"),
    ]);
  });

  it("sets and clears a note without touching the rest of the row", async () => {
    const db = await openMigrated(suite);
    await writeAudit(db, 1, "SALE", "sales", 5, "2 lines");
    await setAuditNote(db, { id: 1, note: "  customer came back  " });
    expect(await db.get("SELECT note FROM audit_log")).toEqual({ note: "customer came back" });
    await setAuditNote(db, { id: 1, note: "   " });
    await setAuditNote(db, { id: 99, note: "nobody" });
    expect(await auditRows(db)).toEqual([audit(1, "SALE", "sales", 5, "2 lines")]);
  });

  it("adds and edits suppliers with trimmed fields, blanks as NULL, and their audit rows", async () => {
    const db = await openMigrated(suite);
    const id = await addSupplier(db, { name: "  Zuellig  ", phone: "  ", email: " a@z.kh ", byUserId: 2 });
    await editSupplier(db, { id, name: "Zuellig Pharma", address: " Street 271 ", active: false, byUserId: 2 });
    expect(await db.get("SELECT * FROM suppliers")).toEqual({
      id, name: "Zuellig Pharma", phone: null, active: 0, contact_name: null, email: null, address: "Street 271", note: null,
    });
    // Saying nothing about `active` makes the supplier active again.
    await editSupplier(db, { id, name: "Zuellig Pharma", byUserId: 2 });
    expect(await db.get("SELECT active FROM suppliers")).toEqual({ active: 1 });
    expect(await auditRows(db)).toEqual([
      audit(2, "ADD_SUPPLIER", "suppliers", id, "Zuellig"),
      audit(2, "EDIT_SUPPLIER", "suppliers", id, "Zuellig Pharma"),
      audit(2, "EDIT_SUPPLIER", "suppliers", id, "Zuellig Pharma"),
    ]);
    await expect(addSupplier(db, { name: "   ", byUserId: 2 })).rejects.toThrow("supplier needs a name");
    await expect(editSupplier(db, { id, name: "", byUserId: 2 })).rejects.toThrow("supplier needs a name");
    expect(await db.all("SELECT id FROM suppliers")).toHaveLength(1);
  });

  it("adds categories with a code from the English name, suffixed when taken, and renames without recoding", async () => {
    const db = await openMigrated(suite);
    const first = await addCategory(db, { nameEn: " Pain & Fever ", byUserId: 1 });
    const second = await addCategory(db, { nameEn: "Pain & fever", nameKm: " ឈឺ ", byUserId: 1 });
    await editCategory(db, { id: first, nameEn: "Pain relief", nameKm: "", byUserId: 1 });
    await expect(addCategory(db, { nameEn: " ", byUserId: 1 })).rejects.toThrow("category needs a name");
    expect(await db.all("SELECT id, code, name_en, name_km FROM categories ORDER BY id")).toEqual([
      { id: first, code: "pain-fever", name_en: "Pain relief", name_km: "Pain relief" },
      { id: second, code: `pain-fever-${NOW.getTime() % 10000}`, name_en: "Pain & fever", name_km: "ឈឺ" },
    ]);
    expect((await auditRows(db)).map((r) => [r.action, r.entity_id, r.detail])).toEqual([
      ["ADD_CATEGORY", first, "Pain & Fever"],
      ["ADD_CATEGORY", second, "Pain & fever"],
      ["EDIT_CATEGORY", first, "Pain relief"],
    ]);
    // A third with the same name at the same moment clashes on the code and leaves nothing behind.
    await expect(addCategory(db, { nameEn: "Pain & Fever", byUserId: 1 })).rejects.toThrow(/UNIQUE constraint failed/);
    suite.expectRefused("SQLITE_CONSTRAINT_UNIQUE: INSERT INTO categories(code, name_en, name_km) VALUES(?,?,?)");
    expect(await db.all("SELECT id FROM categories")).toHaveLength(2);
    expect(await db.all("SELECT id FROM audit_log")).toHaveLength(3);
  });

  describe("setBarcode", () => {
    async function shop() {
      const db = await openMigrated(suite);
      await db.run(
        `INSERT INTO products(id, name, unit, barcode, price_cents, active, created_at) VALUES
         (1, 'Amoxicillin', 'capsule', NULL, 25, 1, 'x'), (2, 'Old syrup', 'bottle', '8850001', 300, 0, 'x')`,
      );
      await db.run(
        `INSERT INTO product_uoms(product_id, name_en, factor, price_cents, barcode, active) VALUES
         (1, 'Strip', 10, 240, '8850002', 1), (1, 'Box', 100, 2300, '8850003', 0)`,
      );
      return db;
    }

    it.each([
      ["   ", "barcode is empty"],
      ["8850001", "barcode already used by another product"],
      [" 8850002 ", "barcode already used by a pack unit"],
    ])("refuses %j: %s", async (barcode, message) => {
      const db = await shop();
      await expect(setBarcode(db, { productId: 1, barcode, byUserId: 4 })).rejects.toThrow(message);
      expect(await db.get("SELECT barcode FROM products WHERE id = 1")).toEqual({ barcode: null });
      expect(await db.all("SELECT id FROM audit_log")).toEqual([]);
    });

    it("accepts a barcode only a retired pack unit has, with its audit row", async () => {
      const db = await shop();
      await setBarcode(db, { productId: 1, barcode: " 8850003 ", byUserId: 4 });
      expect(await db.get("SELECT barcode FROM products WHERE id = 1")).toEqual({ barcode: "8850003" });
      expect(await auditRows(db)).toEqual([audit(4, "SET_BARCODE", "products", 1, "8850003")]);
    });
  });

  it("rolls an operation's audit row back with its change", async () => {
    const db = await openMigrated(suite);
    await expect(
      withTransaction(db, async () => {
        await writeAudit(db, 1, "EXPENSE", "expenses", 1, "ice");
        throw new Error("drawer closed");
      }),
    ).rejects.toThrow("drawer closed");
    expect(await auditRows(db)).toEqual([]);
  });
});
