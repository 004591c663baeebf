import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Invoke } from "../data/desktopAdapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addBatch, addPackUnit, addProduct, auditRows } from "../test/ledgerFixtures";
import { insertSale } from "../test/stockRows";
import { exportCsv, exportRows, saveCsv, toCsv, type ExportKind } from "./csv";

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

/** The shell's path and file-access operations over an in-memory data folder "/data". */
function standInShell(o: { refuseWrite?: boolean } = {}) {
  const folders = new Set<string>(["/data"]);
  const files = new Map<string, Uint8Array>();
  const calls: string[] = [];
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
      case "plugin:fs|write_file": {
        // The shell answers failures as texts.
        if (o.refuseWrite) throw `forbidden path: ${path}`;
        if (!folders.has(path.slice(0, path.lastIndexOf("/")))) throw `no such folder for ${path}`;
        files.set(path, Uint8Array.from(args.data as number[]));
        return null;
      }
    }
    throw `${name} is not available on this platform`;
  };
  return { invoke, files, calls };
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

describe("saveCsv in the browser", () => {
  it("downloads the byte-order mark and the text under the file name", async () => {
    const link = { href: "", download: "", click: vi.fn() };
    let blob: Blob | undefined;
    vi.stubGlobal("document", { createElement: vi.fn(() => link) });
    const createObjectURL = vi.fn((b: Blob) => ((blob = b), "blob:1"));
    const revokeObjectURL = vi.fn();
    vi.stubGlobal("URL", Object.assign(function () {}, { createObjectURL, revokeObjectURL }));
    expect(await saveCsv("quenby-sales-2025-03-02.csv", "a\r\n", undefined)).toBe("quenby-sales-2025-03-02.csv");
    expect([link.download, link.href, link.click.mock.calls.length, revokeObjectURL.mock.calls[0]]).toEqual([
      "quenby-sales-2025-03-02.csv",
      "blob:1",
      1,
      ["blob:1"],
    ]);
    expect(blob!.type).toBe("text/csv;charset=utf-8");
    expect([...new Uint8Array(await blob!.arrayBuffer())]).toEqual([0xef, 0xbb, 0xbf, 0x61, 0x0d, 0x0a]);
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
    const shell = standInShell({ refuseWrite: true });
    await expect(exportCsv(db, "sales", 1, shell.invoke)).rejects.toThrow(
      new Error("forbidden path: /data/exports/quenby-sales-2025-03-02.csv"),
    );
    await expect(exportCsv(db, "../../x" as ExportKind, 1, shell.invoke)).rejects.toThrow('there is no export of kind "../../x"');
    await expect(exportCsv(db, "toString" as ExportKind, 1, shell.invoke)).rejects.toThrow("there is no export");
    expect(shell.calls.filter((c) => c === "plugin:fs|write_file")).toHaveLength(1);
    expect(await auditRows(db)).toEqual([]);
  });
});
