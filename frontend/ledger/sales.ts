// The sale: the cart is checked, an over-cap discount approved, and then in
// one transaction every line is taken from its batches earliest expiry
// first and the sale, its lines, items, movements, payments and audit row are
// written. Any failure inside rolls the whole sale back.
import type { DbAdapter } from "../data/adapter";
import { DEFAULT_CAP_CASHIER, DEFAULT_CAP_PHARMACIST, parseDiscountCap, SETTING_KEYS } from "../data/settings";
import { localDate, nowIso } from "../data/time";
import { withTransaction } from "../data/transactions";
import { requireApproval, userRole, type Approval, type ApproverRole, type Role } from "./approvals";
import { writeAudit } from "./audit";
import { centsFor, changeFromRiel, checkPriceCeiling, checkQtyCeiling, overCeiling, rielCovers, toCents } from "./money";
import { lineUnit } from "./packUnits";
import type { PinUser } from "./pins";

export type PaymentMethod = "cashUSD" | "cashKHR" | "aba" | "wing";

const METHOD_KEYS: Record<string, string> = { cashUSD: "cash_usd", cashKHR: "cash_khr", aba: "aba", wing: "wing" };

/** A payment method's label; an unknown method shows itself. */
export function methodLabel(t: (key: string) => string, method: string): string {
  return Object.hasOwn(METHOD_KEYS, method) ? t(METHOD_KEYS[method]) : method;
}

export type Currency = "USD" | "KHR";

export class InsufficientStock extends Error {
  readonly productId: number;
  readonly requested: number;
  readonly available: number;
  constructor(productId: number, requested: number, available: number) {
    super(`insufficient stock for product ${productId}: requested ${requested}, sellable ${available}`);
    this.name = "InsufficientStock";
    this.productId = productId;
    this.requested = requested;
    this.available = available;
  }
}

export interface BatchAllocation {
  productId: number;
  batchId: number;
  batchNo: string;
  qty: number;
  unitPriceCents: number;
  unitCostCents: number;
  unitCostMcents: number;
}

export interface SaleLineInput {
  productId: number;
  qty: number;
  unitPriceCents: number;
  uomId?: number | null;
  batchId?: number | null;
}

export interface PaymentLeg {
  method: PaymentMethod;
  /** Dollars (cents as a fraction) for "USD", riel for "KHR". */
  amount: number;
  currency: Currency;
  reference?: string | null;
}

export interface SaleInput {
  lines: SaleLineInput[];
  discountCents?: number;
  payments?: PaymentLeg[] | null;
  method?: PaymentMethod | null;
  reference?: string | null;
  tendered?: { amount: number; currency: Currency } | null;
  khrRate: number;
  userId: number | null;
  approval?: Approval | null;
  at?: string;
}

export interface SaleLineResult {
  saleLineId: number;
  productId: number;
  uomId: number | null;
  uomLabel: string;
  /** The pack's Khmer name at the sale; null for the base unit or a pack without one. */
  uomNameKm: string | null;
  enteredQty: number;
  baseQty: number;
  unitPriceCents: number;
  totalCents: number;
  batchNos: string[];
  taken: { batchId: number; batchNo: string; qty: number }[];
}

export interface SaleResult {
  saleId: number;
  allocations: BatchAllocation[];
  lines: SaleLineResult[];
  subtotalCents: number;
  discountCents: number;
  totalCents: number;
  costCents: number;
  changeCents: number;
  payments: { method: string; amountCents: number; changeCents: number }[];
}

interface BatchRow {
  id: number;
  product_id: number;
  batch_no: string;
  expiry: string;
  qty_remaining: number;
  unit_cost_cents: number;
  unit_cost_mcents: number | null;
  blocked_at: string | null;
}

// A batch is sold up to the day before its expiry date, by the shop's local day.
const SELLABLE = "product_id = ? AND qty_remaining > 0 AND expiry > ? AND blocked_at IS NULL";

