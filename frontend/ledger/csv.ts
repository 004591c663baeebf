// CSV export of products, batches, sale lines and stock movements: one
// statement each, written so a spreadsheet opens it without surprises (UTF-8
// with a byte-order mark, CR LF, no cell read as a formula), saved into the
// data folder's "exports" on the desktop or downloaded in the browser, and
// recorded in the audit log once the file is saved.
import type { DbAdapter, Row } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";
import { localDate } from "../data/time";
import { runBetweenTransactions } from "../data/transactions";
import { writeAudit } from "./audit";

export type ExportKind = "products" | "batches" | "sales" | "movements";

interface ExportStatement {
  columns: readonly string[];
  sql: string;
}

const STATEMENTS: Record<ExportKind, ExportStatement> = {
  products: {
    columns: [
      "product_id", "name", "generic", "brand", "form", "strength", "base_unit", "base_price_cents", "barcode",
      "category", "reorder_point", "pack_id", "pack_name", "pack_contains", "pack_price_cents", "pack_barcode",
      "pack_sellable", "pack_purchasable",
    ],
    sql: `SELECT p.id AS product_id, p.name AS name, p.generic AS generic, p.brand AS brand, p.form AS form,
                 p.strength AS strength, p.unit AS base_unit, p.price_cents AS base_price_cents, p.barcode AS barcode,
                 c.name_en AS category, p.reorder_point AS reorder_point, u.id AS pack_id, u.name_en AS pack_name,
                 u.factor AS pack_contains, u.price_cents AS pack_price_cents, u.barcode AS pack_barcode,
                 u.sellable AS pack_sellable, u.purchasable AS pack_purchasable
            FROM products p LEFT JOIN categories c ON c.id = p.category_id
            LEFT JOIN product_uoms u ON u.product_id = p.id AND u.active = 1
           WHERE p.active = 1 ORDER BY p.name, u.factor`,
  },
  batches: {
    columns: [
      "batch_id", "product_id", "name", "base_unit", "batch_no", "expiry", "qty_received", "qty_remaining",
      "unit_cost_mcents", "supplier", "purchase_id", "received_at", "blocked_at", "blocked_reason",
    ],
    sql: `SELECT b.id AS batch_id, b.product_id AS product_id, p.name AS name, p.unit AS base_unit,
                 b.batch_no AS batch_no, b.expiry AS expiry, b.qty_received AS qty_received,
                 b.qty_remaining AS qty_remaining, b.unit_cost_mcents AS unit_cost_mcents, s.name AS supplier,
                 b.purchase_id AS purchase_id, b.received_at AS received_at, b.blocked_at AS blocked_at,
                 b.blocked_reason AS blocked_reason
            FROM product_batches b JOIN products p ON p.id = b.product_id LEFT JOIN suppliers s ON s.id = b.supplier_id
           ORDER BY p.name, b.expiry, b.id`,
  },
  sales: {
    columns: [
      "sale_id", "at", "kind", "line_id", "product_id", "name", "unit", "entered_qty", "base_qty", "unit_price_cents",
      "line_total_cents", "net_cents", "original_line_id", "discount_cents", "sale_total_cents", "khr_rate", "user_id",
      "approved_by", "batches",
    ],
    sql: `SELECT s.id AS sale_id, s.at AS at, s.kind AS kind, sl.id AS line_id, sl.product_id AS product_id,
                 p.name AS name, sl.uom_label AS unit, sl.entered_qty AS entered_qty, sl.base_qty AS base_qty,
                 sl.unit_price_cents AS unit_price_cents, sl.entered_qty * sl.unit_price_cents AS line_total_cents,
                 sl.net_cents AS net_cents, sl.original_line_id AS original_line_id, s.discount_cents AS discount_cents,
                 s.total_cents AS sale_total_cents, s.khr_rate AS khr_rate, s.user_id AS user_id,
                 s.approved_by AS approved_by,
                 (SELECT GROUP_CONCAT(b.batch_no || ':' || si.qty, ' ') FROM sale_items si JOIN product_batches b ON b.id = si.batch_id
                   WHERE si.sale_line_id = sl.id) AS batches
            FROM sale_lines sl JOIN sales s ON s.id = sl.sale_id JOIN products p ON p.id = sl.product_id
           ORDER BY s.at, sl.id`,
  },
  movements: {
    columns: [
      "movement_id", "at", "type", "product_id", "name", "base_unit", "batch_id", "batch_no", "qty", "ref_table",
      "ref_id", "reason", "user_id",
    ],
    sql: `SELECT m.id AS movement_id, m.at AS at, m.type AS type, m.product_id AS product_id, p.name AS name,
                 p.unit AS base_unit, m.batch_id AS batch_id, b.batch_no AS batch_no, m.qty AS qty,
                 m.ref_table AS ref_table, m.ref_id AS ref_id, m.reason AS reason, m.user_id AS user_id
            FROM stock_movements m JOIN products p ON p.id = m.product_id JOIN product_batches b ON b.id = m.batch_id
           ORDER BY m.at, m.id`,
  },
};

