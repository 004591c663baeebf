import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { REQUIRED_TABLES } from "../data/schema";
import { BULK_FIXTURE_MS, describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addProduct } from "../test/ledgerFixtures";
import { verifyPin } from "./pins";
import { drawerFor } from "./drawer";
import { movementIntegrity } from "./reports";
import { demoBatchNo, mulberry32, seedDemo } from "./seed";

// 10:00 in Phnom Penh.
const NOW = "2025-03-10T03:00:00.000Z";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(NOW));
});
afterEach(() => {
  vi.useRealTimers();
});

/** Every row of every table, PIN hashes left out. */
async function dump(db: DbAdapter): Promise<Record<string, unknown[]>> {
  const out: Record<string, unknown[]> = {};
  for (const table of REQUIRED_TABLES) {
    const rows = await db.all<Record<string, unknown>>(`SELECT * FROM ${table} ORDER BY rowid`);
    out[table] = table === "users" ? rows.map(({ pin_hash: _, ...rest }) => rest) : rows;
  }
  return out;
}

it("draws the published Mulberry32 sequence from the demo seed", () => {
  // The first outputs of the reference C implementation for 20260804.
  const r = mulberry32(20260804);
  expect([r(), r(), r()].map((x) => x * 2 ** 32)).toEqual([1571494122, 1226359921, 168149900]);
});

it.each([
  ["Paracetamol", 40, "PAR2640"],
  ["Chlorpheniramine", 200, "CHL2600"],
  ["Ascorbic acid", 10, "ASC2610"],
  ["Povidone-iodine", 40, "POV2640"],
])("names the batch of %s received %i days ago %s", (generic, age, no) => {
  expect(demoBatchNo(generic, age)).toBe(no);
});