/** Batches covering `baseQty` earliest expiry first, a chosen batch first; null when short. Reads only. */
export async function allocateBatches(
  db: DbAdapter,
  productId: number,
  baseQty: number,
  saleTime: string,
  chosenBatchId: number | null,
): Promise<BatchAllocation[] | null> {
  const day = localDate(new Date(saleTime));
  const batches = await db.all<BatchRow>(`SELECT * FROM product_batches WHERE ${SELLABLE} ORDER BY expiry, id`, [
    productId,
    day,
  ]);
  if (chosenBatchId != null) {
    const at = batches.findIndex((b) => b.id === chosenBatchId);
    if (at >= 0) {
      batches.unshift(...batches.splice(at, 1));
    } else {
      const b = await db.get<BatchRow>("SELECT * FROM product_batches WHERE id = ?", [chosenBatchId]);
      if (!b || b.product_id !== productId) throw new Error(`batch ${chosenBatchId} is not a batch of this product`);
      if (b.blocked_at !== null) throw new Error(`batch ${b.batch_no} is blocked (off sale)`);
      if (b.expiry <= day) throw new Error(`batch ${b.batch_no} has expired`);
      throw new Error(
        `batch ${b.batch_no} has none left: an earlier line of this sale may already use it up. Pick another batch on one of the lines`,
      );
    }
  }
  const out: BatchAllocation[] = [];
  let needed = baseQty;
  for (const b of batches) {
    if (needed <= 0) break;
    const qty = Math.min(b.qty_remaining, needed);
    out.push({
      productId,
      batchId: b.id,
      batchNo: b.batch_no,
      qty,
      unitPriceCents: 0,
      unitCostCents: b.unit_cost_cents,
      unitCostMcents: b.unit_cost_mcents ?? b.unit_cost_cents * 1000,
    });
    needed -= qty;
  }
  return needed > 0 ? null : out;
}

export interface DiscountCaps {
  cashier: number;
  pharmacist: number;
  owner: number;
}

export async function discountCaps(db: DbAdapter): Promise<DiscountCaps> {
  const rows = await db.all<{ key: string; value: string }>(
    "SELECT key, value FROM settings WHERE key IN ('discount_cap_cashier_pct','discount_cap_pharmacist_pct')",
  );
  const value = (key: string) => rows.find((r) => r.key === key)?.value;
  return {
    cashier: parseDiscountCap(value(SETTING_KEYS.capCashier), DEFAULT_CAP_CASHIER),
    pharmacist: parseDiscountCap(value(SETTING_KEYS.capPharmacist), DEFAULT_CAP_PHARMACIST),
    owner: 100,
  };
}

/** The lowest role that may approve the discount, or null when the seller's own cap covers it. */
export function approverForDiscount(
  discount: number,
  subtotal: number,
  role: Role,
  caps: DiscountCaps,
): ApproverRole | null {
  const covers = (cap: number) => discount * 100 <= cap * subtotal;
  if (covers(caps[role])) return null;
  if (covers(caps.pharmacist)) return "pharmacist";
  return "owner";
}

/** Largest-remainder split of `amount` over whole weights; no share exceeds its weight. */
export function apportion(amount: number, weights: readonly number[]): number[] {
  const sum = weights.reduce((s, w) => s + w, 0);
  if (amount <= 0 || sum <= 0) return weights.map(() => 0);
  // Products and remainders in whole numbers, exactly.
  const a = BigInt(Math.min(amount, sum));
  const s = BigInt(sum);
  const shares = weights.map((w) => Number((a * BigInt(w)) / s));
  let left = Number(a) - shares.reduce((t, x) => t + x, 0);
  const order = weights
    .map((w, i) => ({ i, rem: (a * BigInt(w)) % s }))
    .sort((x, y) => (x.rem === y.rem ? x.i - y.i : x.rem > y.rem ? -1 : 1));
  for (const { i } of order) {
    if (left <= 0) break;
    if (shares[i] < weights[i]) {
      shares[i] += 1;
      left -= 1;
    }
  }
  return shares;
}

