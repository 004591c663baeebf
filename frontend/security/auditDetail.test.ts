// The audit card's reading of stored details: in English with the right
// plurals and money, in Khmer with no English of the program's own left, and
// the stored text whenever a detail is not in its action's form.
import { describe, expect, it } from "vitest";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { withTransaction } from "../data/transactions";
import { AUDIT_ACTIONS } from "../ledger/audit";
import { closeDay, closeDrawer, changeFloat, openDay, openDrawer, recordExpense, recountDrawer } from "../ledger/cash";
import { receiveDelivery } from "../ledger/deliveries";
import { requireApproval } from "../ledger/approvals";
import { signIn, signOut } from "../ledger/pins";
import { rebaseProduct, saveProduct, savePackUnits } from "../ledger/products";
import { recordReturn } from "../ledger/returns";
import { recordSale } from "../ledger/sales";
import { adjustStock, decideHeldReturn } from "../ledger/stockAdjust";
import { closeStockCount, countLines, openStockCount, recordCount } from "../ledger/stockCounts";
import { addProduct, addStaff, addSupplier, STAFF_PINS } from "../test/ledgerFixtures";
import { auditDetailText, auditSubject, READ_ACTIONS, type AuditRow } from "./auditDetail";
import { addUser, editUser } from "../ledger/users";

const row = (action: string, detail: string | null, entity = "sales", entity_id: number | null = 7): AuditRow => ({
  action,
  entity,
  entity_id,
  detail,
});

