import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter, Row, SqlParam } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addPackUnit, addProduct, auditRows, FIXTURE_TIME } from "../test/ledgerFixtures";
import { insertSale } from "../test/stockRows";
import { csvBytes, EXPORT_STOPPED, exportCsv, exportRows, exportRuns, exportText, type ExportKind } from "./csv";
import CELLS from "./csvCells.json";
import { stopExports } from "./exportRuns";
import { standInShell } from "../test/standInShell";

// 09:00 on 2 March 2025 in Phnom Penh.
const NOW = "2025-03-02T02:00:00.000Z";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(NOW));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const decode = (bytes: Uint8Array) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);

const COLUMNS: Record<ExportKind, string> = {
  products:
    "product_id,name,generic,brand,form,strength,base_unit,base_price_cents,barcode,category,reorder_point,pack_id,pack_name,pack_contains,pack_price_cents,pack_barcode,pack_sellable,pack_purchasable",
  batches:
    "batch_id,product_id,name,base_unit,batch_no,expiry,qty_received,qty_remaining,unit_cost_mcents,supplier,purchase_id,received_at,blocked_at,blocked_reason",
  sales:
    "sale_id,at,kind,line_id,product_id,name,unit,entered_qty,base_qty,unit_price_cents,line_total_cents,net_cents,original_line_id,discount_cents,sale_total_cents,khr_rate,user_id,approved_by,batches",
  movements: "movement_id,at,type,product_id,name,base_unit,batch_id,batch_no,qty,ref_table,ref_id,reason,user_id",
};
const KINDS = Object.keys(COLUMNS) as ExportKind[];

const lines = (text: string) => text.split("\r\n").slice(1, -1);

/** Exports one kind through the stand-in shell; answers the file's text after its byte-order mark. */
async function exported(db: DbAdapter, kind: ExportKind, pieceRows?: number): Promise<string> {
  const shell = standInShell(db);
  const bytes = shell.files.get(await exportCsv(db, kind, 1, shell.invoke, pieceRows))!;
  expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  return decode(bytes.slice(3));
}

