// Products and their pack units. `saveProduct` and `savePackUnits` write
// inside the caller's transaction; `saveProductWithStock` and `rebaseProduct`
// each take one of their own. Every stored quantity is in base units.
import type { DbAdapter, SqlParam } from "../data/adapter";
import { nowIso } from "../data/time";
import { withTransaction } from "../data/transactions";
import { optionalText, writeAudit } from "./audit";
import { barcodeText } from "./barcodes";
import { postDelivery } from "./deliveries";
import { checkPriceCeiling, checkQtyCeiling } from "./money";
import { packUnitsOf } from "./packUnits";

export interface ProductFields {
  name: string;
  generic?: string | null;
  brand?: string | null;
  form?: string | null;
  strength?: string | null;
  unit: string;
  barcode?: string | null;
  categoryId?: number | null;
  priceCents: number;
  reorderPoint?: number | null;
  image?: string | null;
}

export interface PackUnitEntry {
  id?: number | null;
  nameEn?: string;
  nameKm?: string | null;
  factor?: number;
  priceCents?: number;
  barcode?: string | null;
  sellable?: boolean;
  purchasable?: boolean;
  remove?: boolean;
}

export interface OpeningStockLine {
  /** In the pack named by `packName`, or in base units when it is null. */
  qty: number;
  lineTotalCents: number;
  packName?: string | null;
}

export interface OpeningStock {
  supplierId: number;
  batchNo: string;
  expiry: string;
  lines: OpeningStockLine[];
}

const orDash = (v: string | null) => v ?? "-";

/** Adds or edits a product inside the caller's transaction; answers its id. */
export async function saveProduct(
  db: DbAdapter,
  input: { id?: number | null; product: ProductFields; userId: number | null },
): Promise<number> {
  const p = input.product;
  if ((p.name ?? "").trim() === "" || !(p.priceCents > 0)) throw new Error("product needs a name and a positive price");
  checkPriceCeiling("product price", p.priceCents);
  const barcode = barcodeText(p.barcode);
  const id = input.id ?? null;
  if (barcode !== null) {
    if (await db.get("SELECT id FROM products WHERE barcode = ? AND id != ?", [barcode, id ?? -1])) {
      throw new Error(`barcode ${barcode} already used by another product`);
    }
    if (await db.get("SELECT id FROM product_uoms WHERE barcode = ? AND active = 1", [barcode])) {
      throw new Error(`barcode ${barcode} already used by a pack unit`);
    }
  }
  const values: SqlParam[] = [
    p.name,
    optionalText(p.generic),
    optionalText(p.brand),
    optionalText(p.form),
    optionalText(p.strength),
    p.unit,
    barcode,
    p.categoryId ?? null,
    p.priceCents,
    // The column allows no NULL; an absent reorder point is the column's default.
    p.reorderPoint ?? 0,
    p.image ?? null,
  ];

  if (id !== null) {
    const old = await db.get<{ name: string; price_cents: number; barcode: string | null; unit: string }>(
      "SELECT name, price_cents, barcode, unit FROM products WHERE id = ?",
      [id],
    );
    if (!old) throw new Error(`product ${id} not found`);
    await db.run(
      "UPDATE products SET name=?, generic=?, brand=?, form=?, strength=?, unit=?, barcode=?, category_id=?, price_cents=?, reorder_point=?, image=? WHERE id=?",
      [...values, id],
    );
    const changes: string[] = [];
    if (old.price_cents !== p.priceCents) changes.push(`price ${old.price_cents} -> ${p.priceCents} cents`);
    if ((old.barcode ?? null) !== barcode) changes.push(`barcode ${orDash(old.barcode)} -> ${orDash(barcode)}`);
    if (old.name !== p.name) changes.push(`name ${old.name} -> ${p.name}`);
    if (old.unit !== p.unit) changes.push(`unit ${old.unit} -> ${p.unit}`);
    await writeAudit(db, input.userId, "EDIT_PRODUCT", "products", id, p.name + (changes.length ? `: ${changes.join("; ")}` : ""));
    return id;
  }

  await db.run(
    "INSERT INTO products(name, generic, brand, form, strength, unit, barcode, category_id, price_cents, reorder_point, image, created_at) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
    [...values, nowIso()],
  );
  const newId = await db.lastId();
  await writeAudit(db, input.userId, "ADD_PRODUCT", "products", newId, p.name);
  return newId;
}