describe("an audit entry read on the card", () => {
  it.each<[string, string, string, string]>([
    ["SALE", "1 lines, 1 allocations, total 14 cents, cashUSD", "1 line, 1 batch, total $0.14, Cash USD", "1 ជួរ, 1 ឡូត៍, សរុប $0.14, សាច់ប្រាក់ ដុល្លារ"],
    [
      "SALE",
      "3 lines, 4 allocations, total 123456 cents, cashKHR+aba, discount 500 cents (0.4%), approved by Sophea (#1)",
      "3 lines, 4 batches, total $1,234.56, Cash KHR + ABA transfer, discount $5.00 (0.4%), approved by Sophea (#1)",
      "3 ជួរ, 4 ឡូត៍, សរុប $1,234.56, សាច់ប្រាក់ រៀល + ផ្ទេរតាម ABA, បញ្ចុះតម្លៃ $5.00 (0.4%), អនុម័តដោយ Sophea (#1)",
    ],
    ["RECEIVE_DELIVERY", "2 lines, 300000 cents", "2 lines, total $3,000.00", "2 ជួរ, សរុប $3,000.00"],
    [
      "RETURN",
      "against sale 12, refund 500 cents (cashKHR 500=20500r), hold+dispose; approved by Vanna (#2) (other_user, dispose)",
      "against sale #12, refund $5.00 (Cash KHR $5.00 = 20,500៛), Hold for check + Dispose; approved by Vanna (#2) (The sale was rung up by someone else, Goods marked Dispose)",
      "ពីការលក់ #12, សងប្រាក់វិញ $5.00 (សាច់ប្រាក់ រៀល $5.00 = 20.500៛), ទុកពិនិត្យ + បោះចោល; អនុម័តដោយ Vanna (#2) (ការលក់នេះត្រូវបានគិតលុយដោយអ្នកផ្សេង, ទំនិញដែលបានសម្គាល់ថា បោះចោល)",
    ],
    ["RETURN", "against sale 3, refund 0 cents (nothing), restock", "against sale #3, refund $0.00 (nothing), Back to stock", "ពីការលក់ #3, សងប្រាក់វិញ $0.00 (គ្មាន), ដាក់ចូលស្តុកវិញ"],
    [
      "EXPENSE",
      "Ice: for the fridge: 244 cents (10000 riel) (not from drawer)",
      "Ice: for the fridge: $2.44 (10,000៛), not from drawer",
      "Ice: for the fridge: $2.44 (10.000៛), មិនមែនពីថតលុយ",
    ],
    ["CLOSE_DAY", "counted 900c + 0r, expected 1000c + 8000r", "counted $9.00 + 0៛, expected $10.00 + 8,000៛", "រាប់បាន $9.00 + 0៛, គួរមាន $10.00 + 8.000៛"],
    [
      "RECOUNT",
      "2024-01-31: was -c + -r, now counted 500c + 0r, expected 600c + 4000r; approved by Sophea (#1)",
      "31 Jan 2024: counted before — + —, now counted $5.00 + 0៛, expected $6.00 + 4,000៛; approved by Sophea (#1)",
      "31 មករា 2024: រាប់លើកមុន — + —, ឥឡូវរាប់បាន $5.00 + 0៛, គួរមាន $6.00 + 4.000៛; អនុម័តដោយ Sophea (#1)",
    ],
    ["LOGIN_FAILED", "wrong PIN for Dara (#3) #11, account locked 900s", "wrong PIN for Dara (#3), wrong PINs in a row: 11, account locked for 15 min", "លេខ PIN ខុសសម្រាប់ Dara (#3), លេខ PIN ខុសជាប់គ្នា៖ 11, គណនីត្រូវបានចាក់សោរយៈពេល 15 នាទី"],
    [
      "EDIT_PRODUCT",
      "Amoxil: price 120 -> 150 cents; barcode - -> 885; name Amoxicillin: 500 mg -> Amoxil",
      "Amoxil: price $1.20 → $1.50; barcode — → 885; name Amoxicillin: 500 mg → Amoxil",
      "Amoxil: តម្លៃ $1.20 → $1.50; បាកូដ — → 885; ឈ្មោះ Amoxicillin: 500 mg → Amoxil",
    ],
    ["EDIT_PRODUCT_UOMS", "1 pack units: box price 1100 -> 1200 cents", "1 pack unit: box: price $11.00 → $12.00", "1 ឯកតាកញ្ចប់: box: តម្លៃ $11.00 → $12.00"],
    ["EXPORT_CSV", "products: 1 rows -> quenby-products-2026-03-01.csv", "Products & pack sizes: 1 row → quenby-products-2026-03-01.csv", "ផលិតផល និងទំហំកញ្ចប់: 1 ជួរ → quenby-products-2026-03-01.csv"],
    ["ENCRYPT_OLD_BACKUPS", "1 older backup file(s) encrypted; could not encrypt: a.db", "1 older backup file encrypted; could not encrypt: a.db", "បានអ៊ិនគ្រីបឯកសារបម្រុងទុកចាស់ 1; មិនអាចអ៊ិនគ្រីប៖ a.db"],
    [
      "ENCRYPT_OLD_BACKUPS",
      "0 older backup file(s) encrypted; could not encrypt: a.db; b.db",
      "0 older backup files encrypted; could not encrypt: a.db; b.db",
      "បានអ៊ិនគ្រីបឯកសារបម្រុងទុកចាស់ 0; មិនអាចអ៊ិនគ្រីប៖ a.db; b.db",
    ],
    ["ENCRYPT_OLD_BACKUPS", "2 older backup file(s) encrypted", "2 older backup files encrypted", "បានអ៊ិនគ្រីបឯកសារបម្រុងទុកចាស់ 2"],
    ["EDIT_SETTINGS", "rate 4100", "rate $1 = 4,100៛", "អត្រា $1 = 4.100៛"],
    ["RECOVERY_KEY_SAVED", "the owner typed three groups of the recovery key back from the sheet", "the owner typed three groups of the recovery key back from the sheet", "ម្ចាស់បានវាយក្រុមបីនៃសោសង្គ្រោះពីសន្លឹកត្រឡប់មកវិញ"],
  ])("%s %j in both languages", (action, detail, en, km) => {
    expect([auditDetailText(row(action, detail), "en"), auditDetailText(row(action, detail), "km")]).toEqual([en, km]);
  });

  it.each([
    ["a detail cut short", "SALE", "1 lines, 1 allocations, total 14 ce"],
    ["an older form", "CLOSE_DAY", "counted 900 cents"],
    ["an unknown return disposal", "RETURN", "against sale 3, refund 0 cents (nothing), lost"],
    ["a product change it cannot read", "EDIT_PRODUCT", "Amoxil: price 120 -> 1.50 cents"],
    ["an action it does not know", "MOVE_SHELF", "3 lines"],
    ["the engine's own error", "RECOVERY_ESCROW_PROBLEM", "no space left on device"],
  ])("shows %s as stored", (_name, action, detail) => {
    expect(auditDetailText(row(action, detail), "km")).toBe(detail);
  });

  it.each<[AuditRow, string, string]>([
    [row("SALE", null, "sales", 421), "Sale #421", "ការលក់ #421"],
    [row("RETURN", null, "sales", 422), "Return #422", "ការប្រគល់ទំនិញវិញ #422"],
    [row("CLOSE_DAY", null, "cash_sessions", 5), "Drawer #5", "ថតលុយ #5"],
    [row("EDIT_SETTINGS", null, "settings", 0), "Settings", "ការកំណត់"],
    [row("LOGIN", null, "lockers", 2), "lockers#2", "lockers#2"],
  ])("names what %j is about", (entry, en, km) => {
    expect([auditSubject(entry, "en"), auditSubject(entry, "km")]).toEqual([en, km]);
  });

  it("has a reading for every action written, the backend's included", () => {
    expect(AUDIT_ACTIONS.filter((a) => !READ_ACTIONS.includes(a))).toEqual([]);
  });
});

