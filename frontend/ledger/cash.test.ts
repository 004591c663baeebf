import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addProduct, addStaff, auditRows, STAFF_PINS, type Staff } from "../test/ledgerFixtures";
import { insertSale, type SaleRowLeg } from "../test/stockRows";
import { ApprovalFailed, NeedsApproval } from "./approvals";
import { changeFloat, closeDay, closeDrawer, openDay, openDrawer, recordExpense, recountDrawer } from "./cash";
import { drawerFor, transfersFor } from "./drawer";

const T0 = "2024-03-05T01:00:00.000Z";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"], now: new Date(T0) });
});
afterEach(() => {
  vi.useRealTimers();
});

const clock = (iso: string) => vi.setSystemTime(new Date(iso));
const session = (db: DbAdapter, key: string) =>
  db.get(
    "SELECT day, opening_cents, opening_khr, counted_cents, counted_khr, expected_cents, expected_khr, closed_at, user_id, closed_by FROM cash_sessions WHERE day = ?",
    [key],
  );
const ownerOk = (s: Staff) => ({ userId: s.owner, pin: STAFF_PINS.owner });

/** A cash sale of one line, paid by the given legs. */
async function sell(db: DbAdapter, at: string, userId: number, totalCents: number, legs: SaleRowLeg[]) {
  const product = await addProduct(db);
  return insertSale(db, { at, userId, lines: [{ productId: product, enteredQty: 1, unitPriceCents: totalCents, items: [] }], legs });
}

describeEachAdapter("expenses", (suite) => {
  it("stores dollar, riel and external expenses with their audit details", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const a = await recordExpense(db, { amountCents: 350, description: "Ice", userId: s.cashier });
    const b = await recordExpense(db, {
      amountCents: 244, amountKhr: 10000, description: "Tuk-tuk", kind: "WITHDRAWAL", userId: s.owner, at: "2024-03-04T10:00:00.000Z",
    });
    const c = await recordExpense(db, { amountCents: 2000, description: "Rent", source: "external", kind: "SUPPLIER_PAY", supplierId: null, userId: null });
    expect(await db.all("SELECT id, at, kind, description, amount_cents, currency, amount_khr, source, supplier_id, user_id FROM expenses ORDER BY id")).toEqual([
      { id: a, at: T0, kind: "EXPENSE", description: "Ice", amount_cents: 350, currency: "USD", amount_khr: null, source: "drawer", supplier_id: null, user_id: s.cashier },
      { id: b, at: "2024-03-04T10:00:00.000Z", kind: "WITHDRAWAL", description: "Tuk-tuk", amount_cents: 244, currency: "KHR", amount_khr: 10000, source: "drawer", supplier_id: null, user_id: s.owner },
      { id: c, at: T0, kind: "SUPPLIER_PAY", description: "Rent", amount_cents: 2000, currency: "USD", amount_khr: null, source: "external", supplier_id: null, user_id: null },
    ]);
    expect((await auditRows(db)).map((r) => [r.user_id, r.action, r.entity, r.entity_id, r.detail])).toEqual([
      [s.cashier, "EXPENSE", "expenses", a, "Ice: 350 cents"],
      [s.owner, "WITHDRAWAL", "expenses", b, "Tuk-tuk: 244 cents (10000 riel)"],
      [null, "SUPPLIER_PAY", "expenses", c, "Rent: 2000 cents (not from drawer)"],
    ]);
  });

  it.each([
    [{ amountCents: 0 }, "expense amount must be positive"],
    [{ amountCents: -5 }, "expense amount must be positive"],
    [{ amountCents: 12.5 }, "expense amount must be a whole, non-negative amount"],
    [{ amountCents: 244, amountKhr: 9999.5 }, "expense riel must be a whole, non-negative amount"],
    [{ amountCents: 244, amountKhr: -10000 }, "expense riel must be a whole, non-negative amount"],
    [{ amountCents: 885123450003100 }, "expense amount is beyond any real amount of cash"],
    [{ amountCents: 244, amountKhr: 400_000_100 }, "expense amount is beyond any real amount of cash"],
  ])("refuses %j with %j and writes nothing", async (amounts, message) => {
    const db = await openMigrated(suite);
    await expect(recordExpense(db, { ...amounts, description: "x", userId: null })).rejects.toThrow(message);
    expect(await db.all("SELECT id FROM expenses")).toEqual([]);
    expect(await auditRows(db)).toEqual([]);
  });
});

