// The reads rewritten to be served by indexes answer exactly what their
// earlier statement texts answered, with and without the read indexes, on a
// shop whose times sit on both sides of local midnights (and one stored in an
// older text form).
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { DbAdapter, SqlParam } from "../data/adapter";
import { READ_INDEXES } from "../data/indexes";
import { localDateAfter } from "../data/time";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addProduct, addSupplier } from "../test/ledgerFixtures";
import { insertSale } from "../test/stockRows";
import { drawerFor, drawerWindow, OPEN_END } from "./drawer";
import { recentSales } from "./saleLookups";
import { velocity, velocityMap } from "./stock";
import { OPEN_TO, localDayStart, monthsOfYear, movementIntegrity, paymentMix, recentActivity, salesByDay, salesByMonth } from "./reports";

// Noon of 2 March 2025 in Phnom Penh (UTC+7); local days begin at 17:00 UTC.
const NOW = "2025-03-02T05:00:00.000Z";
const DAY_OF = "date(at, '420 minutes')";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(NOW));
});
afterEach(() => {
  vi.useRealTimers();
});

// Around the local midnights that the reads' bounds fall on, plus one time
// stored without the T and Z, as an older import may have left it.
const TIMES = [
  "2025-01-30T16:59:59.999Z",
  "2025-01-30T17:00:00.000Z",
  "2025-01-31T16:59:59.999Z",
  "2025-01-31T17:00:00.000Z",
  "2025-02-28T17:00:00",
  "2025-02-28 18:00:00",
  "2025-02-28T23:30:00.000Z",
  "2025-03-01 17:30:00",
  "2025-03-01T16:59:59.999Z",
  "2025-03-01T17:00:00.000Z",
  "2025-03-02T04:00:00.000Z",
];

const METHODS = ["cashUSD", "cashKHR", "aba", "wing"] as const;

async function shop(db: DbAdapter): Promise<{ products: number[] }> {
  const supplier = await addSupplier(db);
  const products = [await addProduct(db, { name: "A" }), await addProduct(db, { name: "B" }), await addProduct(db, { name: "C" })];
  const batches = [];
  for (const productId of products) batches.push(await addBatch(db, { productId, qty: 500 }));
  for (const [i, at] of TIMES.entries()) {
    const p = i % products.length;
    const method = METHODS[i % METHODS.length];
    const { saleId } = await insertSale(db, {
      at,
      userId: null,
      khrRate: 4000 + i,
      lines: [{ productId: products[p], enteredQty: i + 1, unitPriceCents: 100, items: [{ batchId: batches[p], qty: i + 1 }] }],
      legs: [
        { method, amountCents: 100 * (i + 1) - 30, tenderedAmount: method === "cashKHR" ? 5000 * (i + 1) : null, tenderedCurrency: method === "cashKHR" ? "KHR" : null, changeCents: 5 },
        { method: "cashUSD", amountCents: 30 },
      ],
    });
    if (i % 4 === 3) await db.run("UPDATE sales SET kind = 'RETURN' WHERE id = ?", [saleId]);
    for (const [type, sign] of [["SALE", -1], ["RETURN", 1], ["ADJUST", -1], ["RECEIVE", 1]] as const) {
      if (type === "RETURN" && i % 3 !== 0) continue;
      await db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty, reason) VALUES(?,?,?,?,?,?)", [
        at,
        type,
        products[p],
        batches[p],
        sign * (i + 1),
        type === "ADJUST" ? "count" : null,
      ]);
    }
    await db.run("INSERT INTO expenses(at, description, amount_cents, source) VALUES(?,?,?,?)", [at, `e${i}`, 10 + i, i % 2 ? "drawer" : "owner"]);
    await db.run("INSERT INTO purchases(supplier_id, invoice_no, received_at, total_cents) VALUES(?,?,?,?)", [supplier, `INV-${i}`, at, 1000 + i]);
    const purchase = await db.lastId();
    for (let k = 0; k <= i % 3; k++) {
      await db.run("INSERT INTO purchase_items(purchase_id, product_id, batch_id, qty, unit_cost_cents) VALUES(?,?,?,?,?)", [purchase, products[p], batches[p], 1, 5]);
    }
  }
  // A closed drawer across a local midnight, and the legacy day of 1 March.
  await db.run("INSERT INTO cash_sessions(day, opening_cents, closed_at) VALUES(?,?,?)", ["2025-03-01T16:00:00.000Z", 1000, "2025-03-01T17:00:00.000Z"]);
  await db.run("INSERT INTO cash_sessions(day, opening_cents, closed_at) VALUES(?,?,?)", ["2025-03-01", 500, "2025-03-01T23:59:00.000Z"]);
  return { products };
}

