// CSV export of products, batches, sale lines and stock movements, written so
// a spreadsheet opens it without surprises (UTF-8 with a byte-order mark,
// CR LF, no cell read as a formula), saved into the data folder's "exports"
// on the desktop or downloaded in the browser, and recorded in the audit log
// once the file is whole. A shop's years hold millions of rows: they are read
// in pieces along each statement's order, each piece's statement answering
// its CSV lines as one text, which on the desktop the shell writes to the
// file without the page seeing it; the register's sales wait at most for one
// piece.
import type { DbAdapter, Row, SqlParam } from "../data/adapter";
import type { Invoke } from "../data/desktopAdapter";
import { localDate } from "../data/time";
import { runBetweenTransactions } from "../data/transactions";
import { writeAudit } from "./audit";
import { downloadSink, LINES, shellBridge, shellSink, type CsvSink } from "./csvFile";
import { exportsFor, publish, type ExportKind, type ExportRun, type Exports } from "./exportRuns";

export type { ExportKind, ExportRun } from "./exportRuns";
export { exportRuns, watchExports } from "./exportRuns";

/**
 * One export's statement in parts, so it can be read whole or in pieces. The
 * order keys make a total order (ties broken by ids), each with the column
 * that carries its value; `bounds` answers the largest ids at the start, and
 * `from` admits no row above them (its ?1, ?2...), so rows added while the
 * export runs wait for the next one.
 */
interface ExportStatement {
  columns: readonly string[];
  select: string;
  from: string;
  bounds: string;
  /** Order keys: the expression, the column holding its value, and whether it may be null (sorted first). */
  keys: readonly (readonly [expr: string, column: string, nullable?: true])[];
}

const STATEMENTS: Record<ExportKind, ExportStatement> = {
  products: {
    columns: [
      "product_id", "name", "generic", "brand", "form", "strength", "base_unit", "base_price_cents", "barcode",
      "category", "reorder_point", "pack_id", "pack_name", "pack_contains", "pack_price_cents", "pack_barcode",
      "pack_sellable", "pack_purchasable",
    ],
    select: `p.id AS product_id, p.name AS name, p.generic AS generic, p.brand AS brand, p.form AS form,
                 p.strength AS strength, p.unit AS base_unit, p.price_cents AS base_price_cents, p.barcode AS barcode,
                 c.name_en AS category, p.reorder_point AS reorder_point, u.id AS pack_id, u.name_en AS pack_name,
                 u.factor AS pack_contains, u.price_cents AS pack_price_cents, u.barcode AS pack_barcode,
                 u.sellable AS pack_sellable, u.purchasable AS pack_purchasable`,
    from: `products p LEFT JOIN categories c ON c.id = p.category_id
            LEFT JOIN product_uoms u ON u.product_id = p.id AND u.active = 1 AND u.id <= ?2
           WHERE p.active = 1 AND +p.id <= ?1`,
    bounds: "SELECT (SELECT MAX(id) FROM products) AS a, (SELECT MAX(id) FROM product_uoms) AS b",
    keys: [["p.name", "name"], ["u.factor", "pack_contains", true], ["p.id", "product_id"], ["u.id", "pack_id", true]],
  },
  batches: {
    columns: [
      "batch_id", "product_id", "name", "base_unit", "batch_no", "expiry", "qty_received", "qty_remaining",
      "unit_cost_mcents", "supplier", "purchase_id", "received_at", "blocked_at", "blocked_reason",
    ],
    select: `b.id AS batch_id, b.product_id AS product_id, p.name AS name, p.unit AS base_unit,
                 b.batch_no AS batch_no, b.expiry AS expiry, b.qty_received AS qty_received,
                 b.qty_remaining AS qty_remaining, b.unit_cost_mcents AS unit_cost_mcents, s.name AS supplier,
                 b.purchase_id AS purchase_id, b.received_at AS received_at, b.blocked_at AS blocked_at,
                 b.blocked_reason AS blocked_reason`,
    // CROSS JOIN keeps the products' names leading, whatever the planner guesses of the sizes.
    from: `products p CROSS JOIN product_batches b ON p.id = b.product_id LEFT JOIN suppliers s ON s.id = b.supplier_id
           WHERE +b.id <= ?1`,
    bounds: "SELECT MAX(id) AS a FROM product_batches",
    keys: [["p.name", "name"], ["b.expiry", "expiry"], ["b.id", "batch_id"]],
  },
  sales: {
    columns: [
      "sale_id", "at", "kind", "line_id", "product_id", "name", "unit", "entered_qty", "base_qty", "unit_price_cents",
      "line_total_cents", "net_cents", "original_line_id", "discount_cents", "sale_total_cents", "khr_rate", "user_id",
      "approved_by", "batches",
    ],
    select: `s.id AS sale_id, s.at AS at, s.kind AS kind, sl.id AS line_id, sl.product_id AS product_id,
                 p.name AS name, sl.uom_label AS unit, sl.entered_qty AS entered_qty, sl.base_qty AS base_qty,
                 sl.unit_price_cents AS unit_price_cents, sl.entered_qty * sl.unit_price_cents AS line_total_cents,
                 sl.net_cents AS net_cents, sl.original_line_id AS original_line_id, s.discount_cents AS discount_cents,
                 s.total_cents AS sale_total_cents, s.khr_rate AS khr_rate, s.user_id AS user_id,
                 s.approved_by AS approved_by,
                 (SELECT GROUP_CONCAT(b.batch_no || ':' || si.qty, ' ') FROM sale_items si JOIN product_batches b ON b.id = si.batch_id
                   WHERE si.sale_line_id = sl.id) AS batches`,
    // The sales' time index leads (CROSS JOIN, and the unary plus keeps the
    // bound off the lines' key): a piece then starts at its cursor, where the
    // planner would otherwise sort every line for each piece.
    from: `sales s CROSS JOIN sale_lines sl ON s.id = sl.sale_id JOIN products p ON p.id = sl.product_id
           WHERE +sl.id <= ?1`,
    bounds: "SELECT MAX(id) AS a FROM sale_lines",
    keys: [["s.at", "at"], ["sl.id", "line_id"]],
  },
  movements: {
    columns: [
      "movement_id", "at", "type", "product_id", "name", "base_unit", "batch_id", "batch_no", "qty", "ref_table",
      "ref_id", "reason", "user_id",
    ],
    select: `m.id AS movement_id, m.at AS at, m.type AS type, m.product_id AS product_id, p.name AS name,
                 p.unit AS base_unit, m.batch_id AS batch_id, b.batch_no AS batch_no, m.qty AS qty,
                 m.ref_table AS ref_table, m.ref_id AS ref_id, m.reason AS reason, m.user_id AS user_id`,
    from: `stock_movements m JOIN products p ON p.id = m.product_id JOIN product_batches b ON b.id = m.batch_id
           WHERE +m.id <= ?1`,
    bounds: "SELECT MAX(id) AS a FROM stock_movements",
    keys: [["m.at", "at"], ["m.id", "movement_id"]],
  },
};

