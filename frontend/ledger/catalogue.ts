// The catalogue as the screens read it: active products (with or without
// their pictures), categories and suppliers. Each query takes the adapter,
// reads afresh and never writes.
import type { DbAdapter } from "../data/adapter";

export interface ProductRow {
  id: number;
  name: string;
  generic: string | null;
  brand: string | null;
  form: string | null;
  strength: string | null;
  unit: string;
  barcode: string | null;
  category_id: number | null;
  price_cents: number;
  reorder_point: number;
  active: number;
  created_at: string;
  image: string | null;
}

/** A product's own fields without its picture, which is read on its own where it is shown. */
export type ProductFields = Omit<ProductRow, "image">;

export interface CategoryRow {
  id: number;
  code: string;
  name_en: string;
  name_km: string;
}

export interface SupplierRow {
  id: number;
  name: string;
  phone: string | null;
  active: number;
  contact_name: string | null;
  email: string | null;
  address: string | null;
  note: string | null;
}

export interface SupplierDetailRow extends SupplierRow {
  delivery_count: number;
  total_cents: number;
  last_delivery: string | null;
}

/** A product row without its picture, which can be tens of kilobytes; `has_image` is 1 when it has one. */
export type ProductListRow = ProductFields & { has_image: number };

const PRODUCT_COLUMNS_NO_IMAGE =
  "id, name, generic, brand, form, strength, unit, barcode, category_id, price_cents, reorder_point, active, created_at";

/**
 * 1 when the product row under `alias` has a picture, without reading it: typeof() looks at the row's header
 * only, where "image IS NOT NULL" reads the whole picture from its overflow pages (on 10,000 products more than
 * the page cache holds, so every list read them all from the file again). Not in an aggregate query: there the
 * column is copied whole whatever reads it.
 */
export const hasImageSql = (alias = "") => `typeof(${alias ? `${alias}.` : ""}image) <> 'null'`;

/** The active products by name, without their pictures (tens of megabytes on a big catalogue): lists take each through the picture store. */
export function listProductsNoPictures(db: DbAdapter): Promise<ProductListRow[]> {
  return db.all<ProductListRow>(
    `SELECT ${PRODUCT_COLUMNS_NO_IMAGE}, ${hasImageSql()} AS has_image FROM products WHERE active = 1 ORDER BY name`,
  );
}

/** The stored picture of one product (its raw text), null without one. */
export async function storedPicture(db: DbAdapter, id: number): Promise<string | null> {
  return (await productPictures(db, [id]))[0]?.image ?? null;
}

/** The stored pictures of the given products; callers keep the list short (a few hundred ids). */
export function productPictures(db: DbAdapter, ids: readonly number[]): Promise<{ id: number; image: string | null }[]> {
  if (ids.length === 0) return Promise.resolve([]);
  return db.all(`SELECT id, image FROM products WHERE id IN (${ids.map(() => "?").join(",")})`, ids);
}

export function listCategories(db: DbAdapter): Promise<CategoryRow[]> {
  return db.all<CategoryRow>("SELECT id, code, name_en, name_km FROM categories ORDER BY name_en");
}

export function catLabel(lang: string, category: { name_en: string; name_km?: string | null }): string {
  return lang === "km" && typeof category.name_km === "string" && category.name_km !== "" ? category.name_km : category.name_en;
}

export function suppliers(db: DbAdapter): Promise<{ id: number; name: string }[]> {
  return db.all("SELECT id, name FROM suppliers WHERE active = 1 ORDER BY id");
}

export function suppliersDetailed(db: DbAdapter): Promise<SupplierDetailRow[]> {
  return db.all<SupplierDetailRow>(
    `SELECT s.*, COUNT(pu.id) AS delivery_count, COALESCE(SUM(pu.total_cents),0) AS total_cents,
            MAX(pu.received_at) AS last_delivery
       FROM suppliers s LEFT JOIN purchases pu ON pu.supplier_id = s.id
      GROUP BY s.id ORDER BY s.active DESC, s.name`,
  );
}