describeEachAdapter("CSV export", (suite) => {
  it.each(KINDS)("writes an empty %s export: mark, header, CR LF, and a 0-row audit", async (kind) => {
    const db = await openMigrated(suite);
    const shell = standInShell(db);
    const path = await exportCsv(db, kind, 7, shell.invoke);
    expect(path).toBe(`/data/exports/quenby-${kind}-2025-03-02.csv`);
    const bytes = shell.files.get(path)!;
    expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(decode(bytes.slice(3))).toBe(`${COLUMNS[kind]}\r\n`);
    expect(await auditRows(db)).toEqual([
      { at: NOW, user_id: 7, action: "EXPORT_CSV", entity: "export", entity_id: 0, detail: `${kind}: 0 rows -> ${path}` },
    ]);
  });

  it("makes the exports folder once and replaces a file of the same day", async () => {
    const db = await openMigrated(suite);
    const shell = standInShell(db);
    await exportCsv(db, "products", null, shell.invoke);
    await addProduct(db, { name: "Ibuprofen" });
    const path = await exportCsv(db, "products", null, shell.invoke);
    expect(shell.calls.filter((c) => c === "plugin:fs|mkdir")).toHaveLength(1);
    expect([...shell.files.keys()]).toEqual([path]);
    expect(lines(decode(shell.files.get(path)!.slice(3)))).toHaveLength(1);
    expect((await auditRows(db)).map((r) => [r.user_id, r.detail])).toEqual([
      [null, `products: 0 rows -> ${path}`],
      [null, `products: 1 rows -> ${path}`],
    ]);
  });

  // The cells' rules, the same table the backend's csv_line is tested against (csv_line_test.cpp): each
  // value in a product of its own, texts in its generic name, numbers in its reorder point.
  it.each(CELLS.map((c) => [c.what, c.kind === "text" ? "generic" : "reorder_point", c.sql, c.cell]))(
    "writes %s as a cell",
    async (_what, column, value, cell) => {
      const db = await openMigrated(suite);
      const id = await addProduct(db, { name: "Same" });
      await db.run(`UPDATE products SET ${column} = ${value} WHERE id = ?`, [id]);
      const generic = column === "generic" ? cell : "";
      const reorder = column === "reorder_point" ? cell : "0";
      expect(await exported(db, "products")).toBe(`${COLUMNS.products}\r\n${id},Same,${generic},,,,tablet,10,,,${reorder},,,,,,,\r\n`);
    },
  );

  it("joins the cells of a row in one call of csv_line, however many it has", async () => {
    const db = await suite.open();
    const line = await db.get<{ line: string }>(`SELECT csv_line(${CELLS.map((c) => c.sql).join(", ")}) AS line`);
    expect(line?.line).toBe(CELLS.map((c) => c.cell).join(","));
    expect(await db.get("SELECT csv_line() AS none, csv_line(NULL, NULL) AS empty")).toEqual({ none: "", empty: "," });
  });

  it("writes -0 as 0 and a real quantity as itself", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "Zinc" });
    await insertSale(db, { at: NOW, userId: 1, lines: [{ productId: p, enteredQty: -0.5, unitPriceCents: 0, items: [] }], legs: [] });
    expect(lines(await exported(db, "sales"))).toEqual([`1,${NOW},SALE,1,${p},Zinc,tablet,-0.5,-0.5,0,0,0,,0,0,4100,1,,`]);
  });

  it.each(KINDS)("writes the %s of a small shop as they stand", async (kind) => {
    const db = await openMigrated(suite);
    await smallShop(db);
    expect(await exported(db, kind)).toBe([COLUMNS[kind], ...SMALL_SHOP[kind], ""].join("\r\n"));
  });

  it.each(KINDS)(
    "writes %s in pieces as the same bytes as its lines read whole, wherever a piece ends",
    async (kind) => {
      const db = await openMigrated(suite);
      await awkwardShop(db);
      const whole = await exportText(db, kind);
      const rows = (await exportRows(db, kind)).rows.length;
      expect(rows).toBeGreaterThan(8);
      // One row a piece puts every boundary between equal leading keys; the whole count is exactly one piece.
      for (const piece of [1, 2, 3, rows, rows + 1]) {
        const shell = standInShell(db);
        const path = await exportCsv(db, kind, 1, shell.invoke, piece);
        expect([piece, decode(shell.files.get(path)!)]).toEqual([piece, `\uFEFF${whole}`]);
        expect(shell.files.get(path)!).toEqual(csvBytes(whole));
        expect([...shell.files.keys()]).toEqual([path]);
        expect(shell.open.size).toBe(0);
      }
      expect((await auditRows(db)).at(-1)!.detail).toBe(`${kind}: ${rows} rows -> /data/exports/quenby-${kind}-2025-03-02.csv`);
    },
    30_000,
  );

  it("fails with the shell's text and writes no audit row when the file cannot be saved", async () => {
    const db = await openMigrated(suite);
    const shell = standInShell(db, { refuseOpen: true });
    await expect(exportCsv(db, "sales", 1, shell.invoke)).rejects.toThrow(
      new Error("forbidden path: /data/exports/quenby-sales.csv.part"),
    );
    await expect(exportCsv(db, "../../x" as ExportKind, 1, shell.invoke)).rejects.toThrow('there is no export of kind "../../x"');
    await expect(exportCsv(db, "toString" as ExportKind, 1, shell.invoke)).rejects.toThrow("there is no export");
    expect(shell.calls.filter((c) => c === "plugin:fs|open")).toHaveLength(1);
    expect(await auditRows(db)).toEqual([]);
  });

  it.each([
    ["the shell refuses the third piece", { failWrite: 4 }, null, "writing /data/exports/quenby-sales.csv.part: No space left on device"],
    ["the database closes after two pieces", {}, 3, "the database is not open"],
    ["the finished file cannot take its name", { failRename: true }, null, "renaming /data/exports/quenby-sales.csv.part: No space left on device"],
  ] as const)("%s: no file under either name, every file closed, no audit row", async (_what, fail, closeAtPiece, message) => {
    const db = await openMigrated(suite);
    await awkwardShop(db);
    const watched = closeAtPiece === null ? db : onPiece(db, (n) => {
      if (n === closeAtPiece) throw new Error("the database is not open");
    });
    const shell = standInShell(watched, fail);
    await expect(exportCsv(watched, "sales", 1, shell.invoke, 2)).rejects.toThrow(new Error(message));
    expect([...shell.files.keys()]).toEqual([]);
    expect(shell.open.size).toBe(0);
    expect(await auditRows(db)).toEqual([]);
    expect(exportRuns(watched).get("sales")).toMatchObject({ state: "failed", error: new Error(message), written: closeAtPiece === 3 ? 4 : expect.any(Number) });
  });

  it("stops with its reason, and no file, when a piece leaves the cursor where it was", async () => {
    const db = await openMigrated(suite);
    await awkwardShop(db);
    // The third piece is asked from the second's cursor once more, as an engine that stood still would answer.
    let asked: readonly SqlParam[] = [];
    const still = onPiece(db, () => {}, (n, params) => {
      if (n === 2) asked = params;
      return n === 3 ? asked : params;
    });
    const shell = standInShell(still);
    await expect(exportCsv(still, "movements", 1, shell.invoke, 2)).rejects.toThrow(
      new Error("the export read the rows after row 4 again; it stopped"),
    );
    expect([...shell.files.keys()]).toEqual([]);
    expect(await auditRows(db)).toEqual([]);
  });

  it("leaves out what is added meanwhile, and starts over when rows move past the cursor", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "B" });
    for (const name of ["C", "D", "E"]) await addProduct(db, { name });
    const at = (n: number) => `2025-03-01T0${n}:00:00.000Z`;
    for (let n = 1; n <= 4; n++) await insertSale(db, { at: at(n), userId: 1, lines: [{ productId: p, enteredQty: n, unitPriceCents: 5, items: [] }], legs: [] });
    const before = await exportText(db, "sales");

    // A sale between two pieces, even one dated before the cursor, waits for the next export.
    const late = onPiece(db, async (n) => {
      if (n === 2) await insertSale(db, { at: at(9), userId: 1, lines: [{ productId: p, enteredQty: 9, unitPriceCents: 5, items: [] }], legs: [] });
      if (n === 3) await insertSale(db, { at: at(0), userId: 1, lines: [{ productId: p, enteredQty: 8, unitPriceCents: 5, items: [] }], legs: [] });
    });
    expect(await exported(late, "sales", 1)).toBe(before);

    // A product renamed past the cursor after its row was written would come twice: the export starts again.
    const renamed = onPiece(db, async (n) => {
      if (n === 2) await db.run("UPDATE products SET name = 'Z' WHERE id = ?", [p]);
    });
    const products = standInShell(renamed);
    const saved = await exportCsv(renamed, "products", 1, products.invoke, 1);
    expect(lines(decode(products.files.get(saved)!.slice(3))).map((l) => l.split(",")[1])).toEqual(["C", "D", "E", "Z"]);
    expect(products.calls.filter((c) => c === "plugin:fs|open")).toHaveLength(2);
    expect((await auditRows(db)).at(-1)!.detail).toBe(`products: 4 rows -> ${saved}`);

    // Rows that move under every try: it gives up with its reason, having read no further than the count each time.
    let pieces = 0;
    const moving = onPiece(db, async (n) => {
      pieces = n;
      await db.run("UPDATE products SET name = ? WHERE id = ?", [`Z${String(n).padStart(3, "0")}`, p]);
    });
    await expect(exportCsv(moving, "products", 1, standInShell(moving).invoke, 1)).rejects.toThrow(
      new Error("the rows changed while they were exported; export again"),
    );
    expect(pieces).toBe(3 * 5);
  });

  it("shows how far it is, joins a second call of the same kind, and clears a crash's leftovers but not a running file", async () => {
    const db = await openMigrated(suite);
    await awkwardShop(db);
    const total = (await exportRows(db, "sales")).rows.length;
    let release!: () => void;
    const until = new Promise<void>((r) => (release = r));
    let reached!: () => void;
    const atThird = new Promise<void>((r) => (reached = r));
    // The header, two pieces, then the third waits.
    const shell = standInShell(db, { holdWrite: { at: 4, reached, until } });
    // A crash of an earlier run left this.
    await shell.invoke("plugin:fs|mkdir", { path: "/data/exports", options: { recursive: true } });
    shell.files.set("/data/exports/quenby-movements.csv.part", new Uint8Array([1]));
    const first = exportCsv(db, "sales", 1, shell.invoke, 2);
    const second = exportCsv(db, "sales", 1, shell.invoke, 2);
    await atThird;
    expect(exportRuns(db).get("sales")).toEqual({ kind: "sales", written: 4, total, state: "running" });
    // Another kind started meanwhile clears the leftovers of kinds not being written.
    const batches = exportCsv(db, "batches", 1, shell.invoke);
    await vi.waitFor(() => expect(shell.files.has("/data/exports/quenby-movements.csv.part")).toBe(false));
    expect(shell.files.has("/data/exports/quenby-sales.csv.part")).toBe(true);
    release();
    const path = await first;
    expect(await second).toBe(path);
    await batches;
    expect(shell.calls.filter((c) => c === "plugin:fs|open")).toHaveLength(2);
    expect(exportRuns(db).get("sales")).toEqual({ kind: "sales", written: total, total, state: "done", saved: path });
    expect((await auditRows(db)).map((r) => r.detail).sort()).toEqual([
      "batches: 12 rows -> /data/exports/quenby-batches-2025-03-02.csv",
      `sales: ${total} rows -> ${path}`,
    ]);
  });

  // 12 sale lines: in pieces of 2 the third of six is held; in pieces of 5 the last, a short one, after which no piece is asked.
  it.each([
    ["a piece in the middle", 2, 6],
    ["the last piece", 5, 12],
  ])("stops when asked during %s: the running exports end without a file or an audit row, the others go on", async (_when, pieceRows, written) => {
    const db = await openMigrated(suite);
    await awkwardShop(db);
    let release!: () => void;
    const until = new Promise<void>((r) => (release = r));
    let reached!: () => void;
    const atThird = new Promise<void>((r) => (reached = r));
    const shell = standInShell(db, { holdWrite: { at: 4, reached, until } });
    const sales = exportCsv(db, "sales", 1, shell.invoke, pieceRows);
    sales.catch(() => {});
    await atThird;
    const stopped = stopExports(db);
    release();
    await stopped;
    await expect(sales).rejects.toThrow(new Error(EXPORT_STOPPED));
    expect([...shell.files.keys()]).toEqual([]);
    expect(shell.open.size).toBe(0);
    expect(exportRuns(db).get("sales")).toMatchObject({ state: "failed", written, error: new Error(EXPORT_STOPPED) });
    expect(await auditRows(db)).toEqual([]);
    // Stopping is for the exports running then: the next one runs to its end.
    await exportCsv(db, "sales", 1, shell.invoke, 2);
    expect((await auditRows(db)).map((r) => r.detail)).toEqual([`sales: 12 rows -> /data/exports/quenby-sales-2025-03-02.csv`]);
  });

  it("downloads the same bytes in the browser once the file is whole", async () => {
    const db = await openMigrated(suite);
    await awkwardShop(db);
    const link = { href: "", download: "", click: vi.fn() };
    let blob: Blob | undefined;
    vi.stubGlobal("document", { createElement: vi.fn(() => link) });
    const createObjectURL = vi.fn((b: Blob) => ((blob = b), "blob:1"));
    const revokeObjectURL = vi.fn();
    vi.stubGlobal("URL", Object.assign(function () {}, { createObjectURL, revokeObjectURL }));
    const whole = await exportText(db, "movements");
    expect(await exportCsv(db, "movements", 1, undefined, 3)).toBe("quenby-movements-2025-03-02.csv");
    expect([link.download, link.href, link.click.mock.calls.length, revokeObjectURL.mock.calls[0]]).toEqual([
      "quenby-movements-2025-03-02.csv",
      "blob:1",
      1,
      ["blob:1"],
    ]);
    expect(blob!.type).toBe("text/csv;charset=utf-8");
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(csvBytes(whole));
    expect(exportRuns(db).get("movements")).toMatchObject({ state: "done", written: 12, total: 12 });
  });
});

