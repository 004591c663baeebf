// Sales rows for the return and cash suites, written straight with SQL as
// the sale operation stores them, so a suite sets up exactly what it tests.
import type { DbAdapter } from "../data/adapter";

export interface SaleRowLine {
  productId: number;
  enteredQty: number;
  /** Base units per entered unit. */
  factor?: number;
  unitPriceCents: number;
  netCents?: number | null;
  /** Batches taken, in the order the sale took them. */
  items: { batchId: number; qty: number }[];
}

export interface SaleRowLeg {
  method: "cashUSD" | "cashKHR" | "aba" | "wing";
  amountCents: number;
  tenderedAmount?: number | null;
  tenderedCurrency?: string | null;
  changeCents?: number;
  reference?: string | null;
}

/** A SALE as the sale operation stores it; answers the sale id and its line ids. */
export async function insertSale(
  db: DbAdapter,
  sale: { at: string; userId: number | null; khrRate?: number; lines: SaleRowLine[]; legs: SaleRowLeg[]; discountCents?: number },
): Promise<{ saleId: number; lineIds: number[] }> {
  const subtotal = sale.lines.reduce((s, l) => s + l.enteredQty * l.unitPriceCents, 0);
  const discount = sale.discountCents ?? 0;
  await db.run(
    "INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, user_id) VALUES(?,?,?,?,?,?,?,?)",
    [sale.at, "SALE", subtotal, discount, subtotal - discount, 0, sale.khrRate ?? 4100, sale.userId],
  );
  const saleId = await db.lastId();
  const lineIds: number[] = [];
  for (const l of sale.lines) {
    const factor = l.factor ?? 1;
    await db.run(
      "INSERT INTO sale_lines(sale_id, product_id, uom_label, entered_qty, base_qty, unit_price_cents, net_cents) VALUES(?,?,?,?,?,?,?)",
      [
        saleId,
        l.productId,
        factor === 1 ? "tablet" : "box",
        l.enteredQty,
        l.enteredQty * factor,
        l.unitPriceCents,
        l.netCents === undefined ? l.enteredQty * l.unitPriceCents : l.netCents,
      ],
    );
    const lineId = await db.lastId();
    lineIds.push(lineId);
    for (const it of l.items) {
      await db.run(
        "INSERT INTO sale_items(sale_id, sale_line_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents, unit_cost_mcents) VALUES(?,?,?,?,?,?,?,?)",
        [saleId, lineId, l.productId, it.batchId, it.qty, Math.round(l.unitPriceCents / factor), 10, 10000],
      );
      await db.run("UPDATE product_batches SET qty_remaining = qty_remaining - ? WHERE id = ?", [it.qty, it.batchId]);
    }
  }
  for (const leg of sale.legs) {
    await db.run(
      "INSERT INTO sale_payments(sale_id, method, amount_cents, tendered_amount, tendered_currency, change_cents, reference) VALUES(?,?,?,?,?,?,?)",
      [
        saleId,
        leg.method,
        leg.amountCents,
        leg.tenderedAmount ?? null,
        leg.tenderedCurrency ?? null,
        leg.changeCents ?? 0,
        leg.reference ?? null,
      ],
    );
  }
  return { saleId, lineIds };
}