const TRANSFER_NAME: Partial<Record<string, string>> = { aba: "ABA", wing: "Wing" };
const isCash = (method: string) => method === "cashUSD" || method === "cashKHR";
const isWhole = (n: unknown, min: number) => typeof n === "number" && Number.isInteger(n) && n >= min;

/** Whether a stored price can be charged: a whole, non-negative number of cents. The register refuses any other at the tap. */
export const isChargeable = (priceCents: unknown): priceCents is number => isWhole(priceCents, 0);

// A scanned barcode read as cash would otherwise be stored with change to match.
const TOO_MUCH = "the amount tendered is beyond any real amount of cash";

interface StoredLeg {
  method: string;
  amountCents: number;
  tenderedAmount: number | null;
  tenderedCurrency: string | null;
  changeCents: number;
  reference: string | null;
}

function storedReference(method: string, reference: string | null | undefined): string | null {
  const r = (reference ?? "").trim();
  return TRANSFER_NAME[method] && r !== "" ? r : null;
}

/** Split payment: each leg's share of the total after change, and the change. */
function splitLegs(legs: readonly PaymentLeg[], total: number, rate: number): StoredLeg[] {
  const cents: number[] = [];
  for (const leg of legs) {
    if (!(leg.amount > 0)) throw new Error("payment amounts must be positive");
    // A leg in the other currency would put the wrong money in the drawer's expected cash.
    if (leg.method === "cashKHR") {
      if (leg.currency !== "KHR") throw new Error("cashKHR is a riel method");
    } else if (leg.currency !== "USD") {
      throw new Error(`${leg.method} is a USD method`);
    }
    if (leg.currency === "KHR" && leg.amount < 100) throw new Error("a riel payment is at least one 100-riel note");
    if (overCeiling(leg.amount, leg.currency)) throw new Error(TOO_MUCH);
    cents.push(centsFor(leg.amount, leg.currency, rate));
  }
  const paid = cents.reduce((s, c) => s + c, 0);
  if (legs.some((l) => l.method === "cashKHR")) {
    const riel = legs.reduce((s, l) => s + (l.currency === "KHR" ? l.amount : 0), 0);
    const dollars = legs.reduce((s, l, i) => s + (l.currency === "KHR" ? 0 : cents[i]), 0);
    if (!rielCovers(riel, total - dollars, rate)) throw new Error("payments fall short of the total");
  } else if (paid < total) {
    throw new Error("payments fall short of the total");
  }
  if (paid < total) {
    // Only the rounding of riel to whole notes gets here: the riel leg takes the rest.
    let last = -1;
    legs.forEach((l, i) => l.method === "cashKHR" && (last = i));
    cents[last] += total - paid;
  }
  const change = Math.max(0, paid - total);
  let from = -1;
  if (change > 0) {
    legs.forEach((l, i) => isCash(l.method) && (from = i));
    if (from < 0) throw new Error("overpayment needs a cash leg to give change from");
    if (cents[from] <= change) throw new Error("the cash leg is smaller than the change owed");
  }
  return legs.map((leg, i) => ({
    method: leg.method,
    amountCents: i === from ? cents[i] - change : cents[i],
    tenderedAmount: leg.amount,
    tenderedCurrency: leg.currency,
    changeCents: i === from ? change : 0,
    reference: storedReference(leg.method, leg.reference),
  }));
}

