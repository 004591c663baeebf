import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addPackUnit, addProduct, auditRows } from "../test/ledgerFixtures";
import { insertSale } from "../test/stockRows";
import { csvBytes, exportCsv, exportRows, exportRuns, toCsv, type ExportKind } from "./csv";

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

/**
 * The shell's path and file operations over an in-memory data folder
 * "/data", failing where asked: the n-th piece written to an open file, the
 * open, or the rename (each with the shell's own kind of text).
 */
function standInShell(o: { refuseOpen?: boolean; failWrite?: number; holdWrite?: { at: number; reached(): void; until: Promise<void> }; failRename?: boolean } = {}) {
  const folders = new Set<string>(["/data"]);
  const files = new Map<string, Uint8Array>();
  const open = new Map<number, string>();
  const calls: string[] = [];
  let rids = 0;
  let writes = 0;
  const append = (path: string, bytes: Uint8Array) => {
    const before = files.get(path)!;
    const both = new Uint8Array(before.length + bytes.length);
    both.set(before);
    both.set(bytes, before.length);
    files.set(path, both);
  };
  const invoke: Invoke = async (name, args = {}) => {
    calls.push(name);
    const path = args.path as string;
    switch (name) {
      case "plugin:path|resolve_directory":
        if (args.directory !== "AppData") throw `the folder ${String(args.directory)} is not available`;
        return "/data";
      case "plugin:path|join":
        return (args.paths as string[]).join("/");
      case "plugin:fs|exists":
        return folders.has(path) || files.has(path);
      case "plugin:fs|mkdir":
        if ((args.options as { recursive?: boolean } | undefined)?.recursive !== true) throw "mkdir without parents";
        folders.add(path);
        return null;
      case "plugin:fs|open": {
        // The shell answers failures as texts.
        if (o.refuseOpen) throw `forbidden path: ${path}`;
        if (!folders.has(path.slice(0, path.lastIndexOf("/")))) throw `no such folder for ${path}`;
        expect(args.options).toEqual({ write: true, create: true, truncate: true });
        files.set(path, new Uint8Array());
        open.set(++rids, path);
        return rids;
      }
      case "plugin:fs|write": {
        const at = open.get(args.rid as number);
        if (at === undefined) throw `resource id ${String(args.rid)} is invalid`;
        if (++writes === o.failWrite) throw `writing ${at}: No space left on device`;
        if (writes === o.holdWrite?.at) {
          o.holdWrite.reached();
          await o.holdWrite.until;
        }
        // Sent as text, written as UTF-8, as the shell does.
        append(at, new TextEncoder().encode(args.data as string));
        return null;
      }
      case "plugin:resources|close":
        if (!open.delete(args.rid as number)) throw `resource id ${String(args.rid)} is invalid`;
        return null;
      case "plugin:fs|rename": {
        const [from, to] = [args.oldPath as string, args.newPath as string];
        if (o.failRename) throw `renaming ${from}: No space left on device`;
        if (!files.has(from)) throw `renaming ${from}: No such file or directory`;
        files.set(to, files.get(from)!);
        files.delete(from);
        return null;
      }
      case "plugin:fs|remove":
        if (!files.delete(path)) throw `removing ${path}: No such file or directory`;
        return null;
    }
    throw `${name} is not available on this platform`;
  };
  return { invoke, files, calls, open };
}

const decode = (bytes: Uint8Array) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bytes);

describe("toCsv", () => {
  it.each([
    ["plain text", "Paracetamol", "Paracetamol"],
    ["a formula", "=SUM(A1)", "'=SUM(A1)"],
    ["a text starting with a minus", "-2 lost", "'-2 lost"],
    ["an at sign", "@x", "'@x"],
    ["a phone number", "+85512345678", "'+85512345678"],
    ["a tab", "\tx", "'\tx"],
    ["a carriage return", "\rx", '"\'\rx"'],
    ["a comma", "Paracetamol, 500 mg", '"Paracetamol, 500 mg"'],
    ["quotes", 'Vitamin "C"', '"Vitamin ""C"""'],
    ["a line break", "line one\nline two", '"line one\nline two"'],
    ["a guarded formula with a comma", "=A1,B1", "\"'=A1,B1\""],
    ["a negative number", -5, "-5"],
    ["a fraction", 0.25, "0.25"],
    ["zero", 0, "0"],
    ["null", null, ""],
    ["a missing value", undefined, ""],
    ["Khmer text", "ឱសថ", "ឱសថ"],
  ])("writes %s as a cell", (_what, value, cell) => {
    expect(toCsv([{ a: value, b: 1 }], ["a", "b"])).toBe(`a,b\r\n${cell},1\r\n`);
  });

  it("keeps the column order, not the row's, and ends the last line with CR LF", () => {
    expect(toCsv([{ y: 2, x: 1 }, { x: "z" }], ["x", "y"])).toBe("x,y\r\n1,2\r\nz,\r\n");
    expect(toCsv([], ["x", "y"])).toBe("x,y\r\n");
  });
});