/** More pieces than any export of these tests reads, moving rows and tries included. */
const PIECES_AT_MOST = 100;

/**
 * `db` with `before(n)` run ahead of the n-th piece's read (from 1), and the
 * piece's parameters as `params(n, sent)` answers them.
 */
function onPiece(
  db: DbAdapter,
  before: (n: number) => void | Promise<void>,
  params: (n: number, sent: readonly SqlParam[]) => readonly SqlParam[] = (_, sent) => sent,
): DbAdapter {
  let n = 0;
  return new Proxy(db, {
    get(target, key) {
      if (key !== "get") return Reflect.get(target, key);
      return async (sql: string, sent: readonly SqlParam[] = []) => {
        if (!sql.includes("row_number()")) return target.get(sql, sent);
        // The in-page engine never yields to a timer: a reader that does not stop must fail here, not hang the run.
        if (n === PIECES_AT_MOST) throw new Error(`the export asked for more than ${PIECES_AT_MOST} pieces: its reader does not stop`);
        await before(++n);
        return target.get(sql, params(n, sent));
      };
    },
  });
}

/**
 * A shop small enough to read its exports whole: a product with two packs
 * and two batches, one blocked and bought from a supplier; a sale line taken
 * from both batches; a Khmer product; the movements of each batch.
 */