describeEachAdapter("demo data", (suite) => {
  it("seeds the same rows twice from the same clock, apart from the PIN salts", async () => {
    const a = await openMigrated(suite);
    const b = await openMigrated(suite);
    await seedDemo(a);
    await seedDemo(b);
    expect(await dump(b)).toEqual(await dump(a));
    const pins = await a.all<{ name: string; role: string; pin_hash: string }>("SELECT name, role, pin_hash FROM users ORDER BY id");
    const other = await b.all<{ pin_hash: string }>("SELECT pin_hash FROM users ORDER BY id");
    expect(pins.map((u) => [u.name, u.role])).toEqual([["Sophea", "owner"], ["Dara", "cashier"]]);
    expect([await verifyPin(pins[0].pin_hash, "1234"), await verifyPin(pins[1].pin_hash, "5678")]).toEqual([true, true]);
    expect(other[0].pin_hash).not.toBe(pins[0].pin_hash);
  }, BULK_FIXTURE_MS);

  it("builds the demo shop: deliveries, batch numbers, cash days and a sound movement ledger", async () => {
    const db = await openMigrated(suite);
    await seedDemo(db);
    expect(await db.all("SELECT invoice_no, supplier_id, received_at FROM purchases ORDER BY id")).toEqual([
      ["INV-1240", 1, "2024-08-22"],
      ["INV-1241", 3, "2024-12-10"],
      ["INV-1242", 3, "2024-12-30"],
      ["INV-1243", 1, "2025-01-29"],
      ["INV-1244", 2, "2025-02-13"],
      ["INV-1245", 1, "2025-02-26"],
      ["INV-1246", 3, "2025-02-28"],
    ].map(([invoice_no, supplier_id, day]) => ({ invoice_no, supplier_id, received_at: `${day}T01:30:00.000Z` })));
    const batches = await db.all<{ product_id: number; batch_no: string; expiry: string; qty_received: number; unit_cost_mcents: number }>(
      "SELECT product_id, batch_no, expiry, qty_received, unit_cost_mcents FROM product_batches ORDER BY product_id, id",
    );
    expect(batches).toHaveLength(23);
    expect(batches.slice(0, 2)).toEqual([
      // 160 strips of 10 at 35 cents a strip.
      { product_id: 1, batch_no: "PAR2640", expiry: "2025-07-08", qty_received: 1600, unit_cost_mcents: 3500 },
      { product_id: 1, batch_no: "PAR2612", expiry: "2026-04-14", qty_received: 1800, unit_cost_mcents: 3600 },
    ]);
    const no = (product: number) => batches.filter((x) => x.product_id === product).map((x) => x.batch_no);
    expect([no(5), no(10), no(13), no(14)]).toEqual([["MET2640"], ["CHL2600", "CHL2625"], ["MET2640"], ["ASC2640", "ASC2610"]]);

    const days = await db.all<{ day: string; counted_cents: number | null; expected_cents: number | null; closed_at: string | null }>(
      "SELECT day, counted_cents, expected_cents, closed_at FROM cash_sessions ORDER BY day",
    );
    expect(days).toHaveLength(22);
    expect(days[0].day).toBe("2025-02-17");
    const yesterday = days[20];
    expect([yesterday.day, yesterday.counted_cents! - yesterday.expected_cents!]).toEqual(["2025-03-09", -375]);
    expect([days[21].day, days[21].closed_at]).toEqual(["2025-03-10", null]);
    // Each earlier day closed on its own evening, 20:00 in Phnom Penh, not at the seeding time.
    expect(days.slice(0, 21).filter((d) => d.closed_at !== `${d.day}T13:00:00.000Z`)).toEqual([]);
    // Every audit row carries the time of what it records: a sale's, a delivery's, an
    // expense's time, the day's opening at 07:30 and its close.
    const stamps = await db.all<{ action: string; at: string; stands_for: string | null }>(
      `SELECT a.action, a.at, CASE a.action WHEN 'SALE' THEN s.at WHEN 'RECEIVE_DELIVERY' THEN p.received_at
              WHEN 'EXPENSE' THEN e.at WHEN 'CLOSE_DAY' THEN c.closed_at WHEN 'OPEN_DAY' THEN c.day || 'T00:30:00.000Z' END AS stands_for
         FROM audit_log a
         LEFT JOIN sales s ON a.entity = 'sales' AND s.id = a.entity_id
         LEFT JOIN purchases p ON a.entity = 'purchases' AND p.id = a.entity_id
         LEFT JOIN expenses e ON a.entity = 'expenses' AND e.id = a.entity_id
         LEFT JOIN cash_sessions c ON a.entity = 'cash_sessions' AND c.id = a.entity_id`,
    );
    expect(new Set(stamps.map((x) => x.action))).toEqual(new Set(["RECEIVE_DELIVERY", "OPEN_DAY", "SALE", "EXPENSE", "CLOSE_DAY"]));
    expect(stamps.filter((x) => x.at !== x.stands_for)).toEqual([]);
    // Each expense at 14:15 on its own day, every fourth day from 21 days ago: none on today's open drawer.
    expect(await db.all("SELECT at FROM expenses ORDER BY id")).toEqual(
      ["2025-02-17", "2025-02-21", "2025-02-25", "2025-03-01", "2025-03-05", "2025-03-09"].map((day) => ({ at: `${day}T07:15:00.000Z` })),
    );
    // Every sale lies in its own local day's cash day, which then counts its cash.
    const stray = await db.get<{ n: number }>(
      "SELECT COUNT(*) AS n FROM sales WHERE substr(at,1,10) != date(at, '+420 minutes') OR substr(at,1,10) NOT IN (SELECT day FROM cash_sessions)",
    );
    expect(stray?.n).toBe(0);
    // Receipt numbers run with their times, and each day's sales lie between
    // its opening at 07:30 and its close.
    const sales = await db.all<{ id: number; at: string }>("SELECT id, at FROM sales ORDER BY id");
    expect(sales.filter((s, i) => i > 0 && s.at <= sales[i - 1].at)).toEqual([]);
    expect(
      await db.all(
        `SELECT s.id, s.at FROM sales s JOIN cash_sessions c ON c.day = substr(s.at,1,10)
          WHERE s.at < c.day || 'T00:30:00.000Z' OR s.at > COALESCE(c.closed_at, ?)`,
        [NOW],
      ),
    ).toEqual([]);
    expect((await drawerFor(db, "2025-03-09")).cashSalesCents).toBeGreaterThan(0);
    expect(await movementIntegrity(db)).toEqual([]);

    // Product 1 sells by the strip and loose; the others one or two base units a line.
    const lines = await db.all<{ product_id: number; uom_label: string; entered_qty: number }>(
      "SELECT DISTINCT product_id, uom_label, entered_qty FROM sale_lines",
    );
    const loose = lines.filter((l) => l.product_id === 1 && l.uom_label === "tablet").map((l) => l.entered_qty);
    expect(lines.some((l) => l.product_id === 1 && l.uom_label === "strip of 10" && l.entered_qty === 1)).toBe(true);
    expect(Math.max(...loose)).toBe(7);
    expect(lines.filter((l) => l.product_id !== 1).every((l) => l.entered_qty === 1 || l.entered_qty === 2)).toBe(true);
    expect(lines.some((l) => l.product_id === 9 || l.product_id === 15)).toBe(false);

    // A second run finds products and adds nothing.
    const before = await dump(db);
    await seedDemo(db);
    expect(await dump(db)).toEqual(before);
  }, BULK_FIXTURE_MS);

  it("leaves a database that already holds a product alone", async () => {
    const db = await openMigrated(suite);
    await addProduct(db);
    await seedDemo(db);
    expect(await db.get("SELECT (SELECT COUNT(*) FROM categories) AS c, (SELECT COUNT(*) FROM users) AS u")).toEqual({ c: 0, u: 0 });
  });
});