function statementOf(kind: string): ExportStatement {
  // Own keys only: the kind also names the file.
  if (!Object.prototype.hasOwnProperty.call(STATEMENTS, kind)) throw new Error(`there is no export of kind "${kind}"`);
  return STATEMENTS[kind as ExportKind];
}

export async function exportRows(db: DbAdapter, kind: ExportKind): Promise<{ columns: string[]; rows: Row[] }> {
  const s = statementOf(kind);
  return { columns: [...s.columns], rows: await db.all<Row>(s.sql) };
}

// A spreadsheet runs a text cell beginning with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\n\r]/;

function cell(value: unknown): string {
  if (value === null || value === undefined) return "";
  if (typeof value === "number" || typeof value === "bigint") return String(value);
  let text = String(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The header and one line per row, each ending CR LF; no byte-order mark. */
export function toCsv(rows: readonly Row[], columns: readonly string[]): string {
  let out = columns.join(",") + "\r\n";
  for (const row of rows) out += columns.map((c) => cell(row[c])).join(",") + "\r\n";
  return out;
}

/** The byte-order mark and the text, as UTF-8. */
export function csvBytes(text: string): Uint8Array {
  return new TextEncoder().encode(`\uFEFF${text}`);
}

/** The window shell's command bridge, when the page runs inside it. */
function shellBridge(): Invoke | undefined {
  const bridge = typeof window === "undefined" ? undefined : window.__QUENBY__;
  return bridge?.invoke ? bridge.invoke.bind(bridge) : undefined;
}

/** The shell rejects with its error text; the reports tab wants an error with that message. */
async function shellCall(invoke: Invoke, name: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await invoke(name, args);
  } catch (failure) {
    throw failure instanceof Error ? failure : new Error(String(failure));
  }
}

async function saveInExports(invoke: Invoke, fileName: string, bytes: Uint8Array): Promise<string> {
  const data = (await shellCall(invoke, "plugin:path|resolve_directory", { directory: "AppData" })) as string;
  const folder = (await shellCall(invoke, "plugin:path|join", { paths: [data, "exports"] })) as string;
  if (!(await shellCall(invoke, "plugin:fs|exists", { path: folder }))) {
    await shellCall(invoke, "plugin:fs|mkdir", { path: folder, options: { recursive: true } });
  }
  const path = (await shellCall(invoke, "plugin:path|join", { paths: [folder, fileName] })) as string;
  // Typed arrays do not survive the bridge's JSON; a list of byte values does.
  await shellCall(invoke, "plugin:fs|write_file", { path, data: Array.from(bytes) });
  return path;
}

function download(fileName: string, bytes: Uint8Array): string {
  const blob = new Blob([bytes as BlobPart], { type: "text/csv;charset=utf-8" });
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    link.click();
  } finally {
    URL.revokeObjectURL(url);
  }
  return fileName;
}

/**
 * Saves the CSV: into "exports" of the data folder through the shell (the
 * bridge of the window, or `invoke` when given), answering the path; without
 * the shell as a download, answering the file name.
 */
export async function saveCsv(fileName: string, text: string, invoke: Invoke | undefined = shellBridge()): Promise<string> {
  const bytes = csvBytes(text);
  return invoke ? saveInExports(invoke, fileName, bytes) : download(fileName, bytes);
}

export const csvFileName = (kind: ExportKind, day: string = localDate()) => `quenby-${kind}-${day}.csv`;

/** Exports one kind and records it; answers the saved path (desktop) or the file name (browser). */
export async function exportCsv(
  db: DbAdapter,
  kind: ExportKind,
  userId: number | null,
  invoke: Invoke | undefined = shellBridge(),
): Promise<string> {
  const { columns, rows } = await exportRows(db, kind);
  const saved = await saveCsv(csvFileName(kind), toCsv(rows, columns), invoke);
  // Only after the file exists; a single statement that joins no one's transaction.
  await runBetweenTransactions(db, () =>
    writeAudit(db, userId ?? null, "EXPORT_CSV", "export", 0, `${kind}: ${rows.length} rows -> ${saved}`),
  );
  return saved;
}