function statementOf(kind: string): ExportStatement {
  // Own keys only: the kind also names the file.
  if (!Object.prototype.hasOwnProperty.call(STATEMENTS, kind)) throw new Error(`there is no export of kind "${kind}"`);
  return STATEMENTS[kind as ExportKind];
}

// A product without packs sorts first, as NULL does: factors are above 1 and ids above 0.
const keyOf = ([expr, , nullable]: readonly [string, string, true?]) => (nullable ? `COALESCE(${expr}, 0)` : expr);

// The largest ids at the start, as the statement's first parameters.
async function boundsOf(db: DbAdapter, s: ExportStatement): Promise<SqlParam[]> {
  const row = (await db.get<Row>(s.bounds)) ?? {};
  return Object.values(row).map((v) => (typeof v === "number" ? v : 0));
}

/** One kind's statement whole, in the export's order; its parameters are the largest ids to take. */
export function wholeStatement(kind: ExportKind): string {
  const s = statementOf(kind);
  return `SELECT ${s.select} FROM ${s.from} ORDER BY ${s.keys.map(keyOf).join(", ")}`;
}

/** Every row of one kind in one read, in the export's order. */
export async function exportRows(db: DbAdapter, kind: ExportKind): Promise<{ columns: string[]; rows: Row[] }> {
  const s = statementOf(kind);
  return { columns: [...s.columns], rows: await db.all<Row>(wholeStatement(kind), await boundsOf(db, s)) };
}

// The cells are written by the statement itself, so the page hands the
// backend's text on without reading it. Their rules live in one SQL function
// both engines register, csv_line (the backend's in C++, the demo's in
// JavaScript), held to one table of cases (csvCells.json): a number as the
// page's String() writes it, a text guarded against formulas and quoted,
// nothing for a null, a blob or an infinity. Written in SQL they took a
// quarter to a third of the pieces' time.

