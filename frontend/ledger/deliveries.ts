// Deliveries: each line becomes a new batch with its own cost, so the
// earliest-expiry-first sale and every cost report see what that batch cost.
import type { DbAdapter } from "../data/adapter";
import { nowIso } from "../data/time";
import { withTransaction } from "../data/transactions";
import { optionalText, writeAudit } from "./audit";
import { checkPriceCeiling, checkQtyCeiling } from "./money";
import { lineUnit } from "./packUnits";

export interface DeliveryLine {
  productId: number;
  batchNo: string;
  /** Year-month-day, or NO_EXPIRY for goods that do not expire. */
  expiry: string;
  /** Entered units (packs when `uomId` is given). */
  qty: number;
  /** Whole cents for the whole line; wins over `unitCostCents`. */
  lineTotalCents?: number | null;
  /** Whole cents per entered unit. */
  unitCostCents?: number | null;
  uomId?: number | null;
}

export interface Delivery {
  supplierId: number;
  invoiceNo?: string | null;
  lines: DeliveryLine[];
  userId?: number | null;
  at?: string;
}

export interface DeliveryResult {
  purchaseId: number;
  batchIds: number[];
}

/** A real calendar date written YYYY-MM-DD; expiries are compared as text, so no other form may be stored. */
export function isIsoDate(text: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (mo < 1 || mo > 12 || d < 1) return false;
  const days = [31, (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  return d <= days[mo - 1];
}

const given = (n: number | null | undefined): n is number => n !== undefined && n !== null;

function checkLines(delivery: Delivery): void {
  if (!delivery.lines || delivery.lines.length === 0) throw new Error("delivery has no lines");
  for (const line of delivery.lines) {
    if (!Number.isInteger(line.qty) || line.qty <= 0) throw new Error("line qty must be a positive integer");
    if (!line.expiry) throw new Error("line needs an expiry date");
    if (!isIsoDate(line.expiry)) throw new Error("line expiry must be a date written YYYY-MM-DD");
    const cost = given(line.lineTotalCents) ? line.lineTotalCents : line.unitCostCents;
    if (!given(cost) || !Number.isInteger(cost) || cost < 0) {
      throw new Error("line cost must be a whole, non-negative number of cents");
    }
  }
}

/** Checks the lines, then posts the delivery in one transaction of its own. */
export async function receiveDelivery(db: DbAdapter, delivery: Delivery): Promise<DeliveryResult> {
  checkLines(delivery);
  return withTransaction(db, () => postDelivery(db, delivery));
}

/** Writes a delivery inside the caller's transaction; opens none. */
export async function postDelivery(db: DbAdapter, delivery: Delivery): Promise<DeliveryResult> {
  checkLines(delivery);
  const at = delivery.at ?? nowIso();
  const userId = delivery.userId ?? null;

  const worked = [];
  for (const line of delivery.lines) {
    const { factor, label } = await lineUnit(db, line.uomId, line.productId, "purchasable");
    const baseQty = line.qty * factor;
    let totalCents: number;
    let mcents: number;
    if (given(line.lineTotalCents)) {
      totalCents = line.lineTotalCents;
      mcents = Math.round((totalCents * 1000) / baseQty);
    } else {
      const unitCost = line.unitCostCents!;
      totalCents = line.qty * unitCost;
      mcents = Math.round((unitCost * 1000) / factor);
    }
    // Past what one line may hold, counted in base units and whole cents: a scan typed as a figure.
    checkQtyCeiling("line qty", baseQty);
    checkPriceCeiling("line cost", totalCents);
    worked.push({ line, label, baseQty, totalCents, mcents, cents: Math.round(mcents / 1000) });
  }
  // The sum of what was paid per line, not of the rounded unit costs.
  const total = worked.reduce((s, w) => s + w.totalCents, 0);

  await db.run("INSERT INTO purchases(supplier_id, invoice_no, received_at, total_cents, user_id) VALUES(?,?,?,?,?)", [
    delivery.supplierId,
    optionalText(delivery.invoiceNo),
    at,
    total,
    userId,
  ]);
  const purchaseId = await db.lastId();

  const batchIds: number[] = [];
  for (const w of worked) {
    await db.run(
      `INSERT INTO product_batches(product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents,
         unit_cost_mcents, supplier_id, purchase_id, received_at) VALUES(?,?,?,?,?,?,?,?,?,?)`,
      [w.line.productId, w.line.batchNo, w.line.expiry, w.baseQty, w.baseQty, w.cents, w.mcents, delivery.supplierId, purchaseId, at],
    );
    const batchId = await db.lastId();
    batchIds.push(batchId);
    await db.run(
      `INSERT INTO purchase_items(purchase_id, product_id, batch_id, qty, unit_cost_cents, unit_cost_mcents, entered_qty,
         uom_label) VALUES(?,?,?,?,?,?,?,?)`,
      [purchaseId, w.line.productId, batchId, w.baseQty, w.cents, w.mcents, w.line.qty, w.label],
    );
    await db.run(
      "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id) VALUES(?,?,?,?,?,?,?,?)",
      [at, "RECEIVE", w.line.productId, batchId, w.baseQty, "purchases", purchaseId, userId],
    );
  }

  await writeAudit(db, userId, "RECEIVE_DELIVERY", "purchases", purchaseId, `${delivery.lines.length} lines, ${total} cents`, at);
  return { purchaseId, batchIds };
}