const sameName = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();
const nameClash = (name: string) => new Error(`two pack sizes are both called "${name}"; give each its own name`);

/**
 * Writes a product's pack list inside the caller's transaction, in the order
 * given. A removed pack that history names is only deactivated, so old sales
 * and deliveries keep its name and factor.
 */
export async function savePackUnits(
  db: DbAdapter,
  input: { productId: number; uoms: readonly PackUnitEntry[]; byUserId: number | null },
): Promise<void> {
  const { productId, uoms } = input;
  // A unit in the list is judged by its own entry, so names can be swapped in one save.
  const listedIds = new Set(uoms.filter((u) => u.id != null).map((u) => u.id as number));
  const kept = uoms.filter((u) => !u.remove);
  const changes: string[] = [];
  let position = 0;

  for (const entry of uoms) {
    if (entry.remove) {
      if (entry.id == null) continue;
      const used = await db.get<{ n: number }>(
        "SELECT (SELECT COUNT(*) FROM sale_lines WHERE uom_id = ?) + (SELECT COUNT(*) FROM purchase_items pi JOIN product_uoms pu ON pu.id = ? AND pi.uom_label = pu.name_en AND pi.product_id = pu.product_id) AS n",
        [entry.id, entry.id],
      );
      if ((used?.n ?? 0) > 0) {
        await db.run("UPDATE product_uoms SET active = 0 WHERE id = ? AND product_id = ?", [entry.id, productId]);
      } else {
        await db.run("DELETE FROM product_uoms WHERE id = ? AND product_id = ?", [entry.id, productId]);
      }
      continue;
    }

    const name = (entry.nameEn ?? "").trim();
    if (name === "") throw new Error("pack unit needs a name");
    if (kept.some((other) => other !== entry && sameName((other.nameEn ?? "").trim(), name))) throw nameClash(name);
    const holders = await db.all<{ id: number }>(
      "SELECT id FROM product_uoms WHERE product_id = ? AND active = 1 AND lower(name_en) = lower(?) AND id != ?",
      [productId, name, entry.id ?? -1],
    );
    if (holders.some((h) => !listedIds.has(h.id))) throw nameClash(name);

    const factor = entry.factor as number;
    if (!Number.isInteger(factor) || factor < 2) throw new Error("pack size must be a whole number of at least 2 base units");
    checkQtyCeiling("pack size", factor);
    const price = entry.priceCents as number;
    if (!(price > 0)) throw new Error("pack unit needs a positive price");
    checkPriceCeiling("pack price", price);

    const barcode = barcodeText(entry.barcode);
    if (barcode !== null) {
      if (await db.get("SELECT id FROM products WHERE barcode = ?", [barcode])) {
        throw new Error(`barcode ${barcode} already used by a product`);
      }
      // Units written earlier in this call are in the table already and count.
      if (await db.get("SELECT id FROM product_uoms WHERE barcode = ? AND active = 1 AND id != ?", [barcode, entry.id ?? -1])) {
        throw new Error("barcode already used by another pack unit");
      }
    }

    const nameKm = optionalText(entry.nameKm);
    const sellable = entry.sellable === false ? 0 : 1;
    const purchasable = entry.purchasable === false ? 0 : 1;
    if (entry.id != null) {
      const stored = await db.get<{ name_en: string; factor: number; price_cents: number; barcode: string | null }>(
        "SELECT name_en, factor, price_cents, barcode FROM product_uoms WHERE id = ? AND product_id = ?",
        [entry.id, productId],
      );
      // An id of another product's pack would otherwise be saved as nothing at all.
      if (!stored) throw new Error(`unit ${entry.id} does not belong to product ${productId}`);
      const was = stored.name_en;
      if (stored.price_cents !== price) changes.push(`${was} price ${stored.price_cents} -> ${price} cents`);
      if (stored.factor !== factor) changes.push(`${was} size ${stored.factor} -> ${factor}`);
      if ((stored.barcode ?? null) !== barcode) changes.push(`${was} barcode ${orDash(stored.barcode)} -> ${orDash(barcode)}`);
      await db.run(
        "UPDATE product_uoms SET name_en=?, name_km=?, factor=?, price_cents=?, barcode=?, sellable=?, purchasable=?, position=?, active=1 WHERE id=? AND product_id=?",
        [name, nameKm, factor, price, barcode, sellable, purchasable, position, entry.id, productId],
      );
    } else {
      await db.run(
        "INSERT INTO product_uoms(product_id, name_en, name_km, factor, price_cents, barcode, sellable, purchasable, active, position) VALUES(?,?,?,?,?,?,?,?,1,?)",
        [productId, name, nameKm, factor, price, barcode, sellable, purchasable, position],
      );
    }
    position++;
  }

  await writeAudit(
    db,
    input.byUserId,
    "EDIT_PRODUCT_UOMS",
    "products",
    productId,
    `${kept.length} pack units` + (changes.length ? `: ${changes.join("; ")}` : ""),
  );
}