async function smallShop(db: DbAdapter): Promise<void> {
  await db.run("INSERT INTO categories(code, name_en, name_km) VALUES('pain', 'Pain & fever', 'ឈឺ')");
  await db.run("INSERT INTO suppliers(name) VALUES('Sokha Pharma, Ltd')");
  const amox = await addProduct(db, { name: "Amoxicillin 500 mg", priceCents: 7 });
  await db.run("UPDATE products SET category_id = 1, reorder_point = 600, barcode = '0885', generic = 'amoxicillin' WHERE id = ?", [amox]);
  await addPackUnit(db, { productId: amox, nameEn: "box of 100", factor: 100, priceCents: 550 });
  await addPackUnit(db, { productId: amox, nameEn: "strip, 10", factor: 10, priceCents: 60, sellable: false });
  const khmer = await addProduct(db, { name: 'ឱសថ "C"', unit: "ដប", priceCents: 250 });
  const [b1, b2] = [
    await addBatch(db, { productId: amox, batchNo: "AMO-1", expiry: "2026-01-01", qty: 30 }),
    await addBatch(db, { productId: amox, batchNo: "AMO-2", expiry: "2025-06-01", qty: 50, costMcents: 4500, blocked: true }),
  ];
  await db.run("UPDATE product_batches SET supplier_id = 1 WHERE id = ?", [b2]);
  const b3 = await addBatch(db, { productId: khmer, batchNo: "=K1", expiry: "2027-01-01", qty: 4 });
  const at = "2025-03-01T03:00:00.000Z";
  const { lineIds } = await insertSale(db, {
    at,
    userId: 2,
    discountCents: 20,
    lines: [
      { productId: amox, enteredQty: 2, factor: 10, unitPriceCents: 60, items: [{ batchId: b2, qty: 12 }, { batchId: b1, qty: 8 }] },
      { productId: khmer, enteredQty: 1, unitPriceCents: 250, items: [{ batchId: b3, qty: 1 }] },
    ],
    legs: [],
  });
  const move = (when: string, type: string, batch: number, product: number, qty: number, ref: number | null, reason: string | null) =>
    db.run(
      "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id) VALUES(?,?,?,?,?,?,?,?,?)",
      [when, type, product, batch, qty, ref === null ? null : "sale_lines", ref, reason, 2],
    );
  await move(FIXTURE_TIME, "RECEIVE", b1, amox, 30, null, null);
  await move(FIXTURE_TIME, "RECEIVE", b2, amox, 50, null, null);
  await move(FIXTURE_TIME, "RECEIVE", b3, khmer, 4, null, null);
  await move(at, "SALE", b2, amox, -12, lineIds[0], null);
  await move(at, "SALE", b1, amox, -8, lineIds[0], null);
  await move(at, "SALE", b3, khmer, -1, lineIds[1], null);
  await move(NOW, "ADJUST", b1, amox, -2, null, "-2 lost, broken");
}

