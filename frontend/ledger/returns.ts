// Returns: goods of one earlier sale come back, restocked, held or disposed,
// and the customer gets back what was paid for them, the way it was paid.
// One planning step, read-only, serves the live preview, the approval
// decision and, run again inside the transaction, the rows written.
import type { DbAdapter, SqlParam } from "../data/adapter";
import { localDate, localDayExpr, nowIso } from "../data/time";
import { withTransaction } from "../data/transactions";
import { NeedsApproval, requireApproval, userRole, type Approval, type ApprovalReason } from "./approvals";
import { writeAudit } from "./audit";
import { checkQtyCeiling, rielFor } from "./money";
import type { PinUser } from "./pins";
import { apportion, type PaymentMethod } from "./sales";

export type Disposition = "restock" | "hold" | "dispose";

export interface ReturnLineInput {
  saleLineId: number;
  /** Units of the line's own entered unit (packs when sold by the pack). */
  qty: number;
  disposition?: Disposition;
}

export interface ReturnInput {
  originalSaleId: number;
  lines: ReturnLineInput[];
  userId: number | null;
  approval?: Approval | null;
  at?: string;
}

export interface RestockEntry {
  product_id: number;
  batch_id: number;
  qty: number;
  unit_price_cents: number;
}

export interface SaleLineRow {
  id: number;
  sale_id: number;
  product_id: number;
  uom_id: number | null;
  uom_label: string;
  entered_qty: number;
  base_qty: number;
  unit_price_cents: number;
  original_line_id: number | null;
  net_cents: number | null;
  [column: string]: unknown;
}

export interface ReturnWorkLine {
  line: SaleLineRow;
  qty: number;
  baseQty: number;
  restocks: RestockEntry[];
  disposition: Disposition;
  refundCents: number;
}

export interface RefundTender {
  method: PaymentMethod;
  amountCents: number;
  /** Only on "cashKHR": the riel to hand back. */
  riel?: number;
}

export interface ReturnPlan {
  orig: { id: number; khr_rate: number; kind: string; user_id: number | null; at: string; total_cents: number };
  work: ReturnWorkLine[];
  refund: number;
  tenders: RefundTender[];
  needsApproval: ApprovalReason[];
}

export interface ReturnPreview {
  refundCents: number;
  lines: { saleLineId: number; qty: number; refundCents: number }[];
  tenders: RefundTender[];
  needsApproval: ApprovalReason[];
}

export interface ReturnResult {
  returnSaleId: number;
  refundCents: number;
  holdIds: number[];
  tenders: RefundTender[];
}

/** Refunds are listed and split in this order. */
export const METHOD_ORDER: readonly PaymentMethod[] = ["cashUSD", "cashKHR", "aba", "wing"];

/** What a cashier may refund in a local day without a second person. */
export const CASHIER_DAILY_REFUND_CENTS = 1000;

// Stored negative amounts, without a -0 reaching the database.
const neg = (n: number) => (n === 0 ? 0 : -n);

async function byMethod(db: DbAdapter, sql: string, params: SqlParam[]): Promise<Record<PaymentMethod, number>> {
  const sums: Record<PaymentMethod, number> = { cashUSD: 0, cashKHR: 0, aba: 0, wing: 0 };
  for (const r of await db.all<{ method: PaymentMethod; c: number }>(sql, params)) {
    if (r.method in sums) sums[r.method] = r.c;
  }
  return sums;
}

