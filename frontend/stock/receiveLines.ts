// The lines of a delivery as typed, and how they become the lines the ledger
// posts. The ledger accepts a past expiry, so the expired check lives here.
import type { DeliveryLine } from "../ledger/deliveries";
import { centsBeyond, centsFor, qtyBeyond } from "../ledger/money";
import { NO_EXPIRY } from "../ledger/packUnits";
import { parseAmount, parseWholeNumber } from "../ledger/amount";

export type LineCurrency = "usd" | "khr";

export interface ReceiveLine {
  /** Row identity for the screen only; never posted. */
  key: number;
  productId: number | "";
  /** "" is the product's base unit. */
  uomId: number | "";
  batchNo: string;
  expiry: string;
  /** "No expiry" is ticked. */
  na: boolean;
  qty: string;
  /** The whole line's cost, in `cur`. */
  cost: string;
  cur: LineCurrency;
}

let lastKey = 0;
export function freshLine(): ReceiveLine {
  return { key: ++lastKey, productId: "", uomId: "", batchNo: "", expiry: "", na: false, qty: "", cost: "", cur: "usd" };
}

/** A line counts once anything but the tick or the currency is filled in. */
export function lineIsUsed(l: ReceiveLine): boolean {
  return l.productId !== "" || l.qty.trim() !== "" || l.cost.trim() !== "" || l.batchNo.trim() !== "" || l.expiry !== "";
}

/** The line's cost in whole cents; NaN when it does not read. */
function lineCents(l: ReceiveLine, rate: number): number {
  const amount = parseAmount(l.cost, l.cur);
  return centsFor(amount, l.cur, rate);
}

/**
 * Whether the line's quantity (in base units, `factor` to its pack) or its
 * cost is past anything a delivery holds: a scan that landed there as typing.
 */
export function lineTooBig(l: ReceiveLine, factor: number, rate: number): { qty: boolean; cost: boolean } {
  return { qty: qtyBeyond(parseWholeNumber(l.qty) * factor), cost: centsBeyond(lineCents(l, rate)) };
}

/** The dictionary key of the line's first fault, or null. `today` is the local date, year-month-day. */
export function lineFault(l: ReceiveLine, today: string, factor: number, rate: number): string | null {
  if (l.productId === "") return "recv_bad_item";
  if (!(parseWholeNumber(l.qty) > 0)) return "recv_bad_qty";
  if (!l.na && l.expiry === "") return "recv_bad_expiry";
  if (!l.na && l.expiry <= today) return "recv_expired";
  if (Number.isNaN(parseAmount(l.cost, l.cur))) return "recv_bad_cost";
  const big = lineTooBig(l, factor, rate);
  return big.qty || big.cost ? "amount_too_big" : null;
}

export const lotNumber = (seq: number): string => `LOT-${String(seq).padStart(4, "0")}`;

export type CheckedDelivery =
  | { ok: true; lines: DeliveryLine[] }
  | { ok: false; empty: true }
  | { ok: false; empty: false; bad: Set<number>; firstFault: string };

/**
 * Checks every used line in order and builds the posted lines. `bad` holds
 * the positions (in `lines`) of faulty lines; blank batch numbers get LOT
 * numbers from `nextSeq` on, in line order. `factorOf` gives a line's base
 * units per entered unit.
 */
export function checkDelivery(
  lines: readonly ReceiveLine[],
  today: string,
  nextSeq: number,
  rate: number,
  factorOf: (l: ReceiveLine) => number = () => 1,
): CheckedDelivery {
  const used = lines.map((l, at) => ({ l, at })).filter(({ l }) => lineIsUsed(l));
  if (used.length === 0) return { ok: false, empty: true };
  const bad = new Set<number>();
  let firstFault: string | null = null;
  let seq = nextSeq;
  const posted: DeliveryLine[] = [];
  for (const { l, at } of used) {
    const fault = lineFault(l, today, factorOf(l), rate);
    if (fault !== null) {
      bad.add(at);
      firstFault ??= fault;
      continue;
    }
    const batch = l.batchNo.trim();
    posted.push({
      productId: l.productId as number,
      batchNo: batch !== "" ? batch : lotNumber(seq++),
      expiry: l.na ? NO_EXPIRY : l.expiry,
      qty: parseWholeNumber(l.qty),
      lineTotalCents: lineCents(l, rate),
      uomId: l.uomId === "" ? null : l.uomId,
    });
  }
  if (firstFault !== null) return { ok: false, empty: false, bad, firstFault };
  return { ok: true, lines: posted };
}