/** The same adapter with each rewritten fragment of a statement put back as it was written before. */
function earlierText(db: DbAdapter, swaps: [string, string][]): { db: DbAdapter; swapped: Set<string> } {
  const swapped = new Set<string>();
  const back = (sql: string) =>
    swaps.reduce((s, [now, before]) => {
      if (s.includes(now)) swapped.add(now);
      return s.split(now).join(before);
    }, sql);
  return { swapped, db: { ...db, all: (sql, params) => db.all(back(sql), params), get: (sql, params) => db.get(back(sql), params) } };
}

const JOIN_SWAP: [string, string] = ["FROM sales s CROSS JOIN sale_payments sp ON sp.sale_id = s.id", "FROM sale_payments sp JOIN sales s ON s.id = sp.sale_id"];
const DELIVERIES_SWAP: [string, string] = [
  `FROM (SELECT id, received_at, supplier_id, total_cents FROM purchases ORDER BY received_at DESC LIMIT ?) pu
       LEFT JOIN suppliers s ON s.id = pu.supplier_id
      ORDER BY pu.received_at DESC`,
  `FROM purchases pu LEFT JOIN suppliers s ON s.id = pu.supplier_id
      ORDER BY pu.received_at DESC LIMIT ?`,
];

async function dropReadIndexes(db: DbAdapter): Promise<void> {
  for (const sql of READ_INDEXES) await db.run(`DROP INDEX IF EXISTS ${/EXISTS (\w+)/.exec(sql)![1]}`);
}

const ids = (db: DbAdapter, sql: string, params: SqlParam[]) =>
  db.all<{ id: number }>(sql, params).then((rows) => rows.map((r) => r.id).sort((a, b) => a - b));

