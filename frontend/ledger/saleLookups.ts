// The sales the returns dialog and the restart notice look up: the latest
// ones, and what of a sale's lines can still come back.
import type { DbAdapter, SqlParam } from "../data/adapter";
import { isSpanKey } from "./drawer";
import { fromLocalDay } from "./reports";

export interface RecentSaleRow {
  id: number;
  at: string;
  total_cents: number;
  item_count: number;
}

export interface ReturnableLineRow {
  sale_line_id: number;
  product_id: number;
  /** Null when the line's product is no longer on file (an older or edited file). */
  name: string | null;
  uom_label: string;
  /** The pack's Khmer name, while the pack the line names still bears the name it was sold under. */
  uom_name_km: string | null;
  entered_qty: number;
  unit_price_cents: number;
  returned: number;
}

/**
 * The latest sales (never returns). `since` longer than a date is a drawer
 * key and compared as a time; a date is compared with the sale's local day.
 */
export function recentSales(
  db: DbAdapter,
  n = 20,
  since?: string | null,
  id?: number | null,
): Promise<RecentSaleRow[]> {
  let sinceSql = "";
  const params: SqlParam[] = [];
  if (since !== undefined && since !== null) {
    if (isSpanKey(since)) {
      sinceSql = " AND s.at >= ?";
      params.push(since);
    } else {
      const from = fromLocalDay("s.at", since);
      sinceSql = ` AND ${from.sql}`;
      params.push(...from.params);
    }
  }
  const wanted = id ?? null;
  params.push(wanted, wanted, n);
  return db.all<RecentSaleRow>(
    `SELECT s.id AS id, s.at AS at, s.total_cents AS total_cents,
            COALESCE((SELECT SUM(sl.entered_qty) FROM sale_lines sl WHERE sl.sale_id = s.id),0) AS item_count
       FROM sales s
      WHERE s.kind = 'SALE'${sinceSql} AND (? IS NULL OR s.id = ?)
      ORDER BY s.at DESC LIMIT ?`,
    params,
  );
}

/**
 * A sale's lines with what of each came back. A pack renamed since the sale
 * may now be another pack, so its Khmer name is taken only while its English
 * name is still the one the line stored.
 */
export function saleReturnableLines(db: DbAdapter, saleId: number): Promise<ReturnableLineRow[]> {
  return db.all<ReturnableLineRow>(
    `SELECT sl.id AS sale_line_id, sl.product_id AS product_id, p.name AS name, sl.uom_label AS uom_label,
            u.name_km AS uom_name_km, sl.entered_qty AS entered_qty, sl.unit_price_cents AS unit_price_cents,
            COALESCE((SELECT SUM(r.entered_qty) FROM sale_lines r JOIN sales rs ON rs.id = r.sale_id
                       WHERE r.original_line_id = sl.id AND rs.kind = 'RETURN'),0) AS returned
       FROM sale_lines sl LEFT JOIN products p ON p.id = sl.product_id
       LEFT JOIN product_uoms u ON u.id = sl.uom_id AND u.name_en = sl.uom_label
      WHERE sl.sale_id = ? ORDER BY sl.id`,
    [saleId],
  );
}