/** Checks a return against its sale and the earlier returns and works everything out; reads only. */
export async function planReturn(db: DbAdapter, input: ReturnInput, time: string): Promise<ReturnPlan> {
  if (!input.lines || input.lines.length === 0) throw new Error("return has no lines");
  // The cashier's checks hang on the role: without a known user they would
  // all be skipped, so such a return is refused outright.
  const role = await userRole(db, input.userId);
  if (role === null) throw new Error("return needs a known user");

  const orig = await db.get<ReturnPlan["orig"]>(
    "SELECT id, khr_rate, kind, user_id, at, total_cents FROM sales WHERE id = ?",
    [input.originalSaleId],
  );
  if (!orig || orig.kind !== "SALE") throw new Error("original sale not found");

  const seen = new Set<number>();
  const work: ReturnWorkLine[] = [];
  for (const l of input.lines) {
    if (seen.has(l.saleLineId)) throw new Error(`sale line ${l.saleLineId} appears twice in this return`);
    seen.add(l.saleLineId);
    const disposition = l.disposition ?? "restock";
    const line = await db.get<SaleLineRow>("SELECT * FROM sale_lines WHERE id = ? AND sale_id = ?", [
      l.saleLineId,
      orig.id,
    ]);
    if (!line) throw new Error(`sale line ${l.saleLineId} not on sale ${input.originalSaleId}`);

    const earlier = (await db.get<{ q: number; c: number }>(
      `SELECT COALESCE(SUM(rl.entered_qty),0) AS q,
              COALESCE(SUM(COALESCE(rl.net_cents, rl.entered_qty * rl.unit_price_cents)),0) AS c
         FROM sale_lines rl JOIN sales r ON r.id = rl.sale_id
        WHERE r.kind = 'RETURN' AND rl.original_line_id = ?`,
      [line.id],
    ))!;
    const qty = l.qty;
    if (!(Number.isInteger(qty) && qty > 0) || qty + earlier.q > line.entered_qty) {
      throw new Error(
        `cannot return ${qty} of sale line ${l.saleLineId}: sold ${line.entered_qty}, already returned ${earlier.q}`,
      );
    }
    const baseQty = qty * (line.base_qty / line.entered_qty);
    // A sale stored before quantities had a ceiling must not put a scan's worth back on the shelf.
    checkQtyCeiling("return qty", baseQty);

    // Newest item first: goods go back to the batch the sale took last.
    const back = new Map<number, number>();
    for (const r of await db.all<{ batch_id: number; q: number }>(
      `SELECT ri.batch_id, SUM(ri.qty) AS q
         FROM sale_items ri JOIN sale_lines rl ON rl.id = ri.sale_line_id JOIN sales r ON r.id = rl.sale_id
        WHERE r.kind = 'RETURN' AND rl.original_line_id = ? GROUP BY ri.batch_id`,
      [line.id],
    )) {
      back.set(r.batch_id, r.q);
    }
    const items = await db.all<{ batch_id: number; qty: number; unit_price_cents: number }>(
      "SELECT batch_id, qty, unit_price_cents FROM sale_items WHERE sale_line_id = ? ORDER BY id DESC",
      [line.id],
    );
    const restocks: RestockEntry[] = [];
    let left = baseQty;
    for (const item of items) {
      if (left <= 0) break;
      const room = item.qty - (back.get(item.batch_id) ?? 0);
      if (room <= 0) continue;
      const take = Math.min(room, left);
      restocks.push({ product_id: line.product_id, batch_id: item.batch_id, qty: take, unit_price_cents: item.unit_price_cents });
      left -= take;
    }
    if (left > 0) throw new Error(`sale line ${line.id} has no room to restock ${left} base units`);

    // Due so far on the cumulative quantity, less what was refunded: partial
    // returns of one line add up exactly to its net amount.
    const net = line.net_cents ?? line.entered_qty * line.unit_price_cents;
    const cumulative = earlier.q + qty;
    const due = cumulative === line.entered_qty ? net : Math.round((net * cumulative) / line.entered_qty);
    work.push({ line, qty, baseQty, restocks, disposition, refundCents: Math.max(0, due - earlier.c) });
  }

  const refundedSoFar = -(await db.get<{ s: number }>(
    "SELECT COALESCE(SUM(total_cents),0) AS s FROM sales WHERE kind='RETURN' AND original_sale_id = ?",
    [orig.id],
  ))!.s;
  const paid = await byMethod(
    db,
    "SELECT method, COALESCE(SUM(amount_cents),0) AS c FROM sale_payments WHERE sale_id = ? GROUP BY method",
    [orig.id],
  );
  const refundedNeg = await byMethod(
    db,
    `SELECT sp.method, COALESCE(SUM(sp.amount_cents),0) AS c
       FROM sale_payments sp JOIN sales r ON r.id = sp.sale_id
      WHERE r.kind = 'RETURN' AND r.original_sale_id = ? GROUP BY sp.method`,
    [orig.id],
  );
  const refunded = (m: PaymentMethod) => -refundedNeg[m];
  const leftBy = METHOD_ORDER.map((m) => Math.max(0, paid[m] - refunded(m)));
  const cap = Math.min(
    Math.max(0, orig.total_cents - refundedSoFar),
    leftBy.reduce((s, x) => s + x, 0),
  );

  let refund = work.reduce((s, w) => s + w.refundCents, 0);
  for (let i = work.length - 1; i >= 0 && refund > cap; i--) {
    const give = Math.min(refund - cap, work[i].refundCents);
    work[i].refundCents -= give;
    refund -= give;
  }

  const shares = apportion(refund, leftBy);
  const khrShare = shares[METHOD_ORDER.indexOf("cashKHR")];
  const riel = khrShare > 0 ? await rielToHandBack(db, orig, paid.cashKHR, refunded("cashKHR") + khrShare) : 0;
  const tenders: RefundTender[] = [];
  METHOD_ORDER.forEach((method, i) => {
    if (shares[i] <= 0) return;
    tenders.push(method === "cashKHR" ? { method, amountCents: shares[i], riel } : { method, amountCents: shares[i] });
  });

  const needsApproval: ApprovalReason[] = [];
  if (role === "cashier") {
    const day = localDate(new Date(time));
    if (work.some((w) => w.disposition === "dispose")) needsApproval.push("dispose");
    if (orig.user_id !== input.userId) needsApproval.push("other_user");
    if (paid.aba > 0 || paid.wing > 0) needsApproval.push("non_cash");
    const unapproved = -(await db.get<{ s: number }>(
      `SELECT COALESCE(SUM(total_cents),0) AS s FROM sales
        WHERE kind = 'RETURN' AND user_id = ? AND approved_by IS NULL AND ${localDayExpr("at")} = ?`,
      [input.userId, day],
    ))!.s;
    if (unapproved + refund > CASHIER_DAILY_REFUND_CENTS) needsApproval.push("over_limit");
    if (localDate(new Date(orig.at)) !== day) needsApproval.push("old_sale");
  }

  return { orig, work, refund, tenders, needsApproval };
}