/** Single method: one row paying the whole total, change from a cash tender. */
function singleLeg(input: SaleInput, method: PaymentMethod, total: number): StoredLeg {
  const tendered = input.tendered ?? null;
  const rate = input.khrRate;
  let change = 0;
  if (tendered) {
    if (!isCash(method)) throw new Error(`${method} payments take no tender`);
    if (method === "cashKHR" && tendered.currency !== "KHR") throw new Error("cashKHR is a riel method");
    if (method === "cashUSD" && tendered.currency !== "USD") throw new Error("cashUSD is a USD method");
    if (overCeiling(tendered.amount, tendered.currency)) throw new Error(TOO_MUCH);
    if (tendered.currency === "KHR") {
      if (!rielCovers(tendered.amount, total, rate)) throw new Error("tendered amount is less than the total");
      change = changeFromRiel(tendered.amount, total, rate);
    } else {
      const cents = toCents(tendered.amount);
      if (!(cents >= total)) throw new Error("tendered amount is less than the total");
      change = cents - total;
    }
  }
  return {
    method,
    amountCents: total,
    tenderedAmount: tendered ? tendered.amount : null,
    tenderedCurrency: tendered ? tendered.currency : null,
    changeCents: change,
    reference: storedReference(method, input.reference),
  };
}

