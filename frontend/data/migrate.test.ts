import { expect, it, vi } from "vitest";
import { describeEachAdapter } from "../test/adapters";
import { buildAtMigration, failingDisk, recording } from "../test/db";
import type { DbAdapter } from "./adapter";
import { DamagedDatabase, migrate, NewerSchema } from "./migrate";

const ALL_NINE = [
  "1 initial schema",
  "2 product pictures",
  "3 dual-currency cash",
  "4 expense source, audit notes, supplier details",
  "5 units of measure (loose-pill sales)",
  "6 return holds, blocked batches, stock counts",
  "7 link pre-UOM returns to their sale lines; return-lookup indexes",
  "8 PIN lockout, net line amounts, approvals, drawer closer, transfer references",
  "9 Audit log hash chain, close-of-day seal",
];

const TAMPERED =
  "It may have been tampered with, so the app will not open it. Restore a known-good backup by hand (docs/RESTORE-MANUAL.md).";

// Column order of every table after migration 9, as the backend relies on it.
const COLUMNS: Record<string, string> = {
  settings: "key value",
  users: "id name role pin_hash active created_at failed_pins locked_until",
  audit_log: "id at user_id action entity entity_id detail note prev_hash hash",
  categories: "id code name_en name_km",
  suppliers: "id name phone active contact_name email address note",
  products:
    "id name generic brand form strength unit barcode category_id price_cents reorder_point active created_at image",
  purchases: "id supplier_id invoice_no received_at total_cents user_id",
  product_batches:
    "id product_id batch_no expiry qty_received qty_remaining unit_cost_cents supplier_id purchase_id received_at unit_cost_mcents blocked_at blocked_reason",
  purchase_items: "id purchase_id product_id batch_id qty unit_cost_cents unit_cost_mcents entered_qty uom_label",
  sales:
    "id at kind subtotal_cents discount_cents total_cents cost_cents khr_rate user_id original_sale_id approved_by",
  sale_lines:
    "id sale_id product_id uom_id uom_label entered_qty base_qty unit_price_cents original_line_id legacy_item_id net_cents",
  sale_items: "id sale_id product_id batch_id qty unit_price_cents unit_cost_cents sale_line_id unit_cost_mcents",
  sale_payments: "id sale_id method amount_cents tendered_amount tendered_currency change_cents reference",
  expenses: "id at kind description amount_cents supplier_id user_id currency amount_khr source",
  cash_sessions:
    "id day opening_cents counted_cents expected_cents closed_at user_id opening_khr counted_khr expected_khr closed_by close_seal close_seal_id close_seal_hash",
  stock_movements: "id at type product_id batch_id qty ref_table ref_id reason user_id",
  product_uoms: "id product_id name_en name_km factor price_cents barcode sellable purchasable active position",
  return_holds:
    "id created_at return_sale_id return_line_id product_id batch_id qty status reason decided_at decided_by user_id",
  stock_counts: "id product_id opened_at closed_at user_id note status",
  stock_count_lines: "id count_id batch_id expected_qty counted_qty counted_at adjust_qty mark_movement_id",
  schema_migrations: "id name applied_at",
};

const appliedIds = async (db: DbAdapter) =>
  (await db.all<{ id: number }>("SELECT id FROM schema_migrations ORDER BY id")).map((r) => r.id);

