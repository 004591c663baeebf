// A big catalogue on top of the seeded demo, for the tests of long lists: n
// generated products written by set-based SQL in one transaction (a few
// seconds for thousands through quenby-host), each with a delivered batch and
// its purchase line and RECEIVE movement, as a delivery writes them, so the
// stock agrees with its movements. Their names spread over the alphabet among
// the demo's; the last generated one is also the alphabetically last product.
import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";

/**
 * The alphabetically last product of a big shop, and the one with the highest
 * id: three batches of 2 against a reorder point of 40, so the alerts list it.
 */
export const BIG_SHOP_LAST = "Zzyzx balm 10 g";

/** Every this many products carry several batches (three), every other one batch. */
export const BIG_SHOP_MULTI_BATCH_EVERY = 25;

const STEMS = [
  "Acetyl", "Bromex", "Calcivit", "Dermal", "Erythro", "Ferrous", "Gastrin", "Hydrocort", "Iso", "Jointa",
  "Keto", "Levo", "Magnesia", "Nystat", "Oflox", "Pyrid", "Quinor", "Ranit", "Salbut", "Terbin",
  "Uro", "Valer", "Warfa", "Xylo", "Yellowroot",
];
const FORMS = ["Tablet", "Capsule", "Syrup", "Cream", "Sachet", "Drops"];
const UNITS = ["strip of 10", "strip of 10", "bottle 60 ml", "tube 15 g", "sachet", "bottle 10 ml"];
const DELIVERY_LINES = 200;

/** An EAN-13 of the 12 digits SQL text `twelve`, its check digit worked out in SQL. */
function ean13(twelve: string): string {
  const terms = Array.from({ length: 12 }, (_, k) => `substr(${twelve}, ${k + 1}, 1) * ${k % 2 === 0 ? 1 : 3}`);
  return `${twelve} || ((10 - (${terms.join(" + ")}) % 10) % 10)`;
}

/**
 * Adds n generated products to a seeded database (after `seedDemo`): names
 * from a list of stems with a five-digit number, every category in turn,
 * EAN-13 barcodes, a pack on every fourth, a picture from `pictures` (data
 * URLs) on every seventh when given, one batch each and three on every
 * `BIG_SHOP_MULTI_BATCH_EVERY`th and on the last, in deliveries of 200 lines a month ago.
 */