export async function recordSale(db: DbAdapter, input: SaleInput): Promise<SaleResult> {
  const { lines } = input;
  if (!lines || lines.length === 0) throw new Error("sale has no lines");
  const split = input.payments && input.payments.length > 0 ? input.payments : null;
  if (!split && !input.method) throw new Error("sale needs a payment method");
  for (const line of lines) {
    if (!isChargeable(line.unitPriceCents)) throw new Error("line price must be a whole, non-negative number of cents");
    checkPriceCeiling("line price", line.unitPriceCents);
  }
  const at = input.at ?? nowIso();
  const subtotal = lines.reduce((s, l) => s + l.qty * l.unitPriceCents, 0);
  const discount = input.discountCents ?? 0;
  if (!isWhole(discount, 0)) throw new Error("discount must be a whole, non-negative number of cents");
  if (discount > subtotal) throw new Error("discount cannot be more than the subtotal");

  // Without a known seller the cap and the transfer-reference rule would have nobody to apply to.
  const role = await userRole(db, input.userId);
  if (role === null) throw new Error("sale needs a known seller");
  const sellerId = input.userId as number;

  const legs: readonly { method: string; reference?: string | null }[] = split ?? [
    { method: input.method!, reference: input.reference },
  ];
  for (const leg of legs) {
    const ref = (leg.reference ?? "").trim();
    if (ref.length > 40) throw new Error("transfer reference is too long");
    const name = TRANSFER_NAME[leg.method];
    if (name && role !== "owner" && ref.length < 4) {
      throw new Error(`${name} payments need the transfer reference (at least its last 4 characters)`);
    }
  }

  let approver: PinUser | null = null;
  if (discount > 0) {
    const needed = approverForDiscount(discount, subtotal, role, await discountCaps(db));
    if (needed) approver = await requireApproval(db, input.approval, needed, ["discount_over_cap"], sellerId);
  }

  return withTransaction(db, async () => {
    const allocations: BatchAllocation[] = [];
    const worked = [];
    for (const line of lines) {
      if (!isWhole(line.qty, 1)) throw new Error("sale qty must be a positive integer");
      const { factor, label, nameKm } = await lineUnit(db, line.uomId, line.productId, "sellable");
      const baseQty = line.qty * factor;
      checkQtyCeiling("sale qty", baseQty);
      const taken = await allocateBatches(db, line.productId, baseQty, at, line.batchId ?? null);
      if (!taken) {
        const row = await db.get<{ s: number }>(
          `SELECT COALESCE(SUM(qty_remaining),0) AS s FROM product_batches WHERE ${SELLABLE}`,
          [line.productId, localDate(new Date(at))],
        );
        throw new InsufficientStock(line.productId, baseQty, row?.s ?? 0);
      }
      // Lowered now, so later lines of this sale see what this one left.
      for (const a of taken) {
        await db.run("UPDATE product_batches SET qty_remaining = qty_remaining - ? WHERE id = ?", [a.qty, a.batchId]);
      }
      const basePrice = Math.round(line.unitPriceCents / factor);
      for (const a of taken) a.unitPriceCents = basePrice;
      allocations.push(...taken);
      worked.push({ line, factor, label, nameKm, baseQty, basePrice, taken, gross: line.qty * line.unitPriceCents });
    }

    const total = subtotal - discount;
    const shares = apportion(
      discount,
      worked.map((w) => w.gross),
    );
    const costMcents = allocations.reduce((s, a) => s + a.qty * a.unitCostMcents, 0);
    const costCents = Math.round(costMcents / 1000);

    const stored = split ? splitLegs(split, total, input.khrRate) : [singleLeg(input, input.method!, total)];

    await db.run(
      `INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, user_id, approved_by)
       VALUES(?,?,?,?,?,?,?,?,?)`,
      [at, "SALE", subtotal, discount, total, costCents, input.khrRate, sellerId, approver?.id ?? null],
    );
    const saleId = await db.lastId();

    const lineResults: SaleLineResult[] = [];
    for (const [i, w] of worked.entries()) {
      await db.run(
        `INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents, net_cents)
         VALUES(?,?,?,?,?,?,?,?)`,
        [saleId, w.line.productId, w.line.uomId ?? null, w.label, w.line.qty, w.baseQty, w.line.unitPriceCents, w.gross - shares[i]],
      );
      const saleLineId = await db.lastId();
      for (const a of w.taken) {
        await db.run(
          `INSERT INTO sale_items(sale_id, sale_line_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents,
             unit_cost_mcents) VALUES(?,?,?,?,?,?,?,?)`,
          [saleId, saleLineId, a.productId, a.batchId, a.qty, a.unitPriceCents, a.unitCostCents, a.unitCostMcents],
        );
        await db.run(
          "INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id) VALUES(?,?,?,?,?,?,?,?)",
          [at, "SALE", a.productId, a.batchId, -a.qty, "sales", saleId, sellerId],
        );
      }
      lineResults.push({
        saleLineId,
        productId: w.line.productId,
        uomId: w.line.uomId ?? null,
        uomLabel: w.label,
        uomNameKm: w.nameKm,
        enteredQty: w.line.qty,
        baseQty: w.baseQty,
        unitPriceCents: w.line.unitPriceCents,
        totalCents: w.gross,
        batchNos: w.taken.map((a) => a.batchNo),
        taken: w.taken.map((a) => ({ batchId: a.batchId, batchNo: a.batchNo, qty: a.qty })),
      });
    }

    for (const leg of stored) {
      await db.run(
        `INSERT INTO sale_payments(sale_id, method, amount_cents, tendered_amount, tendered_currency, change_cents, reference)
         VALUES(?,?,?,?,?,?,?)`,
        [saleId, leg.method, leg.amountCents, leg.tenderedAmount, leg.tenderedCurrency, leg.changeCents, leg.reference],
      );
    }

    let detail = `${lines.length} lines, ${allocations.length} allocations, total ${total} cents, ${stored
      .map((l) => l.method)
      .join("+")}`;
    if (discount > 0) {
      const percent = (Math.round((discount * 1000) / subtotal) / 10).toFixed(1);
      detail += `, discount ${discount} cents (${percent}%)`;
    }
    if (approver) detail += `, approved by ${approver.name} (#${approver.id})`;
    await writeAudit(db, sellerId, "SALE", "sales", saleId, detail, at);

    return {
      saleId,
      allocations,
      lines: lineResults,
      subtotalCents: subtotal,
      discountCents: discount,
      totalCents: total,
      costCents,
      changeCents: stored.reduce((s, l) => s + l.changeCents, 0),
      payments: stored.map((l) => ({ method: l.method, amountCents: l.amountCents, changeCents: l.changeCents })),
    };
  });
}