const SMALL_SHOP: Record<ExportKind, string[]> = {
  products: [
    '1,Amoxicillin 500 mg,amoxicillin,,,,tablet,7,0885,Pain & fever,600,2,"strip, 10",10,60,,0,1',
    "1,Amoxicillin 500 mg,amoxicillin,,,,tablet,7,0885,Pain & fever,600,1,box of 100,100,550,,1,1",
    '2,"ឱសថ ""C""",,,,,ដប,250,,,0,,,,,,,',
  ],
  batches: [
    '2,1,Amoxicillin 500 mg,tablet,AMO-2,2025-06-01,50,38,4500,"Sokha Pharma, Ltd",,2024-01-01T00:00:00.000Z,2024-01-01T00:00:00.000Z,recall',
    "1,1,Amoxicillin 500 mg,tablet,AMO-1,2026-01-01,30,22,5000,,,2024-01-01T00:00:00.000Z,,",
    `3,2,"ឱសថ ""C""",ដប,'=K1,2027-01-01,4,3,5000,,,2024-01-01T00:00:00.000Z,,`,
  ],
  sales: [
    "1,2025-03-01T03:00:00.000Z,SALE,1,1,Amoxicillin 500 mg,box,2,20,60,120,120,,20,350,4100,2,,AMO-2:12 AMO-1:8",
    `1,2025-03-01T03:00:00.000Z,SALE,2,2,"ឱសថ ""C""",tablet,1,1,250,250,250,,20,350,4100,2,,'=K1:1`,
  ],
  movements: [
    "1,2024-01-01T00:00:00.000Z,RECEIVE,1,Amoxicillin 500 mg,tablet,1,AMO-1,30,,,,2",
    "2,2024-01-01T00:00:00.000Z,RECEIVE,1,Amoxicillin 500 mg,tablet,2,AMO-2,50,,,,2",
    `3,2024-01-01T00:00:00.000Z,RECEIVE,2,"ឱសថ ""C""",ដប,3,'=K1,4,,,,2`,
    "4,2025-03-01T03:00:00.000Z,SALE,1,Amoxicillin 500 mg,tablet,2,AMO-2,-12,sale_lines,1,,2",
    "5,2025-03-01T03:00:00.000Z,SALE,1,Amoxicillin 500 mg,tablet,1,AMO-1,-8,sale_lines,1,,2",
    `6,2025-03-01T03:00:00.000Z,SALE,2,"ឱសថ ""C""",ដប,3,'=K1,-1,sale_lines,2,,2`,
    `7,2025-03-02T02:00:00.000Z,ADJUST,1,Amoxicillin 500 mg,tablet,1,AMO-1,-2,,,"'-2 lost, broken",2`,
  ],
};

