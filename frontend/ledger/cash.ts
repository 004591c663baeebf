// Money leaving the business (expenses) and the cash sessions: the drawer the
// staff open and close, the owner's float changes and recounts, and the older
// day sessions keyed by a date. Each writes one audit row in its transaction;
// owner approvals are checked before the transaction starts.
import type { DbAdapter } from "../data/adapter";
import { nowIso } from "../data/time";
import { withTransaction } from "../data/transactions";
import { NeedsApproval, requireApproval, type Approval } from "./approvals";
import { writeAudit } from "./audit";
import { checkCeiling } from "./money";
import type { PinUser } from "./pins";
import { drawerFor, drawerWindow, isSpanKey } from "./drawer";

export type ExpenseKind = "EXPENSE" | "SUPPLIER_PAY" | "WITHDRAWAL";
export type ExpenseSource = "drawer" | "external";

export interface ExpenseInput {
  amountCents: number;
  amountKhr?: number | null;
  kind?: ExpenseKind;
  description: string;
  source?: ExpenseSource;
  supplierId?: number | null;
  userId: number | null;
  at?: string;
}

export interface CashDiff {
  diffCents: number;
  diffKhr: number;
}

interface SessionRow {
  id: number;
  day: string;
  opening_cents: number;
  opening_khr: number;
  counted_cents: number | null;
  counted_khr: number | null;
  closed_at: string | null;
}

const given = (v: number | null | undefined): v is number => v !== null && v !== undefined;

/** Amounts are whole cents or whole riel; an amount that is given must be one. */
function checkAmount(label: string, v: number | null | undefined): void {
  if (given(v) && !(Number.isInteger(v) && v >= 0)) throw new Error(`${label} must be a whole, non-negative amount`);
}

const approverLabel = (a: PinUser) => `${a.name} (#${a.id})`;
const orDash = (v: number | null) => (v === null ? "-" : String(v));

const OPEN_SESSION = "SELECT * FROM cash_sessions WHERE closed_at IS NULL ORDER BY id DESC LIMIT 1";
const sessionOf = (db: DbAdapter, key: string) =>
  db.get<SessionRow>("SELECT * FROM cash_sessions WHERE day = ?", [key]);
const idOf = async (db: DbAdapter, key: string) =>
  (await db.get<{ id: number }>("SELECT id FROM cash_sessions WHERE day = ?", [key]))!.id;

const oneMsAfter = (iso: string) => new Date(Date.parse(iso) + 1).toISOString();

export interface ExpenseRow {
  at: string;
  kind: string;
  description: string;
  amount_cents: number;
  currency: string;
  amount_khr: number | null;
  source: string;
}

/** The expenses of a drawer's time (or a legacy day), newest first. */
export async function expensesFor(db: DbAdapter, key: string): Promise<ExpenseRow[]> {
  const w = await drawerWindow(db, key);
  return db.all<ExpenseRow>(
    `SELECT at, kind, description, amount_cents, currency, amount_khr, source FROM expenses WHERE ${w.sql("at")} ORDER BY at DESC`,
    w.params,
  );
}

/** The ABA and Wing legs of a drawer's sales and returns together, in cents. */
export async function transferCentsFor(db: DbAdapter, key: string): Promise<number> {
  const w = await drawerWindow(db, key);
  const total = await db.get<{ s: number }>(
    `SELECT COALESCE(SUM(sp.amount_cents),0) AS s FROM sale_payments sp JOIN sales s2 ON s2.id = sp.sale_id
      WHERE ${w.sql("s2.at")} AND sp.method IN('aba','wing')`,
    w.params,
  );
  return total?.s ?? 0;
}