const COLUMNS: Record<ExportKind, string> = {
  products:
    "product_id,name,generic,brand,form,strength,base_unit,base_price_cents,barcode,category,reorder_point,pack_id,pack_name,pack_contains,pack_price_cents,pack_barcode,pack_sellable,pack_purchasable",
  batches:
    "batch_id,product_id,name,base_unit,batch_no,expiry,qty_received,qty_remaining,unit_cost_mcents,supplier,purchase_id,received_at,blocked_at,blocked_reason",
  sales:
    "sale_id,at,kind,line_id,product_id,name,unit,entered_qty,base_qty,unit_price_cents,line_total_cents,net_cents,original_line_id,discount_cents,sale_total_cents,khr_rate,user_id,approved_by,batches",
  movements: "movement_id,at,type,product_id,name,base_unit,batch_id,batch_no,qty,ref_table,ref_id,reason,user_id",
};

const lines = (text: string) => text.split("\r\n").slice(1, -1);

describeEachAdapter("CSV export", (suite) => {
  it.each(Object.keys(COLUMNS) as ExportKind[])("writes an empty %s export: mark, header, CR LF, and a 0-row audit", async (kind) => {
    const db = await openMigrated(suite);
    const shell = standInShell();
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
    const shell = standInShell();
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

  it("lists active products once per active pack, by name then pack size", async () => {
    const db = await openMigrated(suite);
    await db.run("INSERT INTO categories(code, name_en, name_km) VALUES('pain','Pain & fever','x')");
    const formula = await addProduct(db, { name: "=SUM(A1)", priceCents: 7 });
    await db.run("UPDATE products SET category_id = 1, reorder_point = 600, barcode = '0885' WHERE id = ?", [formula]);
    const box = await addPackUnit(db, { productId: formula, nameEn: "box of 100", factor: 100, priceCents: 550 });
    const strip = await addPackUnit(db, { productId: formula, nameEn: "strip, 10", factor: 10, priceCents: 60, sellable: false });
    const comma = await addProduct(db, { name: "Paracetamol, 500 mg" });
    await addPackUnit(db, { productId: comma, factor: 20, active: false });
    await addProduct(db, { name: "Aspirin", active: false });

    const { columns, rows } = await exportRows(db, "products");
    expect(columns.join(",")).toBe(COLUMNS.products);
    expect(rows.map((r) => [r.name, r.pack_id])).toEqual([
      ["=SUM(A1)", strip],
      ["=SUM(A1)", box],
      ["Paracetamol, 500 mg", null],
    ]);
    expect(lines(toCsv(rows, columns))).toEqual([
      `${formula},'=SUM(A1),,,,,tablet,7,0885,Pain & fever,600,${strip},"strip, 10",10,60,,0,1`,
      `${formula},'=SUM(A1),,,,,tablet,7,0885,Pain & fever,600,${box},box of 100,100,550,,1,1`,
      `${comma},"Paracetamol, 500 mg",,,,,tablet,10,,,0,,,,,,,`,
    ]);
  });

  it("exports batches of every product, and sale lines with the batches that served them", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "Amoxicillin", active: false });
    const b1 = await addBatch(db, { productId: p, batchNo: "AMO-1", expiry: "2026-01-01", qty: 3 });
    const b2 = await addBatch(db, { productId: p, batchNo: "AMO-2", expiry: "2025-06-01", qty: 5, blocked: true });
    const { saleId, lineIds } = await insertSale(db, {
      at: NOW,
      userId: 2,
      lines: [{ productId: p, enteredQty: 1, factor: 5, unitPriceCents: 300, items: [{ batchId: b2, qty: 2 }, { batchId: b1, qty: 3 }] }],
      legs: [],
      discountCents: 20,
    });
    await insertSale(db, { at: "2025-03-01T00:00:00.000Z", userId: 2, lines: [{ productId: p, enteredQty: 2, unitPriceCents: 1, items: [] }], legs: [] });

    const batches = await exportRows(db, "batches");
    expect(batches.rows.map((r) => [r.batch_no, r.qty_remaining, r.blocked_reason, r.supplier])).toEqual([
      ["AMO-2", 3, "recall", null],
      ["AMO-1", 0, null, null],
    ]);
    const sales = await exportRows(db, "sales");
    expect(sales.rows.map((r) => r.sale_id)).toEqual([saleId + 1, saleId]);
    const line = sales.rows[1];
    expect(line).toMatchObject({
      line_id: lineIds[0], unit: "box", entered_qty: 1, base_qty: 5, line_total_cents: 300, net_cents: 300,
      discount_cents: 20, sale_total_cents: 280, khr_rate: 4100, user_id: 2, approved_by: null, kind: "SALE",
    });
    expect(String(line.batches).split(" ").sort()).toEqual(["AMO-1:3", "AMO-2:2"]);
    expect(sales.rows[0].batches).toBeNull();
  });

  it("keeps negative quantities as numbers and guards a reason that starts with a minus", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "Zinc" });
    const b = await addBatch(db, { productId: p, batchNo: "Z1", qty: 10 });
    await db.run(
      "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id) VALUES(?,?,?,?,?,?,?,?,?)",
      [NOW, "ADJUST", p, b, -5, null, null, "-2 lost", 1],
    );
    const shell = standInShell();
    const path = await exportCsv(db, "movements", 1, shell.invoke);
    expect(lines(decode(shell.files.get(path)!.slice(3)))).toEqual([`1,${NOW},ADJUST,${p},Zinc,tablet,${b},Z1,-5,,,'-2 lost,1`]);
    expect((await auditRows(db))[0].detail).toBe(`movements: 1 rows -> ${path}`);
  });

  it("fails with the shell's text and writes no audit row when the file cannot be saved", async () => {
    const db = await openMigrated(suite);
    const shell = standInShell({ refuseOpen: true });
    await expect(exportCsv(db, "sales", 1, shell.invoke)).rejects.toThrow(
      new Error("forbidden path: /data/exports/quenby-sales.csv.part"),
    );
    await expect(exportCsv(db, "../../x" as ExportKind, 1, shell.invoke)).rejects.toThrow('there is no export of kind "../../x"');
    await expect(exportCsv(db, "toString" as ExportKind, 1, shell.invoke)).rejects.toThrow("there is no export");
    expect(shell.calls.filter((c) => c === "plugin:fs|open")).toHaveLength(1);
    expect(await auditRows(db)).toEqual([]);
  });

  it.each(Object.keys(COLUMNS) as ExportKind[])(
    "writes %s in pieces as the same bytes as the rows read whole, wherever a piece ends",
    async (kind) => {
      const db = await openMigrated(suite);
      await awkwardShop(db);
      const { columns, rows } = await exportRows(db, kind);
      expect(rows.length).toBeGreaterThan(8);
      const whole = csvBytes(toCsv(rows, columns));
      // One row a piece puts every boundary between equal leading keys; the whole count is exactly one piece.
      for (const piece of [1, 2, 3, rows.length, rows.length + 1]) {
        const shell = standInShell();
        const path = await exportCsv(db, kind, 1, shell.invoke, piece);
        expect([piece, decode(shell.files.get(path)!)]).toEqual([piece, decode(whole)]);
        expect(shell.files.get(path)!).toEqual(whole);
        expect([...shell.files.keys()]).toEqual([path]);
        expect(shell.open.size).toBe(0);
      }
      expect((await auditRows(db)).at(-1)!.detail).toBe(`${kind}: ${rows.length} rows -> /data/exports/quenby-${kind}-2025-03-02.csv`);
    },
    30_000,
  );

  it.each([
    ["the shell refuses the third piece", { failWrite: 4 }, null, "writing /data/exports/quenby-sales.csv.part: No space left on device"],
    ["the database closes after two pieces", {}, 3, "the database is not open"],
    ["the finished file cannot take its name", { failRename: true }, null, "renaming /data/exports/quenby-sales.csv.part: No space left on device"],
  ] as const)("%s: no file under either name, every file closed, no audit row", async (_what, fail, closeAtPiece, message) => {
    const db = await openMigrated(suite);
    await awkwardShop(db);
    const shell = standInShell(fail);
    const watched = closeAtPiece === null ? db : onPiece(db, (n) => {
      if (n === closeAtPiece) throw new Error("the database is not open");
    });
    await expect(exportCsv(watched, "sales", 1, shell.invoke, 2)).rejects.toThrow(new Error(message));
    expect([...shell.files.keys()]).toEqual([]);
    expect(shell.open.size).toBe(0);
    expect(await auditRows(db)).toEqual([]);
    expect(exportRuns(watched).get("sales")).toMatchObject({ state: "failed", error: new Error(message), written: closeAtPiece === 3 ? 4 : expect.any(Number) });
  });

  it("leaves out what is added meanwhile, and starts over when rows move past the cursor", async () => {
    const db = await openMigrated(suite);
    const p = await addProduct(db, { name: "B" });
    for (const name of ["C", "D", "E"]) await addProduct(db, { name });
    const at = (n: number) => `2025-03-01T0${n}:00:00.000Z`;
    for (let n = 1; n <= 4; n++) await insertSale(db, { at: at(n), userId: 1, lines: [{ productId: p, enteredQty: n, unitPriceCents: 5, items: [] }], legs: [] });
    const before = toCsv((await exportRows(db, "sales")).rows, COLUMNS.sales.split(","));

    // A sale between two pieces, even one dated before the cursor, waits for the next export.
    const sales = standInShell();
    const late = onPiece(db, async (n) => {
      if (n === 2) await insertSale(db, { at: at(9), userId: 1, lines: [{ productId: p, enteredQty: 9, unitPriceCents: 5, items: [] }], legs: [] });
      if (n === 3) await insertSale(db, { at: at(0), userId: 1, lines: [{ productId: p, enteredQty: 8, unitPriceCents: 5, items: [] }], legs: [] });
    });
    const path = await exportCsv(late, "sales", 1, sales.invoke, 1);
    expect(decode(sales.files.get(path)!.slice(3))).toBe(before);

    // A product renamed past the cursor after its row was written would come twice: the export starts again.
    const products = standInShell();
    const renamed = onPiece(db, async (n) => {
      if (n === 2) await db.run("UPDATE products SET name = 'Z' WHERE id = ?", [p]);
    });
    const saved = await exportCsv(renamed, "products", 1, products.invoke, 1);
    expect(lines(decode(products.files.get(saved)!.slice(3))).map((l) => l.split(",")[1])).toEqual(["C", "D", "E", "Z"]);
    expect(products.calls.filter((c) => c === "plugin:fs|open")).toHaveLength(2);
    expect((await auditRows(db)).at(-1)!.detail).toBe(`products: 4 rows -> ${saved}`);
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
    const shell = standInShell({ holdWrite: { at: 4, reached, until } });
    // A crash of an earlier run left this.
    await shell.invoke("plugin:fs|mkdir", { path: "/data/exports", options: { recursive: true } });
    shell.files.set("/data/exports/quenby-movements.csv.part", new Uint8Array([1]));
    const first = exportCsv(db, "sales", 1, shell.invoke, 2);
    const second = exportCsv(db, "sales", 1, shell.invoke, 2);
    await atThird;
    expect(exportRuns(db).get("sales")).toEqual({ kind: "sales", written: 4, total, state: "running" });
    // Another kind meanwhile clears the leftovers of kinds not being written.
    await exportCsv(db, "batches", 1, shell.invoke);
    expect([...shell.files.keys()].filter((k) => k.endsWith(".part"))).toEqual(["/data/exports/quenby-sales.csv.part"]);
    release();
    const path = await first;
    expect(await second).toBe(path);
    expect(shell.calls.filter((c) => c === "plugin:fs|open")).toHaveLength(2);
    expect(exportRuns(db).get("sales")).toEqual({ kind: "sales", written: total, total, state: "done", saved: path });
    expect((await auditRows(db)).map((r) => r.detail)).toEqual([
      "batches: 12 rows -> /data/exports/quenby-batches-2025-03-02.csv",
      `sales: ${total} rows -> ${path}`,
    ]);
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
    const { columns, rows } = await exportRows(db, "movements");
    expect(await exportCsv(db, "movements", 1, undefined, 3)).toBe("quenby-movements-2025-03-02.csv");
    expect([link.download, link.href, link.click.mock.calls.length, revokeObjectURL.mock.calls[0]]).toEqual([
      "quenby-movements-2025-03-02.csv",
      "blob:1",
      1,
      ["blob:1"],
    ]);
    expect(blob!.type).toBe("text/csv;charset=utf-8");
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(csvBytes(toCsv(rows, columns)));
    expect(exportRuns(db).get("movements")).toMatchObject({ state: "done", written: rows.length, total: rows.length });
  });
});

/** `db` with `before(n)` run ahead of the n-th piece's read (from 1). */
function onPiece(db: DbAdapter, before: (n: number) => void | Promise<void>): DbAdapter {
  let n = 0;
  return new Proxy(db, {
    get(target, key) {
      if (key !== "get") return Reflect.get(target, key);
      return async (sql: string, params?: []) => {
        if (sql.includes("json_group_array")) await before(++n);
        return target.get(sql, params);
      };
    },
  });
}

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
