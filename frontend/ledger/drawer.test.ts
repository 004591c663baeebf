import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addProduct, addStaff } from "../test/ledgerFixtures";
import { insertSale, type SaleRowLeg } from "../test/stockRows";
import { closedDrawers, drawerFor, drawerWindow, isSpanKey, openDrawerSession, staffMoneyFor, transfersFor } from "./drawer";
import { sealCode } from "./sealCode";

describe("sealCode and isSpanKey", () => {
  it.each([
    ["3fa94c0b7e21d8a6c5b4e3f2a1908e7d6c5b4a39281706f5e4d3c2b1a0f9e8d7", "3FA9-4C0B-7E21"],
    ["ABCDEF012345", "ABCD-EF01-2345"],
  ])("seals %s as %s", (hash, code) => {
    expect(sealCode(hash)).toBe(code);
  });

  it("tells a drawer key from a legacy day by length alone", () => {
    expect([isSpanKey("2024-01-31T09:05:00.000Z"), isSpanKey("2024-01-31"), isSpanKey("2024-01-31T")]).toEqual([
      true,
      false,
      true,
    ]);
  });
});

async function session(db: DbAdapter, day: string, s: { opening?: number; openingKhr?: number; closedAt?: string | null; counted?: number | null; countedKhr?: number | null } = {}) {
  await db.run(
    "INSERT INTO cash_sessions(day, opening_cents, opening_khr, closed_at, counted_cents, counted_khr) VALUES(?,?,?,?,?,?)",
    [day, s.opening ?? 0, s.openingKhr ?? 0, s.closedAt ?? null, s.counted ?? null, s.countedKhr ?? null],
  );
  return db.lastId();
}

async function sale(
  db: DbAdapter,
  at: string,
  legs: SaleRowLeg[],
  o: { userId?: number | null; kind?: "SALE" | "RETURN"; discountCents?: number; approvedBy?: number } = {},
) {
  const product = await addProduct(db);
  const total = legs.reduce((t, l) => t + l.amountCents, 0);
  const { saleId } = await insertSale(db, {
    at,
    userId: o.userId ?? null,
    lines: [{ productId: product, enteredQty: 1, unitPriceCents: total + (o.discountCents ?? 0), items: [] }],
    legs,
    discountCents: o.discountCents,
  });
  if (o.kind === "RETURN") {
    await db.run("UPDATE sales SET kind = 'RETURN', approved_by = ? WHERE id = ?", [o.approvedBy ?? null, saleId]);
  }
  return saleId;
}

const usd = (c: number): SaleRowLeg => ({ method: "cashUSD", amountCents: c });