/** A row of the statement's columns as one CSV line, without its line end. */
const lineSql = (columns: readonly string[]) => `csv_line(${columns.map((c) => `"${c}"`).join(", ")})`;

/** The lines joined, each ending CR LF; null for no lines. */
const joinedSql = (line: string) => `group_concat(${line}, char(13, 10)) || char(13, 10)`;

/**
 * The statement of one piece: up to ?last rows after the cursor (none for
 * the first piece), answered as one row: the rows' CSV lines as one text,
 * how many they are, and the order keys of the last of them (k0, k1...), the
 * next piece's cursor. The rows are numbered in the order the limited
 * subquery gives them, and the aggregate joins them in that order (an ORDER
 * BY inside it would sort every piece again, a quarter of the export's time);
 * with max() of the numbers its bare keys come from the row that has it, the
 * last. The tests of piece boundaries on equal keys hold the engines to that,
 * and the reader stops on a cursor that does not move.
 */
function pieceSql(s: ExportStatement, first: boolean, bounds: number): string {
  const keys = s.keys.map(keyOf);
  const cursor = s.keys.map((_, i) => `?${bounds + 1 + i}`);
  const named = keys.map((_, i) => `k${i}`).join(", ");
  // The leading key's own range lets its index start at the cursor.
  const after = first ? "" : ` AND ${keys[0]} >= ${cursor[0]} AND (${keys.join(", ")}) > (${cursor.join(", ")})`;
  return `SELECT ${joinedSql("line")} AS ${LINES}, max(seq) AS n, ${named}
            FROM (SELECT ${lineSql(s.columns)} AS line, row_number() OVER () AS seq, ${named}
                    FROM (SELECT ${s.select}, ${keys.map((k, i) => `${k} AS k${i}`).join(", ")}
                            FROM ${s.from}${after} ORDER BY ${keys.join(", ")} LIMIT ?${bounds + 1 + keys.length}))`;
}

/** One kind's header and lines whole, from one statement: what the pieces must add up to. */
export async function exportText(db: DbAdapter, kind: ExportKind): Promise<string> {
  const s = statementOf(kind);
  const answer = await db.get<{ csv: string | null }>(
    `SELECT ${joinedSql("line")} AS csv FROM (SELECT ${lineSql(s.columns)} AS line FROM (${wholeStatement(kind)}))`,
    await boundsOf(db, s),
  );
  return `${s.columns.join(",")}\r\n${answer?.csv ?? ""}`;
}

/**
 * Rows a piece holds: big enough that the bridge's turns cost little (each is
 * a round trip through the page), small enough that a sale waits little for
 * one (a tenth to a sixth of a second on ten years).
 */
export const PIECE_ROWS = 16000;

/**
 * Runs a piece's statement and takes its lines; answers the rest of its row:
 * how many rows (n), and the last one's order keys (k0, k1...).
 */
export type PieceReader = (sql: string, params: readonly SqlParam[]) => Promise<Row | undefined>;

const sameKeys = (a: readonly SqlParam[], b: readonly SqlParam[]) => a.every((v, i) => v === b[i]);

/**
 * Reads one kind in pieces of `pieceRows` along its order, each by `piece`,
 * which takes its lines, and tells `took` the rows of each. Each piece waits
 * for any transaction in progress, so it sees only what was committed.
 * Answers the rows read and the count the start expected; it stops once more
 * rows came than were counted (rows moved past the cursor meanwhile), and
 * fails on a piece that leaves the cursor where it was, which would read the
 * same rows for ever.
 */