/** Saves a product, its packs and an optional opening stock in one transaction. */
export async function saveProductWithStock(
  db: DbAdapter,
  input: {
    id?: number | null;
    product: ProductFields;
    uoms: readonly PackUnitEntry[];
    stock?: OpeningStock | null;
    userId: number | null;
  },
): Promise<{ productId: number; purchaseId: number | null }> {
  const lines = input.stock?.lines ?? [];
  for (const line of lines) {
    if (!Number.isInteger(line.qty) || line.qty <= 0) throw new Error("stock quantity must be a positive whole number");
    checkQtyCeiling("stock quantity", line.qty);
  }
  return withTransaction(db, async () => {
    const productId = await saveProduct(db, { id: input.id, product: input.product, userId: input.userId });
    if (input.uoms.length > 0) await savePackUnits(db, { productId, uoms: input.uoms, byUserId: input.userId });
    const stock = input.stock;
    if (!stock || lines.length === 0) return { productId, purchaseId: null };

    const packs = await packUnitsOf(db, productId);
    const deliveryLines = lines.map((line) => {
      let uomId: number | null = null;
      if (line.packName != null) {
        const pack = packs.find((p) => p.name_en === line.packName);
        if (!pack) throw new Error(`unit ${line.packName} was not saved`);
        uomId = pack.id;
      }
      return {
        productId,
        batchNo: stock.batchNo,
        expiry: stock.expiry,
        qty: line.qty,
        lineTotalCents: line.lineTotalCents,
        uomId,
      };
    });
    const { purchaseId } = await postDelivery(db, { supplierId: stock.supplierId, lines: deliveryLines, userId: input.userId });
    return { productId, purchaseId };
  });
}

/**
 * Makes the base unit `factor` times smaller over the product's whole
 * history: quantities grow by the factor, unit prices and costs shrink with
 * half-up integer rounding done in SQL, and the old base unit lives on as a
 * pack of that factor.
 */