/** Records money paid out; answers the new expense id. */
export async function recordExpense(db: DbAdapter, input: ExpenseInput): Promise<number> {
  if (input.amountCents <= 0) throw new Error("expense amount must be positive");
  // Fractions would reach an integer column and flow into expected cash and profit.
  if (!(Number.isInteger(input.amountCents) && input.amountCents > 0)) {
    throw new Error("expense amount must be a whole, non-negative amount");
  }
  if (given(input.amountKhr) && !(Number.isInteger(input.amountKhr) && input.amountKhr >= 0)) {
    throw new Error("expense riel must be a whole, non-negative amount");
  }
  checkCeiling("expense amount", input.amountCents, input.amountKhr);
  const at = input.at ?? nowIso();
  const riel = given(input.amountKhr);
  const source = input.source ?? "drawer";
  const kind = input.kind ?? "EXPENSE";
  return withTransaction(db, async () => {
    await db.run(
      "INSERT INTO expenses(at, kind, description, amount_cents, currency, amount_khr, source, supplier_id, user_id) VALUES(?,?,?,?,?,?,?,?,?)",
      [
        at,
        kind,
        input.description,
        input.amountCents,
        riel ? "KHR" : "USD",
        riel ? input.amountKhr! : null,
        source,
        input.supplierId ?? null,
        input.userId ?? null,
      ],
    );
    const id = await db.lastId();
    let detail = `${input.description}: ${input.amountCents} cents`;
    if (riel) detail += ` (${input.amountKhr} riel)`;
    if (source === "external") detail += " (not from drawer)";
    await writeAudit(db, input.userId ?? null, kind, "expenses", id, detail, at);
    return id;
  });
}

/** Opens a drawer session; answers its key, its opening time. */
export async function openDrawer(
  db: DbAdapter,
  input: { openingCents: number; openingKhr?: number | null; userId: number | null },
): Promise<string> {
  checkAmount("opening float", input.openingCents);
  checkAmount("opening riel", input.openingKhr);
  checkCeiling("opening float", input.openingCents, input.openingKhr);
  const openingKhr = input.openingKhr ?? 0;
  return withTransaction(db, async () => {
    if (await db.get(OPEN_SESSION)) throw new Error("a drawer is already open: close it before opening another");
    const last = await db.get<{ c: string | null; k: string | null }>(
      "SELECT MAX(closed_at) AS c, MAX(CASE WHEN length(day) > 10 THEN day END) AS k FROM cash_sessions",
    );
    // Strictly after every earlier closing and drawer key, even with a clock
    // that stands still or went back: windows never overlap, keys stay unique.
    let key = nowIso();
    if (last?.c && key <= last.c) key = oneMsAfter(last.c);
    if (last?.k && key <= last.k) key = oneMsAfter(last.k);
    await db.run("INSERT INTO cash_sessions(day, opening_cents, opening_khr, user_id) VALUES(?,?,?,?)", [
      key,
      input.openingCents,
      openingKhr,
      input.userId ?? null,
    ]);
    const id = await idOf(db, key);
    await writeAudit(
      db,
      input.userId ?? null,
      "OPEN_DAY",
      "cash_sessions",
      id,
      `drawer opened ${key}: ${input.openingCents}c + ${openingKhr}r`,
    );
    return key;
  });
}

/** The owner changes the float of the open session. */
export async function changeFloat(
  db: DbAdapter,
  input: { openingCents: number; openingKhr?: number | null; userId: number | null; approval: Approval | null },
): Promise<void> {
  checkAmount("opening float", input.openingCents);
  checkAmount("opening riel", input.openingKhr);
  checkCeiling("opening float", input.openingCents, input.openingKhr);
  const approver = await requireApproval(db, input.approval, "owner", ["change_float"], input.userId ?? null);
  const openingKhr = input.openingKhr ?? 0;
  await withTransaction(db, async () => {
    const s = await db.get<SessionRow>(OPEN_SESSION);
    if (!s) throw new Error("no drawer is open");
    await db.run("UPDATE cash_sessions SET opening_cents = ?, opening_khr = ? WHERE id = ?", [
      input.openingCents,
      openingKhr,
      s.id,
    ]);
    await writeAudit(
      db,
      input.userId ?? null,
      "CHANGE_FLOAT",
      "cash_sessions",
      s.id,
      `${s.day}: opening ${s.opening_cents}c -> ${input.openingCents}c, ${s.opening_khr}r -> ${openingKhr}r; approved by ${approverLabel(approver)}`,
    );
  });
}