/**
 * The riel to hand back on a riel refund: the share of the riel the shop kept
 * that is due once `centsRefunded` of the `centsPaid` riel cents are back,
 * less the riel already handed back. Successive partial refunds add up to
 * exactly the riel the customer left.
 */
async function rielToHandBack(
  db: DbAdapter,
  orig: ReturnPlan["orig"],
  centsPaid: number,
  centsRefunded: number,
): Promise<number> {
  let kept = 0;
  for (const leg of await db.all<{
    amount_cents: number;
    tendered_amount: number | null;
    tendered_currency: string | null;
    change_cents: number;
  }>(
    "SELECT amount_cents, tendered_amount, tendered_currency, change_cents FROM sale_payments WHERE sale_id = ? AND method = 'cashKHR'",
    [orig.id],
  )) {
    kept +=
      leg.tendered_currency === "KHR" && leg.tendered_amount !== null
        ? leg.tendered_amount - rielFor(leg.change_cents, orig.khr_rate)
        : rielFor(leg.amount_cents, orig.khr_rate);
  }
  const handedBack = -(await db.get<{ s: number }>(
    `SELECT COALESCE(SUM(sp.tendered_amount),0) AS s
       FROM sale_payments sp JOIN sales r ON r.id = sp.sale_id
      WHERE r.kind = 'RETURN' AND r.original_sale_id = ? AND sp.method = 'cashKHR' AND sp.tendered_currency = 'KHR'`,
    [orig.id],
  ))!.s;
  const due =
    centsRefunded >= centsPaid ? kept : Math.min(kept, Math.round((kept * centsRefunded) / centsPaid / 100) * 100);
  return Math.max(0, due - handedBack);
}

/** The plan's figures for the returns dialog; asks for no approval and writes nothing. */
export async function previewReturn(db: DbAdapter, input: ReturnInput): Promise<ReturnPreview> {
  const plan = await planReturn(db, input, input.at ?? nowIso());
  return {
    refundCents: plan.refund,
    lines: plan.work.map((w) => ({ saleLineId: w.line.id, qty: w.qty, refundCents: w.refundCents })),
    tenders: plan.tenders,
    needsApproval: plan.needsApproval,
  };
}

const approverLabel = (a: PinUser) => `${a.name} (#${a.id})`;

function tenderText(tenders: RefundTender[]): string {
  if (tenders.length === 0) return "nothing";
  return tenders.map((t) => `${t.method} ${t.amountCents}` + (t.method === "cashKHR" ? `=${t.riel}r` : "")).join(" + ");
}