describeEachAdapter("the drawer session", (suite) => {
  it("opens, sells in both currencies, pays expenses and closes with zero differences", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const key = await openDrawer(db, { openingCents: 5000, openingKhr: 40000, userId: s.cashier });
    expect(key).toBe(T0);
    // $20 for $10; 50,000 riel for $10 at 4,100 with $2.20 back; $5 + 20,500 riel for $10.01; an ABA sale.
    await sell(db, "2024-03-05T01:10:00.000Z", s.cashier, 1000, [
      { method: "cashUSD", amountCents: 1000, tenderedAmount: 20, tenderedCurrency: "USD", changeCents: 1000 },
    ]);
    await sell(db, "2024-03-05T01:20:00.000Z", s.cashier, 1000, [
      { method: "cashKHR", amountCents: 1000, tenderedAmount: 50000, tenderedCurrency: "KHR", changeCents: 220 },
    ]);
    await sell(db, "2024-03-05T01:30:00.000Z", s.pharmacist, 1001, [
      { method: "cashUSD", amountCents: 500, tenderedAmount: 5, tenderedCurrency: "USD" },
      { method: "cashKHR", amountCents: 501, tenderedAmount: 20500, tenderedCurrency: "KHR" },
    ]);
    await sell(db, "2024-03-05T01:40:00.000Z", s.cashier, 700, [{ method: "aba", amountCents: 700, reference: "8812" }]);
    clock("2024-03-05T02:00:00.000Z");
    await recordExpense(db, { amountCents: 244, amountKhr: 10000, description: "Tuk-tuk", userId: s.cashier });
    await recordExpense(db, { amountCents: 2000, description: "Rent", source: "external", userId: s.owner });
    // An expense before the drawer opened lies in no window.
    await recordExpense(db, { amountCents: 99, description: "Early", userId: s.owner, at: "2024-03-05T00:59:59.999Z" });
    clock("2024-03-05T11:00:00.000Z");
    const closed = await closeDrawer(db, { countedCents: 6500, countedKhr: 91500, userId: s.pharmacist });
    expect(closed).toEqual({ key, diffCents: 0, diffKhr: 0 });
    expect(await session(db, key)).toEqual({
      day: key, opening_cents: 5000, opening_khr: 40000, counted_cents: 6500, counted_khr: 91500,
      expected_cents: 6500, expected_khr: 91500, closed_at: "2024-03-05T11:00:00.000Z", user_id: s.cashier, closed_by: s.pharmacist,
    });
    const rows = await auditRows(db);
    expect(rows[0]).toMatchObject({ user_id: s.cashier, action: "OPEN_DAY", entity: "cash_sessions", detail: `drawer opened ${key}: 5000c + 40000r` });
    expect(rows.at(-1)).toMatchObject({
      user_id: s.pharmacist, action: "CLOSE_DAY", entity: "cash_sessions", entity_id: rows[0].entity_id,
      detail: "counted 6500c + 91500r, expected 6500c + 91500r",
    });
    await expect(closeDrawer(db, { countedCents: 0, userId: s.cashier })).rejects.toThrow("no drawer is open");
  });

  it("refuses a second open drawer and keeps keys after every closing and earlier key", async () => {
    const db = await openMigrated(suite);
    const first = await openDrawer(db, { openingCents: 0, userId: null });
    await expect(openDrawer(db, { openingCents: 0, userId: null })).rejects.toThrow(
      "a drawer is already open: close it before opening another",
    );
    await closeDrawer(db, { countedCents: 0, userId: null });
    // Same millisecond as that closing: one millisecond later.
    const second = await openDrawer(db, { openingCents: 0, userId: null });
    expect(second).toBe("2024-03-05T01:00:00.001Z");
    // Closing before the clock catches up stores the key itself as the closing.
    const closed = await closeDrawer(db, { countedCents: 0, userId: null });
    expect(closed.key).toBe(second);
    expect(await session(db, second)).toMatchObject({ closed_at: second });
    // A clock that went back still gives a later key.
    clock("2024-03-04T00:00:00.000Z");
    expect(await openDrawer(db, { openingCents: 0, userId: null })).toBe("2024-03-05T01:00:00.002Z");
    expect(first).toBe(T0);
  });

  it("stores NULL for riel not counted, but counts it as 0 in the difference", async () => {
    const db = await openMigrated(suite);
    await openDrawer(db, { openingCents: 1000, openingKhr: 8000, userId: null });
    expect(await closeDrawer(db, { countedCents: 900, userId: null })).toEqual({ key: T0, diffCents: -100, diffKhr: -8000 });
    expect(await session(db, T0)).toMatchObject({ counted_khr: null, expected_khr: 8000 });
    expect((await auditRows(db)).at(-1)!.detail).toBe("counted 900c + 0r, expected 1000c + 8000r");
  });

  it.each([
    ["opening float", () => ({ op: "open", openingCents: 10.5 })],
    ["opening riel", () => ({ op: "open", openingCents: 0, openingKhr: -100 })],
    ["counted dollars", () => ({ op: "close", countedCents: -1 })],
    ["counted riel", () => ({ op: "close", countedCents: 0, countedKhr: 100.5 })],
  ])("refuses a bad %s before any database work", async (label, make) => {
    const db = await openMigrated(suite);
    const input = make() as { op: string; openingCents: number; openingKhr?: number; countedCents: number; countedKhr?: number };
    const call = input.op === "open" ? openDrawer(db, { ...input, userId: null }) : closeDrawer(db, { ...input, userId: null });
    await expect(call).rejects.toThrow(`${label} must be a whole, non-negative amount`);
    expect(await db.all("SELECT id FROM cash_sessions")).toEqual([]);
  });

  type CashCall = { op: string; openingCents: number; openingKhr?: number; countedCents: number; countedKhr?: number };
  const callOf = (db: DbAdapter, i: CashCall) =>
    i.op === "open"
      ? openDrawer(db, { ...i, userId: null })
      : i.op === "day"
        ? openDay(db, { ...i, day: "2024-03-05", userId: null })
        : closeDrawer(db, { ...i, userId: null });

  it.each([
    ["opening float", { op: "open", openingCents: 10_000_001 }],
    ["opening float", { op: "open", openingCents: 0, openingKhr: 8_851_234_500_031 }],
    ["opening float", { op: "day", openingCents: 10_000_001 }],
    ["opening float", { op: "day", openingCents: 0, openingKhr: 400_000_100 }],
    ["counted cash", { op: "close", countedCents: 885_123_450_003_100 }],
  ])("refuses a %s beyond any real cash before any database work", async (label, input) => {
    const db = await openMigrated(suite);
    await expect(callOf(db, input as CashCall)).rejects.toThrow(`${label} is beyond any real amount of cash`);
    expect(await db.all("SELECT id FROM cash_sessions")).toEqual([]);
  });

  it("takes $100,000 and 400,000,000 riel, the ceiling itself", async () => {
    const db = await openMigrated(suite);
    const top = { openingCents: 10_000_000, openingKhr: 400_000_000, countedCents: 10_000_000, countedKhr: 400_000_000 };
    await callOf(db, { op: "day", ...top });
    await callOf(db, { op: "close", ...top });
    await callOf(db, { op: "open", ...top });
    await recordExpense(db, { amountCents: 10_000_000, amountKhr: 400_000_000, description: "Rent", userId: null });
    expect(await db.all("SELECT opening_cents, opening_khr, counted_cents FROM cash_sessions ORDER BY id")).toEqual([
      { opening_cents: 10_000_000, opening_khr: 400_000_000, counted_cents: 10_000_000 },
      { opening_cents: 10_000_000, opening_khr: 400_000_000, counted_cents: null },
    ]);
  });

  it("changes the float only with the owner's approval", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    await expect(changeFloat(db, { openingCents: 1, userId: s.cashier, approval: null })).rejects.toThrow(
      new NeedsApproval("owner", ["change_float"]),
    );
    const pharm = changeFloat(db, { openingCents: 1, userId: s.cashier, approval: { userId: s.pharmacist, pin: STAFF_PINS.pharmacist } });
    await expect(pharm).rejects.toBeInstanceOf(ApprovalFailed);
    await expect(changeFloat(db, { openingCents: 1, userId: s.cashier, approval: ownerOk(s) })).rejects.toThrow("no drawer is open");
    const key = await openDrawer(db, { openingCents: 5000, openingKhr: 40000, userId: s.cashier });
    await changeFloat(db, { openingCents: 6000, userId: s.cashier, approval: ownerOk(s) });
    expect(await session(db, key)).toMatchObject({ opening_cents: 6000, opening_khr: 0 });
    expect((await auditRows(db)).filter((r) => r.action === "CHANGE_FLOAT").map((r) => [r.user_id, r.detail])).toEqual([
      [s.cashier, `${key}: opening 5000c -> 6000c, 40000r -> 0r; approved by Sophea (#${s.owner})`],
    ]);
  });

  it("recounts a closed drawer only with the owner, keeping the first closing", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const key = await openDrawer(db, { openingCents: 5000, openingKhr: 4000, userId: s.cashier });
    await expect(recountDrawer(db, { key, countedCents: 0, userId: s.cashier, approval: null })).rejects.toThrow(
      "needs owner approval: recount",
    );
    await expect(recountDrawer(db, { key, countedCents: 0, userId: s.owner, approval: ownerOk(s) })).rejects.toThrow(
      "that drawer is still open: close it first",
    );
    await expect(
      recountDrawer(db, { key: "2020-01-01T00:00:00.000Z", countedCents: 0, userId: s.owner, approval: ownerOk(s) }),
    ).rejects.toThrow("that drawer does not exist");
    clock("2024-03-05T09:00:00.000Z");
    await closeDrawer(db, { countedCents: 4900, userId: s.cashier });
    clock("2024-03-06T09:00:00.000Z");
    const diff = await recountDrawer(db, { key, countedCents: 5000, countedKhr: 4100, userId: s.owner, approval: ownerOk(s) });
    expect(diff).toEqual({ diffCents: 0, diffKhr: 100 });
    expect(await session(db, key)).toMatchObject({
      counted_cents: 5000, counted_khr: 4100, expected_cents: 5000, expected_khr: 4000,
      closed_at: "2024-03-05T09:00:00.000Z", closed_by: s.cashier,
    });
    expect((await auditRows(db)).at(-1)).toMatchObject({
      user_id: s.owner,
      action: "RECOUNT",
      detail: `${key}: was 4900c + -r, now counted 5000c + 4100r, expected 5000c + 4000r; approved by Sophea (#${s.owner})`,
    });
  });
});