export async function seedBigShop(db: DbAdapter, n: number, pictures: readonly string[] = []): Promise<void> {
  if (!Number.isInteger(n) || n < 1) throw new Error(`a big shop needs a whole number of products, not ${n}`);
  const max = async (table: string) => Number((await db.get<{ m: number | null }>(`SELECT MAX(id) AS m FROM ${table}`))?.m ?? 0);
  await withTransaction(db, async () => {
    const p0 = await max("products");
    const b0 = await max("product_batches");
    const pu0 = await max("purchases");
    const owner = Number((await db.get<{ id: number }>("SELECT MIN(id) AS id FROM users WHERE role = 'owner'"))?.id ?? 1);
    const at = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-30 days')";
    const count = `WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${n})`;

    await db.run(
      `${count}, cats(k, id) AS (SELECT row_number() OVER (ORDER BY id) - 1, id FROM categories)
       INSERT INTO products(id, name, generic, brand, form, strength, unit, barcode, category_id, price_cents,
                            reorder_point, active, created_at, image)
       SELECT ?1 + i,
              CASE WHEN i = ${n} THEN ?2
                   ELSE json_extract(?3, '$[' || (i % ${STEMS.length}) || ']') || ' ' || printf('%05d', i) || ' '
                        || (5 * (1 + i % 40)) || ' mg' END,
              'Generic ' || (i % 500), 'Brand ' || (i % 90),
              json_extract(?4, '$[' || (i % ${FORMS.length}) || ']'), (5 * (1 + i % 40)) || ' mg',
              json_extract(?5, '$[' || (i % ${UNITS.length}) || ']'),
              ${ean13("'899' || printf('%09d', i)")},
              (SELECT id FROM cats WHERE k = i % (SELECT COUNT(*) FROM cats)),
              50 + (i * 37) % 1950, CASE WHEN i = ${n} THEN 40 ELSE 5 + i % 30 END, 1, ${at},
              CASE WHEN ?7 > 0 AND i % 7 = 0 THEN json_extract(?6, '$[' || ((i / 7) % ?7) || ']') END
       FROM c ORDER BY i`,
      [p0, BIG_SHOP_LAST, JSON.stringify(STEMS), JSON.stringify(FORMS), JSON.stringify(UNITS), JSON.stringify(pictures), pictures.length],
    );
    await db.run(
      `INSERT INTO product_uoms(product_id, name_en, name_km, factor, price_cents, barcode, sellable, purchasable, active, position)
       SELECT id, 'Box of 10', 'ប្រអប់ ១០', 10, price_cents * 10 * 95 / 100, NULL, 1, 1, 1, 0
       FROM products WHERE id > ?1 AND (id - ?1) % 4 = 0 ORDER BY id`,
      [p0],
    );
    const suppliers = Number((await db.get<{ c: number }>("SELECT COUNT(*) AS c FROM suppliers"))?.c ?? 0);
    if (suppliers < 1) throw new Error("a big shop goes on a seeded database: it has no supplier");
    await db.run(
      `WITH RECURSIVE g(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM g WHERE g < ${Math.ceil(n / DELIVERY_LINES)}),
       s(k, id) AS (SELECT row_number() OVER (ORDER BY id) - 1, id FROM suppliers)
       INSERT INTO purchases(id, supplier_id, invoice_no, received_at, total_cents, user_id)
       SELECT ?1 + g, s.id, 'BIG-' || printf('%04d', g), ${at}, 0, ?2
       FROM g JOIN s ON s.k = g % ${suppliers} ORDER BY g`,
      [pu0, owner],
    );
    await db.run(
      `WITH k(k) AS (VALUES(0), (1), (2))
       INSERT INTO product_batches(product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents,
                                   unit_cost_mcents, supplier_id, purchase_id, received_at)
       SELECT p.id, 'BL' || printf('%05d', p.id - ?1) || '-' || k.k,
              date('now', '+' || (200 + ((p.id - ?1) * 37) % 500 + k.k * 90) || ' days'),
              q.qty, q.qty, p.price_cents * 65 / 100, p.price_cents * 650, pu.supplier_id, pu.id, pu.received_at
       FROM products p
       JOIN k ON k.k = 0 OR (p.id - ?1) % ${BIG_SHOP_MULTI_BATCH_EVERY} = 0 OR p.id = ?1 + ${n}
       JOIN purchases pu ON pu.id = ?2 + 1 + (p.id - ?1 - 1) / ${DELIVERY_LINES}
       JOIN (SELECT id, CASE WHEN id = ?1 + ${n} THEN 2 WHEN id % 53 = 0 THEN 3 ELSE 20 + (id * 13) % 90 END AS qty FROM products) q
         ON q.id = p.id
       WHERE p.id > ?1 ORDER BY p.id, k.k`,
      [p0, pu0],
    );
    await db.run(
      `INSERT INTO purchase_items(purchase_id, product_id, batch_id, qty, unit_cost_cents, unit_cost_mcents, entered_qty, uom_label)
       SELECT b.purchase_id, b.product_id, b.id, b.qty_received, b.unit_cost_cents, b.unit_cost_mcents, b.qty_received, p.unit
       FROM product_batches b JOIN products p ON p.id = b.product_id WHERE b.id > ?1 ORDER BY b.id`,
      [b0],
    );
    await db.run(
      `INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id)
       SELECT received_at, 'RECEIVE', product_id, id, qty_received, 'purchases', purchase_id, ?2
       FROM product_batches WHERE id > ?1 ORDER BY id`,
      [b0, owner],
    );
    await db.run(
      `UPDATE purchases SET total_cents = (SELECT SUM(qty * unit_cost_cents) FROM purchase_items pi WHERE pi.purchase_id = purchases.id)
       WHERE id > ?1`,
      [pu0],
    );
  });
}

/**
 * What a real shop's lists hold far from their tops, put on a big shop: the products of the alphabet's
 * first two letters carry codes of the shop's own (not EAN-13: the barcode view offers them no labels)
 * and batches a year or more from their expiry, while one product in fifty further down has a batch
 * a few weeks from its expiry. The first screenful of the barcodes' list then offers no labels, and
 * the Inventory's shows no expiry a few weeks off.
 */
export async function widestFarDown(db: DbAdapter): Promise<void> {
  await withTransaction(db, async () => {
    await db.run(`UPDATE products SET barcode = 'QB' || printf('%07d', id) WHERE name < 'C'`);
    await db.run(
      `UPDATE product_batches SET expiry = date('now', '+' || (400 + id % 200) || ' days')
       WHERE product_id IN (SELECT id FROM products WHERE name < 'C')`,
    );
    await db.run(
      `UPDATE product_batches SET expiry = date('now', '+' || (20 + id % 50) || ' days')
       WHERE id IN (SELECT MIN(b.id) FROM product_batches b JOIN products p ON p.id = b.product_id
                    WHERE p.name >= 'C' AND p.id % 50 = 0 GROUP BY p.id)`,
    );
  });
}