/**
 * Every kind of awkward cell, and rows whose order keys tie: two products of
 * one name with packs of one size, batches of one product and expiry, sales
 * and movements at one moment.
 */
async function awkwardShop(db: DbAdapter): Promise<void> {
  const names = ["Paracetamol, 500 mg", 'Vitamin "C"', "line one\r\nline two", "=SUM(A1)", "-2 lost", "+855", "@x", "\tTab", "ឱសថ", "", "Same", "Same"];
  const ids: number[] = [];
  for (const name of names) ids.push(await addProduct(db, { name }));
  await db.run("UPDATE products SET generic = ?, brand = ?, reorder_point = ? WHERE id = ?", ["=1+1", "a\nb", 0.1 + 0.2, ids[0]]);
  await db.run("UPDATE products SET strength = ?, barcode = ? WHERE id = ?", ["", "00123", ids[1]]);
  const same = ids.slice(-2);
  for (const p of same) {
    await addPackUnit(db, { productId: p, nameEn: "box, 10", factor: 10 });
    await addPackUnit(db, { productId: p, nameEn: "strip", factor: 10 });
    await addPackUnit(db, { productId: p, nameEn: "case", factor: 100, active: false });
  }
  const batches: number[] = [];
  for (const p of [...same, ids[8]]) {
    for (const no of ["=B", "B,2", "B\"3", "-4"]) batches.push(await addBatch(db, { productId: p, batchNo: no, expiry: "2026-01-01", qty: 50 }));
  }
  for (let i = 0; i < 4; i++) {
    await insertSale(db, {
      at: i < 3 ? "2025-03-01T03:00:00.000Z" : "2025-02-01T03:00:00.000Z",
      userId: 2,
      lines: [
        { productId: same[0], enteredQty: 1, unitPriceCents: -5, items: [{ batchId: batches[0], qty: 1 }, { batchId: batches[1], qty: 2 }] },
        { productId: ids[8], enteredQty: 2, unitPriceCents: 7, items: [] },
        { productId: ids[2], enteredQty: 3, unitPriceCents: 9, items: [] },
      ],
      legs: [],
    });
  }
  for (const [i, b] of batches.entries()) {
    await db.run(
      "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id) VALUES(?,?,?,?,?,?,?,?,?)",
      [i % 3 === 0 ? "2025-01-01T00:00:00.000Z" : NOW, "ADJUST", i < 4 ? same[0] : i < 8 ? same[1] : ids[8], b, i % 2 ? -i : i, null, null, ["+1", "=cmd", "x,y", "q\"", null][i % 5], 1],
    );
  }
}