export async function rebaseProduct(
  db: DbAdapter,
  input: { productId: number; newUnitLabel: string; factor: number; newPriceCents: number; byUserId: number | null },
): Promise<{ packUomId: number }> {
  const label = (input.newUnitLabel ?? "").trim();
  if (label === "") throw new Error("the new base unit needs a label");
  const f = input.factor;
  if (!Number.isInteger(f) || f < 2) throw new Error("rebase factor must be a whole number of at least 2");
  checkQtyCeiling("rebase factor", f);
  if (!(input.newPriceCents > 0)) throw new Error("the new base unit needs a positive price");
  checkPriceCeiling("the new base unit's price", input.newPriceCents);
  const { productId } = input;

  return withTransaction(db, async () => {
    const product = await db.get<{ id: number; name: string; unit: string; price_cents: number; barcode: string | null }>(
      "SELECT id, name, unit, price_cents, barcode FROM products WHERE id = ?",
      [productId],
    );
    if (!product) throw new Error(`product ${productId} not found`);
    const held = await db.get<{ n: number }>(
      "SELECT COUNT(*) AS n FROM return_holds WHERE product_id = ? AND status = 'held'",
      [productId],
    );
    if ((held?.n ?? 0) > 0) throw new Error("decide the held returns for this product before changing its base unit");
    const open = await db.get<{ n: number }>(
      "SELECT COUNT(*) AS n FROM stock_counts WHERE product_id = ? AND status = 'open'",
      [productId],
    );
    if ((open?.n ?? 0) > 0) {
      throw new Error("close or cancel the open stock count for this product before changing its base unit");
    }
    // The old unit becomes a pack; two active packs of one name would break
    // every look-up by name (opening stock, delivery lines).
    const oldUnit = (product.unit ?? "").trim();
    if (
      await db.get("SELECT id FROM product_uoms WHERE product_id = ? AND active = 1 AND lower(trim(name_en)) = lower(?)", [
        productId,
        oldUnit,
      ])
    ) {
      throw new Error(
        `a pack unit of this product is already called "${oldUnit}"; rename or remove it before changing the base unit`,
      );
    }

    // Bound as integers so that every division stays whole in the database:
    // (x + h) / f is x / f and (x + v) / m is x / m, both rounded half up.
    const h = Math.floor(f / 2);
    const m = f * 1000;
    const v = m / 2;
    const I = "CAST(? AS INTEGER)";
    await db.run(
      `UPDATE product_batches SET qty_received = qty_received * ${I}, qty_remaining = qty_remaining * ${I},
         unit_cost_mcents = (unit_cost_mcents + ${I}) / ${I}, unit_cost_cents = (unit_cost_mcents + ${I}) / ${I}
       WHERE product_id = ?`,
      [f, f, h, f, v, m, productId],
    );
    await db.run(`UPDATE stock_movements SET qty = qty * ${I} WHERE product_id = ?`, [f, productId]);
    await db.run(
      `UPDATE sale_items SET qty = qty * ${I}, unit_price_cents = (unit_price_cents + ${I}) / ${I},
         unit_cost_mcents = (unit_cost_mcents + ${I}) / ${I}, unit_cost_cents = (unit_cost_mcents + ${I}) / ${I}
       WHERE product_id = ?`,
      [f, h, f, h, f, v, m, productId],
    );
    await db.run(`UPDATE sale_lines SET base_qty = base_qty * ${I} WHERE product_id = ?`, [f, productId]);
    await db.run(
      `UPDATE purchase_items SET qty = qty * ${I},
         unit_cost_mcents = (unit_cost_mcents + ${I}) / ${I}, unit_cost_cents = (unit_cost_mcents + ${I}) / ${I}
       WHERE product_id = ?`,
      [f, h, f, v, m, productId],
    );
    await db.run(`UPDATE product_uoms SET factor = factor * ${I} WHERE product_id = ?`, [f, productId]);

    await db.run(
      "INSERT INTO product_uoms(product_id, name_en, name_km, factor, price_cents, barcode, sellable, purchasable, active, position) VALUES(?,?,?,?,?,?,1,1,1,0)",
      [productId, product.unit, null, f, product.price_cents, product.barcode],
    );
    const packUomId = await db.lastId();
    await db.run("UPDATE products SET unit = ?, price_cents = ?, barcode = NULL, reorder_point = reorder_point * ? WHERE id = ?", [
      label,
      input.newPriceCents,
      f,
      productId,
    ]);
    await writeAudit(
      db,
      input.byUserId,
      "REBASE_PRODUCT",
      "products",
      productId,
      `1 ${product.unit} = ${f} ${label}; base price ${input.newPriceCents} cents`,
    );
    return { packUomId };
  });
}

export interface ProductHead {
  id: number;
  name: string;
  unit: string;
  image: string | null;
}

/** A product's name, base unit and picture, retired products too; undefined when there is none. */
export function productHead(db: DbAdapter, productId: number): Promise<ProductHead | undefined> {
  return db.get<ProductHead>("SELECT id, name, unit, image FROM products WHERE id = ?", [productId]);
}

/** A batch's stored expiry, or null when the batch is gone. */
export async function batchExpiry(db: DbAdapter, batchId: number): Promise<string | null> {
  return (await db.get<{ expiry: string }>("SELECT expiry FROM product_batches WHERE id = ?", [batchId]))?.expiry ?? null;
}