describeEachAdapter("migrate", (suite) => {
  it("brings a new database through all nine migrations, one transaction each, with no backup", async () => {
    const { db, sent } = recording(await suite.open());
    const backup = vi.fn(async () => {});
    expect(await migrate(db, { backup })).toEqual({ applied: ALL_NINE, backedUp: false });
    expect(backup).not.toHaveBeenCalled();
    expect(sent.filter((s) => s === "BEGIN IMMEDIATE")).toHaveLength(9);
    expect(sent.filter((s) => s === "COMMIT")).toHaveLength(9);
    const rows = await db.all<{ id: number; name: string }>("SELECT id, name FROM schema_migrations ORDER BY id");
    expect(rows.map((r) => `${r.id} ${r.name}`)).toEqual(ALL_NINE);

    // A current database: nothing to do, nothing backed up.
    expect(await migrate(db, { backup })).toEqual({ applied: [], backedUp: false });
    expect(backup).not.toHaveBeenCalled();
  });

  it("lays out every table's columns in the documented order", async () => {
    const db = await suite.open();
    await migrate(db);
    const tables = await db.all<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
    );
    expect(tables.map((t) => t.name)).toEqual(Object.keys(COLUMNS).sort());
    for (const [table, columns] of Object.entries(COLUMNS)) {
      const info = await db.all<{ cid: number; name: string }>(`PRAGMA table_info(${table})`);
      const names = info.sort((a, b) => a.cid - b.cid).map((c) => c.name);
      expect(names.join(" "), table).toBe(columns);
    }
  });

  it("backs up a database at migration 8 once, then applies 9", async () => {
    const db = await suite.open();
    await buildAtMigration(db, 8);
    const backup = vi.fn(async () => {});
    expect(await migrate(db, { backup })).toEqual({ applied: [ALL_NINE[8]], backedUp: true });
    expect(backup).toHaveBeenCalledTimes(1);
    expect(await appliedIds(db)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });

  it("stops before changing anything when the backup fails", async () => {
    const db = await suite.open();
    await buildAtMigration(db, 8);
    const backup = async () => {
      throw new Error("disk full");
    };
    await expect(migrate(db, { backup })).rejects.toThrow(
      new Error(
        "the automatic backup before this update failed, so the update was not applied and your data was not changed: disk full",
      ),
    );
    expect(await appliedIds(db)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    const cols = await db.all<{ name: string }>("PRAGMA table_info(audit_log)");
    expect(cols.map((c) => c.name)).not.toContain("hash");
  });

  it("fills gaps in order and, without a backup function, migrates without one", async () => {
    const db = await suite.open();
    await buildAtMigration(db, 2);
    await db.run("DELETE FROM schema_migrations WHERE id = 2");
    await db.run("ALTER TABLE products DROP COLUMN image");
    expect((await migrate(db)).applied).toEqual(ALL_NINE.slice(1));
  });

  const refusals: [string, string[], string][] = [
    ["a view", ["CREATE VIEW sales_view AS SELECT * FROM sales"], `database contains objects Quenby never creates (view sales_view). ${TAMPERED}`],
    [
      "a trigger and a view",
      ["CREATE TRIGGER no_sales AFTER INSERT ON sales BEGIN SELECT 1; END", "CREATE VIEW v AS SELECT 1"],
      `database contains objects Quenby never creates (trigger no_sales, view v). ${TAMPERED}`,
    ],
    [
      "a unique index not on the allow-list",
      ["CREATE UNIQUE INDEX one_barcode ON products(barcode)"],
      `database contains constraints this app never creates (unique index products(barcode)). ${TAMPERED}`,
    ],
    [
      "a unique expression index",
      ["CREATE UNIQUE INDEX one_name ON suppliers(lower(name))"],
      `database contains constraints this app never creates (unique index suppliers(<expr>)). ${TAMPERED}`,
    ],
    [
      "an odd table name, an ON CONFLICT clause and a generated column",
      [
        'CREATE TABLE "my table" (a INTEGER UNIQUE)',
        "CREATE TABLE extra (a INTEGER NOT NULL ON  CONFLICT REPLACE)",
        "CREATE TABLE extra2 (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2))",
      ],
      "database contains constraints this app never creates (" +
        "ON CONFLICT clause in table extra; generated column in table extra2; " +
        `odd table name "my table"). ${TAMPERED}`,
    ],
  ];

  it.each(refusals)("refuses %s before any backup or change", async (_case, setup, message) => {
    const db = await suite.open();
    await buildAtMigration(db, 8);
    for (const sql of setup) await db.run(sql);
    const backup = vi.fn(async () => {});
    await expect(migrate(db, { backup })).rejects.toThrow(new Error(message));
    expect(backup).not.toHaveBeenCalled();
    expect(await appliedIds(db)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it("refuses a database written by a newer build", async () => {
    const db = await suite.open();
    await buildAtMigration(db, 9);
    await db.run("INSERT INTO schema_migrations(id, name, applied_at) VALUES(12, 'later', 'x'), (10, 'future', 'x')");
    const backup = vi.fn(async () => {});
    const err = await migrate(db, { backup }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(NewerSchema);
    expect((err as NewerSchema).unknownIds.sort()).toEqual([10, 12]);
    expect((err as NewerSchema).message).toBe(
      "this database was last opened by a newer version of Quenby (schema 12); install that version or newer. Nothing was changed.",
    );
    expect(backup).not.toHaveBeenCalled();
  });

  it("rolls back a failing migration and keeps the ones before it", async () => {
    const db = await suite.open();
    await buildAtMigration(db, 5);
    await db.run("CREATE TABLE stock_counts (id INTEGER PRIMARY KEY)");
    await expect(migrate(db)).rejects.toThrow(
      /^migration 6 \(return holds, blocked batches, stock counts\) failed: .*table stock_counts already exists/,
    );
    expect(await appliedIds(db)).toEqual([1, 2, 3, 4, 5]);
    expect(await db.get("SELECT name FROM sqlite_master WHERE name = 'return_holds'")).toBeUndefined();
  });

  it("names the migration and the full disk when the engine has already rolled the migration back", async () => {
    const plain = await suite.open();
    await buildAtMigration(plain, 8);
    const db = failingDisk(plain, (sql) => sql === "COMMIT");
    await expect(migrate(db)).rejects.toThrow(new Error(`migration 9 (${ALL_NINE[8].slice(2)}) failed: database or disk is full`));
    suite.expectRefused("SQLITE_ERROR: ROLLBACK");
    expect(await appliedIds(plain)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it.each([
    ["a damaged page", "SQL logic error", "database failed integrity check: the database file is damaged (SQL logic error)", true],
    ["a failing disk", "disk I/O error", "disk I/O error", false],
  ])("a check stopped by %s is told as such", async (_case, engine, message, damaged) => {
    const plain = await suite.open();
    const db: DbAdapter = {
      ...plain,
      all: ((sql: string, params?: []) =>
        sql === "PRAGMA integrity_check" ? Promise.reject(new Error(engine)) : plain.all(sql, params)) as DbAdapter["all"],
    };
    const failure = await migrate(db).catch((e: unknown) => e);
    expect((failure as Error).message).toBe(message);
    expect(failure instanceof DamagedDatabase).toBe(damaged);
  });

  it("fails migration 1 on tables that exist without their migration rows", async () => {
    const db = await suite.open();
    await buildAtMigration(db, 1);
    await db.run("DELETE FROM schema_migrations");
    await expect(migrate(db)).rejects.toThrow(/^migration 1 \(initial schema\) failed: .*already exists/);
  });

  it("moves the data of an older database: unit costs, sale lines, return links, net amounts", async () => {
    const db = await suite.open();
    await buildAtMigration(db, 4);
    const at = "2023-05-01T03:00:00.000Z";
    await db.run("INSERT INTO suppliers(id, name) VALUES(1, 'Zuellig')");
    await db.run(
      "INSERT INTO products(id, name, unit, price_cents, created_at) VALUES(1, 'Paracetamol', 'tablet', 10, ?), (2, 'Syrup', 'bottle', 300, ?)",
      [at, at],
    );
    await db.run(
      "INSERT INTO purchases(id, supplier_id, received_at, total_cents) VALUES(1, 1, ?, 1000)",
      [at],
    );
    await db.run(
      `INSERT INTO product_batches(id, product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents, purchase_id, received_at)
       VALUES(1, 1, 'LOT-1', '2026-01-31', 100, 90, 4, 1, ?), (2, 1, 'LOT-2', '2026-06-30', 50, 50, 5, 1, ?), (3, 2, 'LOT-3', '2027-01-31', 10, 7, 150, 1, ?)`,
      [at, at, at],
    );
    await db.run(
      "INSERT INTO purchase_items(id, purchase_id, product_id, batch_id, qty, unit_cost_cents) VALUES(1, 1, 1, 1, 100, 4)",
    );
    // Sale 1 took one product from one batch twice; sale 2 is a return of it;
    // sale 3 is the worked example of discount shares.
    await db.run(
      `INSERT INTO sales(id, at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, original_sale_id) VALUES
       (1, ?, 'SALE', 100, 0, 100, 40, 4100, NULL),
       (2, ?, 'RETURN', -30, 0, -30, -12, 4100, 1),
       (3, ?, 'SALE', 1000, 100, 900, 450, 4100, NULL)`,
      [at, at, at],
    );
    await db.run(
      `INSERT INTO sale_items(id, sale_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents) VALUES
       (1, 1, 1, 1, 4, 10, 4),
       (2, 1, 1, 1, 6, 10, 4),
       (3, 2, 1, 1, 3, 10, 4),
       (4, 2, 1, 2, 1, 10, 5),
       (5, 3, 2, 3, 1, 333, 150),
       (6, 3, 2, 3, 1, 333, 150),
       (7, 3, 2, 3, 1, 334, 150)`,
    );

    const backup = vi.fn(async () => {});
    expect((await migrate(db, { backup })).applied).toEqual(ALL_NINE.slice(4));
    expect(backup).toHaveBeenCalledTimes(1);

    expect(await db.all("SELECT id, unit_cost_mcents FROM product_batches ORDER BY id")).toEqual([
      { id: 1, unit_cost_mcents: 4000 },
      { id: 2, unit_cost_mcents: 5000 },
      { id: 3, unit_cost_mcents: 150000 },
    ]);
    expect(await db.get("SELECT unit_cost_mcents, entered_qty, uom_label FROM purchase_items")).toEqual({
      unit_cost_mcents: 4000,
      entered_qty: 100,
      uom_label: "tablet",
    });

    const lines = await db.all<Record<string, unknown>>(
      `SELECT id, sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents,
              original_line_id, legacy_item_id, net_cents FROM sale_lines ORDER BY id`,
    );
    const line = (id: number, saleId: number, product: number, unit: string, qty: number, price: number, original: number | null, net: number) => ({
      id, sale_id: saleId, product_id: product, uom_id: null, uom_label: unit, entered_qty: qty, base_qty: qty,
      unit_price_cents: price, original_line_id: original, legacy_item_id: id, net_cents: net,
    });
    expect(lines).toEqual([
      line(1, 1, 1, "tablet", 4, 10, null, 40),
      line(2, 1, 1, "tablet", 6, 10, null, 60),
      // The return's item from batch 1 links to the first of the two lines of
      // that batch; the one from batch 2 has no line to link to.
      line(3, 2, 1, "tablet", 3, 10, 1, 30),
      line(4, 2, 1, "tablet", 1, 10, null, 10),
      // Shares 33, 33, 33 give 300, 300, 301; the last line takes the -1.
      line(5, 3, 2, "bottle", 1, 333, null, 300),
      line(6, 3, 2, "bottle", 1, 333, null, 300),
      line(7, 3, 2, "bottle", 1, 334, null, 300),
    ]);
    expect(await db.all("SELECT id, sale_line_id, unit_cost_mcents FROM sale_items ORDER BY id")).toEqual(
      [1, 2, 3, 4, 5, 6, 7].map((id) => ({ id, sale_line_id: id, unit_cost_mcents: id <= 3 ? 4000 : id === 4 ? 5000 : 150000 })),
    );
  });
});

describeEachAdapter("schema constraints", (suite) => {
  async function seeded() {
    const db = await suite.open();
    await migrate(db);
    const at = "2024-01-31T09:05:00.000Z";
    await db.run("INSERT INTO products(id, name, unit, price_cents, created_at) VALUES(1, 'Amoxicillin', 'capsule', 25, ?)", [at]);
    await db.run("INSERT INTO sales(id, at, subtotal_cents, total_cents, cost_cents, khr_rate) VALUES(1, ?, 100, 100, 50, 4100)", [at]);
    await db.run(
      "INSERT INTO sale_lines(id, sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents) VALUES(1, 1, 1, NULL, 'capsule', 4, 4, 25)",
    );
    await db.run("INSERT INTO product_uoms(id, product_id, name_en, factor, price_cents) VALUES(1, 1, 'Strip', 10, 240)");
    await db.run("UPDATE sale_lines SET uom_id = 1 WHERE id = 1");
    return db;
  }

  it.each([
    ["a sale of an unknown kind", "INSERT INTO sales(at, kind, subtotal_cents, total_cents, cost_cents, khr_rate) VALUES('x', 'SALE2', 0, 0, 0, 4100)", /CHECK constraint failed/],
    ["a card payment", "INSERT INTO sale_payments(sale_id, method, amount_cents) VALUES(1, 'card', 100)", /CHECK constraint failed/],
    ["a pack of one", "INSERT INTO product_uoms(product_id, name_en, factor, price_cents) VALUES(1, 'One', 1, 25)", /CHECK constraint failed/],
    ["an admin", "INSERT INTO users(name, role, created_at) VALUES('Root', 'admin', 'x')", /CHECK constraint failed/],
    ["a second session for a day", "INSERT INTO cash_sessions(day, opening_cents) VALUES('2024-01-31', 0), ('2024-01-31', 0)", /UNIQUE constraint failed: cash_sessions.day/],
    ["a second category code", "INSERT INTO categories(code, name_en, name_km) VALUES('pain', 'Pain', 'Pain'), ('pain', 'P', 'P')", /UNIQUE constraint failed: categories.code/],
    ["an item of a batch that does not exist", "INSERT INTO sale_items(sale_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents) VALUES(1, 1, 99, 1, 25, 10)", /FOREIGN KEY constraint failed/],
    ["deleting a pack unit a sale line names", "DELETE FROM product_uoms WHERE id = 1", /FOREIGN KEY constraint failed/],
  ])("refuses %s", async (_case, sql, error) => {
    const db = await seeded();
    await expect(db.run(sql)).rejects.toThrow(error);
    // "CHECK constraint failed" is SQLITE_CONSTRAINT_CHECK, "FOREIGN KEY …" SQLITE_CONSTRAINT_FOREIGNKEY.
    suite.expectRefused(`SQLITE_CONSTRAINT_${error.source.split(" constraint")[0]!.replace(" ", "")}: ${sql}`);
  });

  it("accepts two products with one barcode and fills the defaults", async () => {
    const db = await seeded();
    await db.run("INSERT INTO products(name, unit, barcode, price_cents, created_at) VALUES('A', 'u', '885', 1, 'x'), ('B', 'u', '885', 1, 'x')");
    await db.run("INSERT INTO users(id, name, role, created_at) VALUES(1, 'Dara', 'cashier', 'x')");
    expect(await db.get("SELECT active, failed_pins, locked_until FROM users")).toEqual({ active: 1, failed_pins: 0, locked_until: null });
    await db.run("INSERT INTO expenses(at, description, amount_cents) VALUES('x', 'ice', 100)");
    expect(await db.get("SELECT kind, currency, source FROM expenses")).toEqual({ kind: "EXPENSE", currency: "USD", source: "drawer" });
  });
});