/** Closes the open session with the cash counted; answers its key and the differences. */
export async function closeDrawer(
  db: DbAdapter,
  input: { countedCents: number; countedKhr?: number | null; userId: number | null },
): Promise<CashDiff & { key: string }> {
  checkAmount("counted dollars", input.countedCents);
  checkAmount("counted riel", input.countedKhr);
  checkCeiling("counted cash", input.countedCents, input.countedKhr);
  return withTransaction(db, async () => {
    const s = await db.get<SessionRow>(OPEN_SESSION);
    if (!s) throw new Error("no drawer is open");
    // Worked out while still open: the window runs from the key onwards.
    const f = await drawerFor(db, s.day);
    let closedAt = nowIso();
    // A drawer never closes before it opened, even when its key was pushed ahead of the clock.
    if (isSpanKey(s.day) && closedAt < s.day) closedAt = s.day;
    await db.run(
      "UPDATE cash_sessions SET counted_cents = ?, expected_cents = ?, counted_khr = ?, expected_khr = ?, closed_at = ?, closed_by = ? WHERE id = ?",
      [input.countedCents, f.expectedCents, input.countedKhr ?? null, f.expectedKhr, closedAt, input.userId ?? null, s.id],
    );
    await writeAudit(
      db,
      input.userId ?? null,
      "CLOSE_DAY",
      "cash_sessions",
      s.id,
      `counted ${input.countedCents}c + ${input.countedKhr ?? 0}r, expected ${f.expectedCents}c + ${f.expectedKhr}r`,
    );
    return {
      key: s.day,
      diffCents: input.countedCents - f.expectedCents,
      diffKhr: (input.countedKhr ?? 0) - f.expectedKhr,
    };
  });
}

/** The owner counts a closed session again; the first closing stays. */
export async function recountDrawer(
  db: DbAdapter,
  input: { key: string; countedCents: number; countedKhr?: number | null; userId: number | null; approval: Approval | null },
): Promise<CashDiff> {
  checkAmount("counted dollars", input.countedCents);
  checkAmount("counted riel", input.countedKhr);
  checkCeiling("counted cash", input.countedCents, input.countedKhr);
  const approver = await requireApproval(db, input.approval, "owner", ["recount"], input.userId ?? null);
  return withTransaction(db, async () => {
    const s = await sessionOf(db, input.key);
    if (!s) throw new Error("that drawer does not exist");
    if (s.closed_at === null) throw new Error("that drawer is still open: close it first");
    const f = await drawerFor(db, input.key);
    await db.run(
      "UPDATE cash_sessions SET counted_cents = ?, expected_cents = ?, counted_khr = ?, expected_khr = ? WHERE id = ?",
      [input.countedCents, f.expectedCents, input.countedKhr ?? null, f.expectedKhr, s.id],
    );
    await writeAudit(
      db,
      input.userId ?? null,
      "RECOUNT",
      "cash_sessions",
      s.id,
      recountDetail(input.key, s, input.countedCents, input.countedKhr, f.expectedCents, f.expectedKhr, approver),
    );
    return { diffCents: input.countedCents - f.expectedCents, diffKhr: (input.countedKhr ?? 0) - f.expectedKhr };
  });
}

function recountDetail(
  key: string,
  old: SessionRow,
  countedCents: number,
  countedKhr: number | null | undefined,
  expectedCents: number,
  expectedKhr: number,
  approver: PinUser,
): string {
  return (
    `${key}: was ${orDash(old.counted_cents)}c + ${orDash(old.counted_khr)}r, ` +
    `now counted ${countedCents}c + ${countedKhr ?? 0}r, expected ${expectedCents}c + ${expectedKhr}r; ` +
    `approved by ${approverLabel(approver)}`
  );
}

/**
 * Opens (or, with the owner, re-floats or reopens) the day session of a date;
 * `at`, when given, is the time its audit row stands for (else now).
 */