describeEachAdapter("rewritten reads answer as their earlier statements did", (suite) => {
  for (const indexed of [true, false]) {
    it(`${indexed ? "with" : "without"} the read indexes`, async () => {
      const db = await openMigrated(suite);
      const { products } = await shop(db);
      if (!indexed) await dropReadIndexes(db);
      const indexCount = await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM sqlite_master WHERE name LIKE 'read\\_%' ESCAPE '\\'");
      expect(indexCount!.n).toBe(indexed ? READ_INDEXES.length : 0);

      // Units sold since a local day: the whole map and one product.
      for (const days of [1, 2, 30, 31, 32, 400]) {
        const before = await db.all<{ product_id: number; q: number }>(
          `SELECT product_id, -SUM(qty) AS q FROM stock_movements WHERE type IN ('SALE','RETURN') AND ${DAY_OF} >= ? GROUP BY product_id`,
          [localDateAfter(-days)],
        );
        expect(await velocityMap(db, days)).toEqual(new Map(before.map((r) => [r.product_id, r.q / days])));
        for (const productId of products) {
          expect(await velocity(db, productId, days)).toBe((before.find((r) => r.product_id === productId)?.q ?? 0) / days);
        }
      }

      // Sales since a local day.
      for (const since of ["2025-01-30", "2025-01-31", "2025-03-01", "2025-03-02", "2025-03-03", "0001-01-01"]) {
        const before = await db.all(
          `SELECT s.id AS id, s.at AS at, s.total_cents AS total_cents,
                  COALESCE((SELECT SUM(sl.entered_qty) FROM sale_lines sl WHERE sl.sale_id = s.id),0) AS item_count
             FROM sales s WHERE s.kind = 'SALE' AND date(s.at, '420 minutes') >= ? ORDER BY s.at DESC LIMIT ?`,
          [since, 50],
        );
        expect(await recentSales(db, 50, since)).toEqual(before);
      }

      // A legacy day's window takes exactly the times from its local date on, up to its
      // closing (1 March's), or to the end of time without one; a key that is no date, none.
      for (const day of ["2025-03-01", "2025-01-30", "2025-01-31", "2025-02-29", "2025-03"]) {
        const w = await drawerWindow(db, day);
        const end = day === "2025-03-01" ? "2025-03-01T23:59:00.000Z" : OPEN_END;
        for (const table of ["sales", "expenses", "stock_movements"]) {
          const taken = await ids(db, `SELECT id FROM ${table} WHERE ${DAY_OF} >= ? AND at <= ? AND length(?) = 10`, [day, end, day]);
          expect(await ids(db, `SELECT id FROM ${table} WHERE ${w.sql("at")}`, w.params)).toEqual(taken);
        }
      }

      // Sales per local day and month, against grouping every row by its local date.
      const grouped = async (width: number, from: string, to: string, keys: string[]) => {
        const rows = await db.all<{ k: string; rev: number; cost: number; n: number }>(
          `SELECT substr(${DAY_OF},1,${width}) AS k, COALESCE(SUM(total_cents),0) AS rev, COALESCE(SUM(cost_cents),0) AS cost,
                  COALESCE(SUM(CASE WHEN kind = 'SALE' THEN 1 ELSE 0 END),0) AS n
             FROM sales WHERE at >= ? AND at < ? GROUP BY k`,
          [localDayStart(from), localDayStart(to)],
        );
        return keys.map((k) => {
          const g = rows.find((r) => r.k === k);
          return { k, revCents: g?.rev ?? 0, profitCents: g ? g.rev - g.cost : 0, count: g?.n ?? 0 };
        });
      };
      const days = (await salesByDay(db, 40)).map(({ d, ...f }) => ({ k: d, ...f }));
      expect(days).toEqual(await grouped(10, days[0].k, OPEN_TO, days.map((r) => r.k)));
      expect(days.filter((r) => r.count > 0).length).toBeGreaterThan(3);
      for (const months of [await salesByMonth(db, 3), await monthsOfYear(db, "2025"), await monthsOfYear(db, "2024")]) {
        const year = months[0].m.slice(0, 4);
        const to = months.length === 12 ? `${Number(year) + 1}-01-01` : OPEN_TO;
        const rows = months.map(({ m, ...f }) => ({ k: m, ...f }));
        expect(rows).toEqual(await grouped(7, `${months[0].m}-01`, to, rows.map((r) => r.k)));
      }
      expect((await salesByMonth(db, 3)).map((r) => r.revCents !== 0)).toEqual([true, true, true]);

      // Batches against their movements: some agree, some differ, one has none.
      await addBatch(db, { productId: products[0], qty: 0, batchNo: "EMPTY" });
      await addBatch(db, { productId: products[1], qty: 7, batchNo: "UNRECORDED" });
      const integrity = await movementIntegrity(db);
      expect(integrity.length).toBeGreaterThan(1);
      expect(integrity).toEqual(
        await db.all(
          `SELECT b.id AS batch_id, b.qty_remaining AS qty_remaining, COALESCE(m.q,0) AS ledger_qty
             FROM product_batches b
             LEFT JOIN (SELECT batch_id, SUM(qty) AS q FROM stock_movements GROUP BY batch_id) m ON m.batch_id = b.id
            WHERE b.qty_remaining != COALESCE(m.q,0)`,
        ),
      );

      // Drawer figures, the payment mix and the latest activity.
      const { db: before, swapped } = earlierText(db, [JOIN_SWAP, DELIVERIES_SWAP]);
      for (const key of ["2025-03-01", "2025-03-01T16:00:00.000Z", "2025-01-31"]) {
        expect(await drawerFor(db, key)).toEqual(await drawerFor(before, key));
      }
      for (const [from, to] of [["2025-01-31", "2025-03-02"], ["2025-03-01", "9999-12-31"], ["2025-01-31", "2025-03-01"]]) {
        const mix = await paymentMix(db, from, to);
        expect(mix.length).toBeGreaterThan(0);
        expect(mix).toEqual(await paymentMix(before, from, to));
      }
      for (const n of [1, 3, 8, 48]) {
        const now = await recentActivity(db, n);
        expect(now).toEqual(await recentActivity(before, n));
        if (n === 48) expect(now.filter((a) => a.kind === "RECEIVE")).toHaveLength(TIMES.length);
      }
      expect(swapped).toEqual(new Set([JOIN_SWAP[0], DELIVERIES_SWAP[0]]));
    });
  }
});