describeEachAdapter("day sessions", (suite) => {
  it("opens a day, re-floats it with the owner, closes, recounts and reopens it", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const day = "2024-03-01";
    await openDay(db, { day, openingCents: 2000, userId: s.owner });
    await expect(openDay(db, { day, openingCents: 3000, userId: s.cashier })).rejects.toThrow(
      new NeedsApproval("owner", ["change_float"]),
    );
    await openDay(db, { day, openingCents: 3000, openingKhr: 8000, userId: s.cashier, approval: ownerOk(s) });
    // The day is the local one: its midnight is 17:00 UTC on the day before.
    await sell(db, "2024-02-29T16:59:59.999Z", s.cashier, 700, [{ method: "cashUSD", amountCents: 700 }]);
    await sell(db, "2024-02-29T17:00:00.000Z", s.cashier, 500, [{ method: "cashUSD", amountCents: 500 }]);
    expect(await closeDay(db, { day, countedCents: 3500, countedKhr: 8000, userId: s.cashier })).toEqual({ diffCents: 0, diffKhr: 0 });
    await expect(closeDay(db, { day, countedCents: 3400, userId: s.cashier })).rejects.toThrow("needs owner approval: recount");
    clock("2024-03-05T05:00:00.000Z");
    expect(await closeDay(db, { day, countedCents: 3400, userId: s.cashier, approval: ownerOk(s) })).toEqual({
      diffCents: -100, diffKhr: -8000,
    });
    // The first closing stays, and its closer.
    expect(await session(db, day)).toMatchObject({ counted_cents: 3400, counted_khr: null, closed_at: T0, closed_by: s.cashier });
    await expect(openDay(db, { day, openingCents: 0, userId: s.cashier })).rejects.toThrow("needs owner approval: reopen_day");
    await openDay(db, { day, openingCents: 0, userId: s.cashier, approval: ownerOk(s) });
    expect(await session(db, day)).toMatchObject({ opening_cents: 0, opening_khr: 0, counted_cents: 3400, closed_at: null });
    const by = `approved by Sophea (#${s.owner})`;
    expect((await auditRows(db)).filter((r) => r.entity === "cash_sessions").map((r) => [r.action, r.detail])).toEqual([
      ["OPEN_DAY", "2024-03-01: opening 2000c + 0r"],
      ["CHANGE_FLOAT", `2024-03-01: opening 2000c -> 3000c, 0r -> 8000r; ${by}`],
      ["CLOSE_DAY", "counted 3500c + 8000r, expected 3500c + 8000r"],
      ["RECOUNT", `2024-03-01: was 3500c + 8000r, now counted 3400c + 0r, expected 3500c + 8000r; ${by}`],
      ["REOPEN_DAY", `2024-03-01: opening 3000c -> 0c, 8000r -> 0r; was closed at ${T0} with 3400c + -r counted; ${by}`],
    ]);
  });

  it("counts a day left open overnight from its local midnight to its close; the next drawer takes none of it", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const day = "2026-12-16";
    const cash = (cents: number): SaleRowLeg[] => [{ method: "cashUSD", amountCents: cents }];
    const transfer = (cents: number, reference: string): SaleRowLeg[] => [{ method: "aba", amountCents: cents, reference }];
    clock("2026-12-16T00:30:00.000Z"); // 07:30 local
    await openDay(db, { day, openingCents: 3000, userId: s.owner });
    await sell(db, "2026-12-15T16:59:59.999Z", s.cashier, 10000, cash(10000)); // 23:59 local the evening before
    await sell(db, "2026-12-15T17:30:00.000Z", s.cashier, 500, cash(500)); // 00:30 local, the 15th in UTC
    await sell(db, "2026-12-16T04:00:00.000Z", s.cashier, 1200, transfer(1200, "16th"));
    await sell(db, "2026-12-16T17:10:00.000Z", s.cashier, 850, cash(850)); // 00:10 local on the 17th
    await sell(db, "2026-12-17T00:40:00.000Z", s.cashier, 850, cash(850)); // 07:40 local, past UTC midnight
    await sell(db, "2026-12-17T00:45:00.000Z", s.cashier, 500, [
      { method: "cashKHR", amountCents: 500, tenderedAmount: 20500, tenderedCurrency: "KHR" },
    ]);
    await recordExpense(db, { amountCents: 200, description: "ice", userId: s.owner, at: "2026-12-17T00:50:00.000Z" });
    clock("2026-12-17T01:00:00.000Z"); // 08:00 local on the 17th
    expect(await drawerFor(db, day)).toMatchObject({ cashSalesCents: 2200, outCents: 200, expectedCents: 5000, expectedKhr: 20500 });
    expect(await closeDrawer(db, { countedCents: 5000, countedKhr: 20500, userId: s.cashier })).toEqual({ key: day, diffCents: 0, diffKhr: 0 });

    clock("2026-12-17T01:05:00.000Z");
    const next = await openDrawer(db, { openingCents: 0, userId: s.cashier });
    await sell(db, "2026-12-17T02:00:00.000Z", s.cashier, 600, transfer(600, "17th"));
    await sell(db, "2026-12-17T02:10:00.000Z", s.cashier, 300, cash(300));
    expect([(await transfersFor(db, day)).map((x) => x.reference), (await transfersFor(db, next)).map((x) => x.reference)]).toEqual([
      ["16th"],
      ["17th"],
    ]);
    expect(await drawerFor(db, day)).toMatchObject({ expectedCents: 5000, diffCents: 0, diffKhr: 0 });
    expect(await drawerFor(db, next)).toMatchObject({ cashSalesCents: 300, expectedCents: 300 });
  });

  it("counting a closed day again keeps its closing, so a drawer opened after it stays out of its figures", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const day = "2024-03-05";
    await openDay(db, { day, openingCents: 1000, userId: s.owner });
    await sell(db, "2024-03-05T02:00:00.000Z", s.cashier, 500, [{ method: "cashUSD", amountCents: 500 }]);
    clock("2024-03-05T06:00:00.000Z");
    await closeDrawer(db, { countedCents: 1500, userId: s.cashier });
    clock("2024-03-05T06:30:00.000Z");
    await openDrawer(db, { openingCents: 0, userId: s.cashier });
    await sell(db, "2024-03-05T07:00:00.000Z", s.cashier, 900, [{ method: "cashUSD", amountCents: 900 }]);
    clock("2024-03-05T08:00:00.000Z");
    expect(await closeDay(db, { day, countedCents: 1400, userId: s.owner, approval: ownerOk(s) })).toEqual({ diffCents: -100, diffKhr: 0 });
    expect(await session(db, day)).toMatchObject({ expected_cents: 1500, closed_at: "2024-03-05T06:00:00.000Z", closed_by: s.cashier });
    expect(await drawerFor(db, day)).toMatchObject({ expectedCents: 1500, diffCents: -100 });
  });

  it("creates a never-opened day closed with a float of 0", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    expect(await closeDay(db, { day: "2024-02-28", countedCents: 0, userId: s.pharmacist })).toEqual({ diffCents: 0, diffKhr: 0 });
    expect(await session(db, "2024-02-28")).toEqual({
      day: "2024-02-28", opening_cents: 0, opening_khr: 0, counted_cents: 0, counted_khr: null, expected_cents: 0,
      expected_khr: 0, closed_at: T0, user_id: s.pharmacist, closed_by: s.pharmacist,
    });
  });

  it("an open day blocks a new drawer and is closed by closeDrawer at the current time", async () => {
    const db = await openMigrated(suite);
    await openDay(db, { day: "2024-03-10", openingCents: 100, userId: null });
    await expect(openDrawer(db, { openingCents: 0, userId: null })).rejects.toThrow("a drawer is already open");
    expect(await closeDrawer(db, { countedCents: 100, userId: null })).toEqual({ key: "2024-03-10", diffCents: 0, diffKhr: 0 });
    expect(await session(db, "2024-03-10")).toMatchObject({ closed_at: T0 });
  });
});