export async function openDay(
  db: DbAdapter,
  input: {
    day: string;
    openingCents: number;
    openingKhr?: number | null;
    userId: number | null;
    approval?: Approval | null;
    at?: string;
  },
): Promise<void> {
  checkAmount("opening float", input.openingCents);
  checkAmount("opening riel", input.openingKhr);
  checkCeiling("opening float", input.openingCents, input.openingKhr);
  const before = await sessionOf(db, input.day);
  const approver = before
    ? await requireApproval(
        db,
        input.approval,
        "owner",
        [before.closed_at !== null ? "reopen_day" : "change_float"],
        input.userId ?? null,
      )
    : null;
  const openingKhr = input.openingKhr ?? 0;
  const userId = input.userId ?? null;
  const at = input.at ?? nowIso();
  await withTransaction(db, async () => {
    // Read again: another transaction may have made the day in between.
    const s = await sessionOf(db, input.day);
    if (!s) {
      await db.run("INSERT INTO cash_sessions(day, opening_cents, opening_khr, user_id) VALUES(?,?,?,?)", [
        input.day,
        input.openingCents,
        openingKhr,
        userId,
      ]);
      const id = await idOf(db, input.day);
      await writeAudit(db, userId, "OPEN_DAY", "cash_sessions", id, `${input.day}: opening ${input.openingCents}c + ${openingKhr}r`, at);
      return;
    }
    if (!approver) throw new NeedsApproval("owner", ["change_float"]);
    const wasClosed = s.closed_at !== null;
    await db.run("UPDATE cash_sessions SET opening_cents = ?, opening_khr = ?, closed_at = NULL WHERE id = ?", [
      input.openingCents,
      openingKhr,
      s.id,
    ]);
    let detail = `${input.day}: opening ${s.opening_cents}c -> ${input.openingCents}c, ${s.opening_khr}r -> ${openingKhr}r`;
    if (wasClosed) {
      detail += `; was closed at ${s.closed_at} with ${orDash(s.counted_cents)}c + ${orDash(s.counted_khr)}r counted`;
    }
    detail += `; approved by ${approverLabel(approver)}`;
    await writeAudit(db, userId, wasClosed ? "REOPEN_DAY" : "CHANGE_FLOAT", "cash_sessions", s.id, detail, at);
  });
}

/**
 * Closes the day session of a date (creating it closed when never opened); a
 * closed day needs the owner. It closes at `at` when given (the demo's earlier
 * days close at their evening), else now; its audit row carries the same time.
 * Counting a closed day again keeps its first closing, as a drawer's recount
 * does: the closing ends the day's window, and a later one would take in the
 * sales of a drawer opened after it.
 */
export async function closeDay(
  db: DbAdapter,
  input: {
    day: string;
    countedCents: number;
    countedKhr?: number | null;
    userId: number | null;
    approval?: Approval | null;
    at?: string;
  },
): Promise<CashDiff> {
  checkAmount("counted dollars", input.countedCents);
  checkAmount("counted riel", input.countedKhr);
  checkCeiling("counted cash", input.countedCents, input.countedKhr);
  const before = await sessionOf(db, input.day);
  const approver =
    before && before.closed_at !== null
      ? await requireApproval(db, input.approval, "owner", ["recount"], input.userId ?? null)
      : null;
  const userId = input.userId ?? null;
  const closedAt = input.at ?? nowIso();
  return withTransaction(db, async () => {
    const s = await sessionOf(db, input.day);
    const wasClosed = s !== undefined && s.closed_at !== null;
    if (wasClosed && !approver) throw new NeedsApproval("owner", ["recount"]);
    const f = await drawerFor(db, input.day);
    await db.run(
      `INSERT INTO cash_sessions(day, opening_cents, opening_khr, counted_cents, expected_cents, counted_khr, expected_khr, closed_at, user_id, closed_by)
       VALUES(?,0,0,?,?,?,?,?,?,?)
       ON CONFLICT(day) DO UPDATE SET counted_cents = excluded.counted_cents, expected_cents = excluded.expected_cents,
         counted_khr = excluded.counted_khr, expected_khr = excluded.expected_khr,
         closed_at = COALESCE(cash_sessions.closed_at, excluded.closed_at),
         closed_by = CASE WHEN cash_sessions.closed_at IS NULL THEN excluded.closed_by ELSE cash_sessions.closed_by END`,
      [input.day, input.countedCents, f.expectedCents, input.countedKhr ?? null, f.expectedKhr, closedAt, userId, userId],
    );
    const id = await idOf(db, input.day);
    if (wasClosed) {
      await writeAudit(
        db,
        userId,
        "RECOUNT",
        "cash_sessions",
        id,
        recountDetail(input.day, s!, input.countedCents, input.countedKhr, f.expectedCents, f.expectedKhr, approver!),
        closedAt,
      );
    } else {
      await writeAudit(
        db,
        userId,
        "CLOSE_DAY",
        "cash_sessions",
        id,
        `counted ${input.countedCents}c + ${input.countedKhr ?? 0}r, expected ${f.expectedCents}c + ${f.expectedKhr}r`,
        closedAt,
      );
    }
    return { diffCents: input.countedCents - f.expectedCents, diffKhr: (input.countedKhr ?? 0) - f.expectedKhr };
  });
}