describe("the ledger's own audit rows on a Khmer screen", () => {
  it("keep no English word of the program's, only the shop's names and codes", async () => {
    const db = await createBrowserAdapter();
    await migrate(db);
    const staff = await addStaff(db);
    const owner = { userId: staff.owner, pin: STAFF_PINS.owner };
    await signIn(db, staff.cashier, "0000");
    await signIn(db, staff.owner, STAFF_PINS.owner);
    await signOut(db, { id: staff.owner });
    await requireApproval(db, { userId: staff.owner, pin: "000000" }, "owner", ["recount"], staff.cashier).catch(() => null);
    const kanha = await addUser(db, { name: "Kanha", role: "cashier", pin: null, byUserId: staff.owner });
    await editUser(db, { userId: kanha, name: "Kanha Sok", role: "pharmacist", byUserId: staff.owner });

    const amox = await addProduct(db, { name: "Amoxicillin 500 mg", unit: "capsule", priceCents: 120 });
    const fields = { name: "Amoxil", unit: "capsule", priceCents: 150 };
    await withTransaction(db, () => saveProduct(db, { id: amox, product: fields, userId: staff.owner }));
    await withTransaction(db, () =>
      savePackUnits(db, { productId: amox, uoms: [{ nameEn: "box", factor: 10, priceCents: 1100 }], byUserId: staff.owner }),
    );
    const box = (await db.get<{ id: number }>("SELECT id FROM product_uoms WHERE product_id = ?", [amox]))!.id;
    await withTransaction(db, () =>
      savePackUnits(db, { productId: amox, uoms: [{ id: box, nameEn: "box", factor: 10, priceCents: 1200 }], byUserId: staff.owner }),
    );
    const syrup = await addProduct(db, { name: "Cough syrup", unit: "bottle", priceCents: 500 });
    await rebaseProduct(db, { productId: syrup, newUnitLabel: "ml", factor: 100, newPriceCents: 5, byUserId: staff.owner });

    const supplier = await addSupplier(db);
    await receiveDelivery(db, { supplierId: supplier, lines: [{ productId: amox, batchNo: "AMX1", expiry: "2030-01-31", qty: 50, unitCostCents: 60 }], userId: staff.owner });
    await openDrawer(db, { openingCents: 3000, openingKhr: 20000, userId: staff.owner });
    await changeFloat(db, { openingCents: 5000, openingKhr: 40000, userId: staff.owner, approval: owner });
    const sale = await recordSale(db, {
      lines: [{ productId: amox, qty: 4, unitPriceCents: 150 }],
      discountCents: 200,
      method: "cashKHR",
      tendered: { amount: 20000, currency: "KHR" },
      khrRate: 4100,
      userId: staff.cashier,
      approval: owner,
    });
    await recordReturn(db, {
      originalSaleId: sale.saleId,
      lines: [{ saleLineId: sale.lines[0].saleLineId, qty: 2, disposition: "hold" }],
      userId: staff.pharmacist,
      approval: owner,
    });
    const hold = (await db.get<{ id: number }>("SELECT id FROM return_holds"))!.id;
    await decideHeldReturn(db, { holdId: hold, action: "restock", reason: "r_damaged", byUserId: staff.pharmacist });
    const batch = (await db.get<{ id: number }>("SELECT id FROM product_batches"))!.id;
    await adjustStock(db, { batchId: batch, deltaQty: -2, reason: "r_damaged: dropped", userId: staff.owner });
    const count = await openStockCount(db, { productId: amox, userId: staff.owner });
    await recordCount(db, { countId: count, batchId: (await countLines(db, count))[0].batch_id, countedQty: 40 });
    await closeStockCount(db, { countId: count, userId: staff.owner });
    await recordExpense(db, { description: "Ice", amountCents: 244, amountKhr: 10000, source: "external", userId: staff.owner });
    await recordExpense(db, { description: "Ice", kind: "SUPPLIER_PAY", amountCents: 900, userId: staff.owner });
    const { key } = await closeDrawer(db, { countedCents: 4000, countedKhr: 30000, userId: staff.owner });
    await recountDrawer(db, { key, countedCents: 4100, countedKhr: 30000, userId: staff.owner, approval: owner });
    await openDay(db, { day: "2024-01-31", openingCents: 1000, userId: staff.owner });
    await closeDay(db, { day: "2024-01-31", countedCents: 900, userId: staff.owner });
    await closeDay(db, { day: "2024-01-31", countedCents: 1000, userId: staff.owner, approval: owner });
    await openDay(db, { day: "2024-01-31", openingCents: 2000, userId: staff.owner, approval: owner });

    const rows = await db.all<AuditRow>("SELECT action, entity, entity_id, detail FROM audit_log ORDER BY id");
    expect(new Set(rows.map((r) => r.action)).size).toBe(22);
    // The shop's names and codes as stored, and the names Khmer writes in Latin letters too.
    const shop = new Set(["Sophea", "Vanna", "Dara", "Kanha", "Sok", "Amoxil", "Amoxicillin", "mg", "capsule", "box", "bottle", "ml", "Ice", "dropped", "PIN", "ABA"]);
    const english = rows.flatMap((r) => {
      const words = auditDetailText(r, "km").match(/[A-Za-z]+/g) ?? [];
      return words.filter((w) => !shop.has(w)).map((w) => `${r.action}: ${w}`);
    });
    expect(english).toEqual([]);
  }, 60_000);
});