describe("today in the demo", () => {
  // Midnight opening 10 March in Phnom Penh.
  const TODAY = "2025-03-09T17:00:00.000Z";

  /** What a demo seeded at `at` holds of today: its sales and its stored times. */
  async function seededAt(at: string) {
    vi.setSystemTime(new Date(at));
    const db = await createBrowserAdapter();
    try {
      await migrate(db);
      await seedDemo(db);
      return {
        sales: await db.all<{ at: string; total_cents: number; methods: string }>(
          `SELECT s.at, s.total_cents, (SELECT group_concat(method) FROM sale_payments WHERE sale_id = s.id) AS methods
             FROM sales s WHERE s.at >= ? ORDER BY s.at, s.total_cents, methods`,
          [TODAY],
        ),
        yesterday: (await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM sales WHERE at < ? AND at >= '2025-03-08T17:00'", [TODAY]))!.n,
        latest: (await db.get<{ at: string }>("SELECT MAX(at) AS at FROM (SELECT at FROM audit_log UNION ALL SELECT at FROM sales)"))!.at,
        open: await db.get("SELECT day, closed_at FROM cash_sessions WHERE day = '2025-03-10'"),
      };
    } finally {
      await db.close();
    }
  }

  let wholeDay: Awaited<ReturnType<typeof seededAt>>["sales"] | undefined;

  it.each([
    ["06:00, before the shop's hours", "2025-03-09T23:00:00.000Z", "none"],
    ["12:49, mid-morning", "2025-03-10T05:49:00.000Z", "some"],
    ["22:30, in the evening", "2025-03-10T15:30:00.000Z", "all"],
  ] as const)("seeded at %s, holds the day's sales up to that moment and nothing later", async (_, at, share) => {
    // The day as a seeding just before midnight rings it up.
    wholeDay ??= (await seededAt("2025-03-10T16:59:59.000Z")).sales;
    const got = await seededAt(at);
    expect(got.sales).toEqual(wholeDay.filter((s) => s.at <= at));
    // [any sale yet, any still to come]
    expect([got.sales.length > 0, got.sales.length < wholeDay.length]).toEqual({ none: [false, true], some: [true, true], all: [true, false] }[share]);
    expect(got.latest <= at).toBe(true);
    expect(got.yesterday).toBeGreaterThan(0);
    // Today's drawer is open, so the register can sell at once.
    expect(got.open).toEqual({ day: "2025-03-10", closed_at: null });
  }, BULK_FIXTURE_MS);
});
