// Pack-unit look-ups: single reads that join the caller's transaction when
// there is one. Only active pack units are listed, by position then factor.
import type { DbAdapter } from "../data/adapter";

/** The expiry stored on a batch that does not expire; sorts after every date. */
export const NO_EXPIRY = "9999-12-31";

export const isNoExpiry = (expiry: string): boolean => expiry === NO_EXPIRY;

export interface PackUnit {
  id: number;
  product_id: number;
  name_en: string;
  name_km: string | null;
  factor: number;
  price_cents: number;
  barcode: string | null;
  sellable: number;
  purchasable: number;
  active: number;
  position: number;
}

export function packUnitsOf(db: DbAdapter, productId: number): Promise<PackUnit[]> {
  return db.all<PackUnit>("SELECT * FROM product_uoms WHERE product_id = ? AND active = 1 ORDER BY position, factor", [
    productId,
  ]);
}

/** Every product's active pack units from one query; products without packs have no entry. */
export async function packUnitsByProduct(db: DbAdapter): Promise<Map<number, PackUnit[]>> {
  const rows = await db.all<PackUnit>("SELECT * FROM product_uoms WHERE active = 1 ORDER BY product_id, position, factor");
  const byProduct = new Map<number, PackUnit[]>();
  for (const row of rows) {
    const list = byProduct.get(row.product_id);
    if (list) list.push(row);
    else byProduct.set(row.product_id, [row]);
  }
  return byProduct;
}

/** The pack unit a sale line or a delivery line names, checked for that use. */
export async function packUnitFor(
  db: DbAdapter,
  uomId: number,
  productId: number,
  use: "sellable" | "purchasable",
): Promise<PackUnit> {
  const row = await db.get<PackUnit>("SELECT * FROM product_uoms WHERE id = ?", [uomId]);
  if (!row || row.product_id !== productId || row.active !== 1) {
    throw new Error(`unit ${uomId} does not belong to product ${productId}`);
  }
  if (row[use] === 0) throw new Error(`unit ${row.name_en} is not ${use}`);
  return row;
}

/** How many base units one entered unit holds, its label and the pack's Khmer
 * name: the named pack unit (checked for that use), else the product's base
 * unit, which has no Khmer name of its own. */
export async function lineUnit(
  db: DbAdapter,
  uomId: number | null | undefined,
  productId: number,
  use: "sellable" | "purchasable",
): Promise<{ factor: number; label: string; nameKm: string | null }> {
  if (uomId === undefined || uomId === null) return { factor: 1, label: await baseUnitLabel(db, productId), nameKm: null };
  const unit = await packUnitFor(db, uomId, productId, use);
  return { factor: unit.factor, label: unit.name_en, nameKm: unit.name_km };
}

/**
 * The largest factor each pack label was used with, deliveries' rows first and
 * then sales': the labels as stored, the factors as decimals.
 */
export async function pastPackFactors(db: DbAdapter, productId: number): Promise<{ label: string | null; factor: number }[]> {
  const delivered = await db.all<{ label: string | null; factor: number }>(
    "SELECT uom_label AS label, MAX(qty * 1.0 / entered_qty) AS factor FROM purchase_items WHERE product_id = ? AND entered_qty > 0 AND qty != entered_qty GROUP BY uom_label",
    [productId],
  );
  const sold = await db.all<{ label: string | null; factor: number }>(
    "SELECT uom_label AS label, MAX(base_qty * 1.0 / entered_qty) AS factor FROM sale_lines WHERE product_id = ? AND entered_qty > 0 AND base_qty != entered_qty GROUP BY uom_label",
    [productId],
  );
  return [...delivered, ...sold];
}

/**
 * Whether another product (retired ones too) or another active pack unit has
 * this barcode; the product's own barcode and the pack's own are left out.
 * Null ids are of a product or pack not saved yet.
 */
export async function packBarcodeTaken(
  db: DbAdapter,
  barcode: string,
  productId: number | null,
  uomId: number | null,
): Promise<boolean> {
  if (await db.get("SELECT id FROM products WHERE barcode = ? AND id != ?", [barcode, productId ?? -1])) return true;
  return (await db.get("SELECT id FROM product_uoms WHERE barcode = ? AND active = 1 AND id != ?", [barcode, uomId ?? -1])) !== undefined;
}

/** The product's base unit text, or "" when the product is missing. */
export async function baseUnitLabel(db: DbAdapter, productId: number): Promise<string> {
  const row = await db.get<{ unit: string | null }>("SELECT unit FROM products WHERE id = ?", [productId]);
  return row?.unit ?? "";
}