export async function readInPieces(
  db: DbAdapter,
  kind: ExportKind,
  piece: PieceReader,
  pieceRows: number = PIECE_ROWS,
  counted: (total: number) => void = () => {},
  took: (rows: number) => void = () => {},
): Promise<{ read: number; total: number }> {
  const s = statementOf(kind);
  const { bounds, total } = await runBetweenTransactions(db, async () => {
    const b = await boundsOf(db, s);
    const n = await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${s.from}`, b);
    return { bounds: b, total: n?.n ?? 0 };
  });
  counted(total);
  const first = pieceSql(s, true, bounds.length);
  const next = pieceSql(s, false, bounds.length);
  let read = 0;
  let cursor: SqlParam[] | null = null;
  for (;;) {
    // The first piece's statement skips the cursor's places but counts them.
    const params: SqlParam[] = [...bounds, ...(cursor ?? s.keys.map(() => null)), pieceRows];
    const got = await runBetweenTransactions(db, () => piece(cursor ? next : first, params));
    const rows = Number(got?.n ?? 0);
    if (!got || rows === 0) break;
    read += rows;
    if (read > total) break;
    const last = s.keys.map((_, i) => got[`k${i}`] as SqlParam);
    if (cursor && sameKeys(last, cursor)) throw new Error(`the export read the rows after row ${read - rows} again; it stopped`);
    cursor = last;
    took(rows);
    if (rows < pieceRows) break;
  }
  return { read, total };
}

/** The byte-order mark and the text, as UTF-8. */
export function csvBytes(text: string): Uint8Array {
  return new TextEncoder().encode(`\uFEFF${text}`);
}

export const csvFileName = (kind: ExportKind, day: string = localDate()) => `quenby-${kind}-${day}.csv`;

const TRIES = 3;

export const EXPORT_STOPPED = "the export was stopped";

function stopIfAsked(e: Exports, kind: ExportKind): void {
  if (e.stopping.has(kind)) throw new Error(EXPORT_STOPPED);
}

async function writeExport(db: DbAdapter, kind: ExportKind, userId: number | null, invoke: Invoke | undefined, pieceRows: number, e: Exports) {
  const s = statementOf(kind);
  const run: ExportRun = { kind, written: 0, total: null, state: "running" };
  publish(e, run);
  const fileName = csvFileName(kind);
  for (let attempt = 1; ; attempt++) {
    const idle = (Object.keys(STATEMENTS) as ExportKind[]).filter((k) => k !== kind && !e.promises.has(k));
    const sink: CsvSink = invoke
      ? await shellSink(invoke, fileName, `quenby-${kind}`, idle.map((k) => `quenby-${k}`))
      : downloadSink(fileName, db);
    let outcome: { read: number; total: number };
    try {
      await sink.write(`\uFEFF${s.columns.join(",")}\r\n`);
      run.written = 0;
      const piece: PieceReader = (sql, params) => {
        stopIfAsked(e, kind);
        return sink.writeSelect(sql, params);
      };
      const took = (rows: number) => publish(e, Object.assign(run, { written: run.written + rows }));
      outcome = await readInPieces(db, kind, piece, pieceRows, (total) => publish(e, Object.assign(run, { total })), took);
      stopIfAsked(e, kind);
      if (outcome.read !== outcome.total && attempt < TRIES) {
        await sink.abandon();
        continue;
      }
      // Rows moved under every try: products renamed past where it was reading, a batch's expiry changed.
      if (outcome.read !== outcome.total) throw new Error("the rows changed while they were exported; export again");
    } catch (failure) {
      await sink.abandon();
      throw failure;
    }
    let saved: string;
    try {
      saved = await sink.finish();
    } catch (failure) {
      await sink.abandon();
      throw failure;
    }
    // Only after the file is whole; a single statement that joins no one's transaction.
    await runBetweenTransactions(db, () =>
      writeAudit(db, userId ?? null, "EXPORT_CSV", "export", 0, `${kind}: ${outcome.read} rows -> ${saved}`),
    );
    return { saved, rows: outcome.read };
  }
}

/**
 * Exports one kind and records it; answers the saved path (desktop) or the
 * file name (browser). While an export of that kind runs, a second call
 * joins it instead of starting a second writer. `exportRuns` tells how far
 * it is.
 */
export function exportCsv(
  db: DbAdapter,
  kind: ExportKind,
  userId: number | null,
  invoke: Invoke | undefined = shellBridge(),
  pieceRows: number = PIECE_ROWS,
): Promise<string> {
  try {
    statementOf(kind);
  } catch (unknownKind) {
    return Promise.reject(unknownKind);
  }
  const e = exportsFor(db);
  const running = e.promises.get(kind);
  if (running) return running;
  const work = writeExport(db, kind, userId, invoke, pieceRows, e).then(
    ({ saved, rows }) => {
      publish(e, { kind, written: rows, total: rows, state: "done", saved });
      return saved;
    },
    (error: unknown) => {
      const last = e.runs.get(kind);
      publish(e, { kind, written: last?.written ?? 0, total: last?.total ?? null, state: "failed", error });
      throw error;
    },
  );
  const settled = work.finally(() => {
    e.promises.delete(kind);
    e.stopping.delete(kind);
  });
  e.promises.set(kind, settled);
  return settled;
}