describeEachAdapter("cash-drawer queries", (suite) => {
  it("bounds drawer windows at the key and the closing, both ends included, and open drawers at the end of time", async () => {
    const db = await openMigrated(suite);
    const k1 = "2024-03-05T01:00:00.000Z";
    const close1 = "2024-03-05T10:00:00.000Z";
    const k2 = "2024-03-05T10:00:00.001Z";
    await session(db, k1, { closedAt: close1 });
    await session(db, k2);
    await sale(db, "2024-03-05T00:59:59.999Z", [usd(1)]);
    await sale(db, k1, [usd(10)]);
    await sale(db, close1, [usd(100)]);
    await sale(db, k2, [usd(1000)]);
    await sale(db, "2099-01-01T00:00:00.000Z", [usd(10000)]);
    expect((await drawerFor(db, k1)).cashSalesCents).toBe(110);
    expect((await drawerFor(db, k2)).cashSalesCents).toBe(11000);
  });

  it("takes a day from the start of its local date to its closing, to the end of time while it is open", async () => {
    const db = await openMigrated(suite);
    const times = [
      "2024-04-30T16:59:59.999Z", // 23:59 local on 30 April
      "2024-04-30T17:00:00.000Z", // local midnight of 1 May, still 30 April in UTC
      "2024-05-01T13:00:00.000Z", // 20:00 local
      "2024-05-01T17:30:00.000Z", // 00:30 local on 2 May
      "2024-05-02T01:00:00.000Z", // 08:00 local on 2 May, past UTC midnight
    ];
    for (const at of times) await sale(db, at, [usd(1)]);
    const taken = async (key: string) => {
      const w = await drawerWindow(db, key);
      return (await db.all<{ at: string }>(`SELECT s.at FROM sales s WHERE ${w.sql("s.at")} ORDER BY s.at`, w.params)).map((r) => r.at);
    };
    // Without a row and while open: from local midnight on, every later time.
    expect(await taken("2024-05-01")).toEqual(times.slice(1));
    await session(db, "2024-05-01");
    expect(await taken("2024-05-01")).toEqual(times.slice(1));
    // Closed at its evening, the next local date's first hours are the next day's.
    await db.run("UPDATE cash_sessions SET closed_at = ? WHERE day = ?", [times[2], "2024-05-01"]);
    await session(db, "2024-05-02");
    expect([await taken("2024-05-01"), await taken("2024-05-02")]).toEqual([times.slice(1, 3), times.slice(3)]);
  });

  it("ends a closed legacy day at its closing, so a drawer opened later that date adds nothing to it", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    const day = "2024-03-05";
    const closedAt = "2024-03-05T06:51:00.000Z";
    const later = "2024-03-05T06:51:00.001Z";
    await session(db, day, { opening: 3000, closedAt, counted: 4200, countedKhr: 20500 });
    await session(db, later, { opening: 5000 });
    const discounted = { userId: staff.cashier, discountCents: 50 };
    const daySale = await sale(db, "2024-03-05T02:00:00.000Z", [usd(1000), { method: "aba", amountCents: 400, reference: "11" }], discounted);
    // 20,500 riel for $5 at 4,100, and a sale at the very moment of closing: both the day's.
    await sale(db, "2024-03-05T03:00:00.000Z", [{ method: "cashKHR", amountCents: 500, tenderedAmount: 20500, tenderedCurrency: "KHR" }]);
    await sale(db, closedAt, [usd(400)]);
    const expense = (at: string, cents: number) =>
      db.run("INSERT INTO expenses(at, description, amount_cents, currency, source) VALUES(?,?,?,'USD','drawer')", [at, "x", cents]);
    await expense("2024-03-05T04:00:00.000Z", 200);
    const before = {
      figures: await drawerFor(db, day),
      people: await staffMoneyFor(db, day),
      transfers: await transfersFor(db, day),
    };
    expect(before.figures).toMatchObject({ cashSalesCents: 1400, outCents: 200, expectedCents: 4200, diffCents: 0, cashSalesKhr: 20500, diffKhr: 0 });
    expect(before.transfers.map((t) => t.sale_id)).toEqual([daySale]);

    // The later drawer, the same date: cash in both currencies, a discount, a transfer, a refund, a drawer expense.
    await sale(db, "2024-03-05T08:00:00.000Z", [usd(2500), { method: "wing", amountCents: 300, reference: "22" }], discounted);
    await sale(db, "2024-03-05T09:00:00.000Z", [{ method: "cashKHR", amountCents: 1000, tenderedAmount: 41000, tenderedCurrency: "KHR" }]);
    await sale(db, "2024-03-05T10:00:00.000Z", [usd(-400)], { kind: "RETURN", userId: staff.cashier });
    await expense("2024-03-05T11:00:00.000Z", 700);
    expect({
      figures: await drawerFor(db, day),
      people: await staffMoneyFor(db, day),
      transfers: await transfersFor(db, day),
    }).toEqual(before);
    expect(await drawerFor(db, later)).toMatchObject({ cashSalesCents: 2100, cashSalesKhr: 41000, outCents: 700 });

    // Open again, the day runs on to the end of time.
    await db.run("UPDATE cash_sessions SET closed_at = NULL WHERE day = ?", [day]);
    expect((await drawerFor(db, day)).cashSalesCents).toBe(1400 + 2100);
  });

  it("works out the expected dollars and riel from sales, refunds and drawer expenses", async () => {
    const db = await openMigrated(suite);
    const key = "2024-03-05T01:00:00.000Z";
    const id = await session(db, key, { opening: 5000, openingKhr: 20000 });
    const at = "2024-03-05T03:00:00.000Z";
    // 50,000 riel for $10 at 4,100 with $2.20 back: 41,000 riel stay.
    await sale(db, at, [{ method: "cashKHR", amountCents: 1000, tenderedAmount: 50000, tenderedCurrency: "KHR", changeCents: 220 }]);
    // A riel leg without a tender counts its cents in riel; an ABA leg not at all.
    await sale(db, at, [{ method: "cashKHR", amountCents: 300 }, { method: "aba", amountCents: 700 }]);
    await sale(db, at, [usd(2000)]);
    await sale(db, at, [{ method: "cashKHR", amountCents: -200, tenderedAmount: -8200, tenderedCurrency: "KHR" }], { kind: "RETURN" });
    await sale(db, at, [usd(-500)], { kind: "RETURN" });
    const expense = (c: number, khr: number | null, source: string) =>
      db.run("INSERT INTO expenses(at, description, amount_cents, currency, amount_khr, source) VALUES(?,?,?,?,?,?)", [
        at, "x", c, khr === null ? "USD" : "KHR", khr, source,
      ]);
    await expense(244, 10000, "drawer");
    await expense(300, null, "drawer");
    await expense(900, null, "external");
    await expense(244, 10000, "external");
    const open = await drawerFor(db, key);
    expect(open).toEqual({
      openingCents: 5000, cashSalesCents: 1500, outCents: 300, expectedCents: 6200, countedCents: null, diffCents: null,
      openingKhr: 20000, cashSalesKhr: 41000 + 12300 - 8200, outKhr: 10000, expectedKhr: 20000 + 45100 - 10000, countedKhr: null, diffKhr: null,
      closeSeal: null,
    });
    // Counted, and sealed: the code comes from the audit row's hash as it stands.
    await db.run("INSERT INTO audit_log(at, action, hash) VALUES(?,?,?)", [at, "CLOSE_DAY", "0a1b2c3d4e5f60718293a4b5c6d7e8f9"]);
    const auditId = await db.lastId();
    await db.run("UPDATE cash_sessions SET counted_cents = 0, counted_khr = 55200, close_seal_id = ?, close_seal = 'XXXX-XXXX-XXXX' WHERE id = ?", [auditId, id]);
    expect(await drawerFor(db, key)).toMatchObject({ countedCents: 0, diffCents: -6200, countedKhr: 55200, diffKhr: 100, closeSeal: "0A1B-2C3D-4E5F" });
    expect(await drawerFor(db, "2030-01-01T00:00:00.000Z")).toEqual({
      openingCents: 0, cashSalesCents: 0, outCents: 0, expectedCents: 0, countedCents: null, diffCents: null,
      openingKhr: 0, cashSalesKhr: 0, outKhr: 0, expectedKhr: 0, countedKhr: null, diffKhr: null, closeSeal: null,
    });
  });

  it("answers the open session and the latest closed ones as DrawerSession records", async () => {
    const db = await openMigrated(suite);
    expect(await openDrawerSession(db)).toBeNull();
    const a = await session(db, "2024-03-01T01:00:00.000Z", { closedAt: "2024-03-01T10:00:00.000Z", counted: 100, countedKhr: 0 });
    const b = await session(db, "2024-03-02", { opening: 300, openingKhr: 4000, closedAt: "2024-03-02T10:00:00.000Z" });
    const c = await session(db, "2024-03-03", { opening: 7 });
    expect(await openDrawerSession(db)).toEqual({
      id: c, key: "2024-03-03", openingCents: 7, openingKhr: 0, openedAt: null, closedAt: null, countedCents: null, countedKhr: null,
    });
    expect((await closedDrawers(db)).map((d) => [d.id, d.openedAt, d.countedCents])).toEqual([
      [b, null, null],
      [a, "2024-03-01T01:00:00.000Z", 100],
    ]);
    expect((await closedDrawers(db, 1)).map((d) => d.id)).toEqual([b]);
  });

  it("lists per person refunds, discounts and transfers, and the transfer legs", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    const key = "2024-03-05T01:00:00.000Z";
    await session(db, key);
    const t = (m: number) => `2024-03-05T0${m}:00:00.000Z`;
    // The owner only sells at full price in cash: not listed.
    await sale(db, t(2), [usd(500)], { userId: staff.owner });
    await sale(db, t(2), [usd(900)], { userId: staff.cashier, discountCents: 100 });
    await sale(db, t(3), [usd(-300)], { userId: staff.cashier, kind: "RETURN", approvedBy: staff.pharmacist });
    const pSale = await sale(db, t(4), [usd(100), { method: "aba", amountCents: 400, reference: "1234" }], { userId: staff.pharmacist });
    const nSale = await sale(db, t(5), [{ method: "wing", amountCents: 250, reference: "99" }]);
    const nRet = await sale(db, t(6), [{ method: "wing", amountCents: -50 }], { kind: "RETURN" });
    expect(await staffMoneyFor(db, key)).toEqual([
      { user_id: staff.cashier, name: "Dara", refunds_n: 1, refunds_cents: 300, refunds_approved: 1, discounts_n: 1, discounts_cents: 100, noncash_cents: 0 },
      { user_id: null, name: null, refunds_n: 1, refunds_cents: 50, refunds_approved: 0, discounts_n: 0, discounts_cents: 0, noncash_cents: 200 },
      { user_id: staff.pharmacist, name: "Vanna", refunds_n: 0, refunds_cents: 0, refunds_approved: 0, discounts_n: 0, discounts_cents: 0, noncash_cents: 400 },
    ]);
    expect(await transfersFor(db, key)).toEqual([
      { at: t(4), sale_id: pSale, kind: "SALE", method: "aba", amount_cents: 400, reference: "1234", name: "Vanna" },
      { at: t(5), sale_id: nSale, kind: "SALE", method: "wing", amount_cents: 250, reference: "99", name: null },
      { at: t(6), sale_id: nRet, kind: "RETURN", method: "wing", amount_cents: -50, reference: null, name: null },
    ]);
  });
});