/** Records a return: approval first when the plan needs one, then every row in one transaction. */
export async function recordReturn(db: DbAdapter, input: ReturnInput): Promise<ReturnResult> {
  const time = input.at ?? nowIso();
  const first = await planReturn(db, input, time);
  const approver =
    first.needsApproval.length > 0
      ? await requireApproval(db, input.approval, "pharmacist", first.needsApproval, input.userId)
      : null;
  const userId = input.userId;

  return withTransaction(db, async () => {
    // Planned again inside: it sees every return committed since, of this
    // sale and of this cashier.
    const plan = await planReturn(db, input, time);
    if (plan.needsApproval.length > 0 && !approver) throw new NeedsApproval("pharmacist", plan.needsApproval);

    const costOf = async (batchId: number) => {
      const b = await db.get<{ unit_cost_mcents: number | null; unit_cost_cents: number }>(
        "SELECT unit_cost_mcents, unit_cost_cents FROM product_batches WHERE id = ?",
        [batchId],
      );
      return b ? (b.unit_cost_mcents ?? b.unit_cost_cents * 1000) : 0;
    };
    let costMcents = 0;
    for (const w of plan.work) {
      if (w.disposition !== "restock") continue;
      for (const e of w.restocks) costMcents += e.qty * (await costOf(e.batch_id));
    }

    await db.run(
      `INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, user_id, original_sale_id, approved_by)
       VALUES(?,?,?,?,?,?,?,?,?,?)`,
      [
        time,
        "RETURN",
        neg(plan.refund),
        0,
        neg(plan.refund),
        neg(Math.round(costMcents / 1000)),
        plan.orig.khr_rate,
        userId ?? null,
        plan.orig.id,
        approver?.id ?? null,
      ],
    );
    const returnId = await db.lastId();

    const holdIds: number[] = [];
    for (const w of plan.work) {
      const l = w.line;
      await db.run(
        `INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents, original_line_id, net_cents)
         VALUES(?,?,?,?,?,?,?,?,?)`,
        [returnId, l.product_id, l.uom_id, l.uom_label, w.qty, w.baseQty, l.unit_price_cents, l.id, w.refundCents],
      );
      const lineId = await db.lastId();
      const restock = w.disposition === "restock";
      for (const e of w.restocks) {
        const mcents = restock ? await costOf(e.batch_id) : 0;
        await db.run(
          `INSERT INTO sale_items(sale_id, sale_line_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents, unit_cost_mcents)
           VALUES(?,?,?,?,?,?,?,?)`,
          [returnId, lineId, e.product_id, e.batch_id, e.qty, e.unit_price_cents, Math.round(mcents / 1000), mcents],
        );
        if (restock) {
          await db.run("UPDATE product_batches SET qty_remaining = qty_remaining + ? WHERE id = ?", [e.qty, e.batch_id]);
          await db.run(
            "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id) VALUES(?,?,?,?,?,?,?,?)",
            [time, "RETURN", e.product_id, e.batch_id, e.qty, "sales", returnId, userId ?? null],
          );
        } else {
          // Anything but "dispose" is kept aside: a final disposal is never a guess.
          const disposed = w.disposition === "dispose";
          await db.run(
            `INSERT INTO return_holds(created_at, return_sale_id, return_line_id, product_id, batch_id, qty, status, decided_at, decided_by, user_id)
             VALUES(?,?,?,?,?,?,?,?,?,?)`,
            [
              time,
              returnId,
              lineId,
              e.product_id,
              e.batch_id,
              e.qty,
              disposed ? "disposed" : "held",
              disposed ? time : null,
              disposed ? (approver?.id ?? userId ?? null) : null,
              userId ?? null,
            ],
          );
          holdIds.push(await db.lastId());
        }
      }
    }

    for (const t of plan.tenders) {
      const riel = t.method === "cashKHR";
      await db.run(
        `INSERT INTO sale_payments(sale_id, method, amount_cents, tendered_amount, tendered_currency, change_cents)
         VALUES(?,?,?,?,?,0)`,
        [returnId, t.method, neg(t.amountCents), riel ? neg(t.riel ?? 0) : null, riel ? "KHR" : null],
      );
    }

    let detail =
      `against sale ${plan.orig.id}, refund ${plan.refund} cents (${tenderText(plan.tenders)}), ` +
      plan.work.map((w) => w.disposition).join("+");
    if (approver) detail += `; approved by ${approverLabel(approver)} (${plan.needsApproval.join(", ")})`;
    await writeAudit(db, userId ?? null, "RETURN", "sales", returnId, detail);

    return { returnSaleId: returnId, refundCents: plan.refund, holdIds, tenders: plan.tenders };
  });
}
