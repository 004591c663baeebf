// The benchmark database: a busy small pharmacy over one or five years,
// written through the real backend (encrypted) in large transactions of
// set-based SQL that produce the same rows the ledger operations write:
// deliveries with batches, purchase lines and RECEIVE movements, sales with
// lines, items, SALE movements, payment legs and audit rows, returns put back
// on the shelf, expenses, drawers and write-offs. Batch quantities are
// settled at the end so every batch agrees with its movements.
import type { DbAdapter } from "../frontend/data/adapter";
import { migrate } from "../frontend/data/migrate";
import { localDateAfter } from "../frontend/data/time";

export const SALES_PER_DAY = 250;
const SUPPLIERS = 20;
const BLOCK_DAYS = 30; // one delivery per product per block
/** Bumped whenever the generated data change shape, so caches are rebuilt. */
export const GENERATOR_VERSION = "3";

// A stored time: the local day `?1` plus whole days and seconds, as UTC ISO text.
const at = (days: string, secs: string) =>
  `strftime('%Y-%m-%dT%H:%M:%fZ', ?1, '-7 hours', '+' || (${days}) || ' days', '+' || (${secs}) || ' seconds')`;

async function maxId(db: DbAdapter, table: string): Promise<number> {
  const row = await db.get<{ m: number | null }>(`SELECT MAX(id) AS m FROM ${table}`);
  return Number(row?.m ?? 0);
}

async function inTransaction(db: DbAdapter, statements: [string, (string | number | null)[]][]): Promise<void> {
  await db.run("BEGIN IMMEDIATE");
  try {
    for (const [sql, params] of statements) await db.run(sql, params);
    await db.run("COMMIT");
  } catch (e) {
    await db.run("ROLLBACK");
    throw e;
  }
}

async function seedCatalogue(db: DbAdapter, start: string, products: number): Promise<void> {
  const t0 = `${start}T00:00:00.000Z`;
  const forms = ["tablet", "capsule", "bottle", "sachet", "tube", "ampoule"];
  await inTransaction(db, [
    [
      `INSERT INTO settings(key, value) VALUES('khr_rate','4100'),('pharmacy_name_en','Riverside Pharmacy'),
         ('pharmacy_name_km','ឱសថស្ថាន'),('ui_lang','en'),('terms_accepted','1')`,
      [],
    ],
    [
      `INSERT INTO users(id, name, role, pin_hash, active, created_at) VALUES
         (1,'Sophea','owner',NULL,1,?1),(2,'Vanna','pharmacist',NULL,1,?1),(3,'Dara','cashier',NULL,1,?1),
         (4,'Chenda','cashier',NULL,1,?1)`,
      [t0],
    ],
    [
      `WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 12)
       INSERT INTO categories(id, code, name_en, name_km) SELECT i, 'cat' || i, 'Category ' || i, 'ប្រភេទ ' || i FROM c`,
      [],
    ],
    [
      `WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${SUPPLIERS})
       INSERT INTO suppliers(id, name, phone, active) SELECT i, 'Supplier ' || i, '012 555 ' || (100 + i), 1 FROM c`,
      [],
    ],
    // One product in three carries a picture thumbnail of 15-35 KB, stored
    // as the page stores it: a data URL in products.image.
    [
      `WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${products})
       INSERT INTO products(id, name, generic, brand, form, strength, unit, barcode, category_id, price_cents,
                            reorder_point, active, created_at, image)
       SELECT i, 'Medicine ' || printf('%04d', i), 'Generic ' || (i % 700), 'Brand ' || (i % 90),
              json_extract(?2, '$[' || (i % 6) || ']'), (50 * (1 + i % 20)) || 'mg',
              json_extract(?2, '$[' || (i % 6) || ']'), '885' || printf('%010d', i * 7919), 1 + i % 12,
              50 + (i * 37) % 1950, 10 + i % 40, 1, ?1,
              CASE WHEN i % 3 = 0 THEN 'data:image/jpeg;base64,' ||
                substr(hex(randomblob(17500)), 1, 15000 + abs(random()) % 20000) END
       FROM c`,
      [t0, JSON.stringify(forms)],
    ],
    [
      `WITH k(k, name, factor) AS (VALUES(0, 'Strip', 10), (1, 'Box', 100), (2, 'Carton', 1000))
       INSERT INTO product_uoms(product_id, name_en, name_km, factor, price_cents, barcode, sellable, purchasable,
                                active, position)
       SELECT p.id, k.name || ' of ' || k.factor, NULL, k.factor, p.price_cents * k.factor * 95 / 100,
              '886' || printf('%010d', p.id * 3 + k.k), 1, 1, 1, k.k
       FROM products p, k WHERE k.k < p.id % 3 ORDER BY p.id, k.k`,
      [],
    ],
  ]);
}

/** One block of up to 30 days starting `d0` days after `start`: its deliveries and trade. */
async function writeBlock(db: DbAdapter, products: number, start: string, block: number, d0: number, nd: number, last: boolean) {
  const saleBase = (await maxId(db, "sales")) + 1;
  const itemBase = (await maxId(db, "sale_items")) + 1;
  const firstBatch = block * products + 1;
  const lastBatch = (block + 1) * products;
  const sales = nd * SALES_PER_DAY;
  // Deterministic per line, so the same line is drawn however SQLite plans it;
  // low product ids sell far more often than high ones, and as h stays below
  // 1,000,003 only about the first 1,000,003 / products ids sell at all (334 of
  // 3,000, 100 of 10,000, every one of 200).
  const h = "((s.id * 2654435761 + k.k * 40503) % 1000003)";

  await inTransaction(db, [
    [
      `WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < ${SUPPLIERS})
       INSERT INTO purchases(id, supplier_id, invoice_no, received_at, total_cents, user_id)
       SELECT ?2 * ${SUPPLIERS} + i, i, 'INV-' || printf('%05d', ?2 * ${SUPPLIERS} + i),
              ${at("?3", "28800 + (i % 20) * 60")}, 0, 1 FROM c`,
      [start, block, d0],
    ],
    [
      `INSERT INTO product_batches(id, product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents,
                                   supplier_id, purchase_id, received_at, unit_cost_mcents)
       SELECT ?2 * ${products} + p.id, p.id, 'LOT-' || (?2 * ${products} + p.id),
              date(?1, '+' || (?3 + 420 + (p.id * 37) % 480) || ' days'), 0, 0, p.price_cents * 65 / 100,
              1 + p.id % 20, ?2 * ${SUPPLIERS} + 1 + p.id % 20,
              ${at("?3", "28800 + p.id % 20 * 60")}, p.price_cents * 650
       FROM products p ORDER BY p.id`,
      [start, block, d0],
    ],
    [
      `INSERT INTO purchase_items(id, purchase_id, product_id, batch_id, qty, unit_cost_cents, unit_cost_mcents,
                                  entered_qty, uom_label)
       SELECT b.id, b.purchase_id, b.product_id, b.id, 0, b.unit_cost_cents, b.unit_cost_mcents, 0, p.unit
       FROM product_batches b JOIN products p ON p.id = b.product_id WHERE b.id BETWEEN ?1 AND ?2 ORDER BY b.id`,
      [firstBatch, lastBatch],
    ],
    [
      `INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id)
       SELECT received_at, 'RECEIVE', product_id, id, 0, 'purchases', purchase_id, 1
       FROM product_batches WHERE id BETWEEN ?1 AND ?2 ORDER BY id`,
      [firstBatch, lastBatch],
    ],
    [
      `WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < ?4 - 1)
       INSERT INTO sales(id, at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, user_id)
       SELECT ?2 + n, ${at(`?3 + n / ${SALES_PER_DAY}`, `27000 + (n % ${SALES_PER_DAY}) * 170 + abs(random()) % 150`)},
              'SALE', 0, 0, 0, 0, 4100, 2 + n % 3
       FROM c`,
      [start, saleBase, d0, sales],
    ],
    [
      `WITH k(k) AS (VALUES(0), (1), (2))
       INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents, net_cents)
       SELECT x.sale_id, p.id, NULL, p.unit, x.q, x.q, p.price_cents, x.q * p.price_cents
       FROM (SELECT s.id AS sale_id, k.k AS k,
                    1 + ((${h} % ${products}) * ((${h} / ${products}) % ${products})) / ${products} AS pid,
                    1 + (${h} / 7) % 3 AS q
             FROM sales s, k WHERE s.id >= ?1 AND k.k < 2 + s.id % 2) x
       JOIN products p ON p.id = x.pid
       ORDER BY x.sale_id, x.k`,
      [saleBase],
    ],
    [
      `INSERT INTO sale_items(sale_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents, sale_line_id,
                              unit_cost_mcents)
       SELECT l.sale_id, l.product_id, b.id, l.base_qty, l.unit_price_cents, b.unit_cost_cents, l.id, b.unit_cost_mcents
       FROM sale_lines l JOIN product_batches b ON b.id = ?2 * ${products} + l.product_id
       WHERE l.sale_id >= ?1 ORDER BY l.id`,
      [saleBase, block],
    ],
    [
      `INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, user_id)
       SELECT s.at, 'SALE', i.product_id, i.batch_id, -i.qty, 'sales', i.sale_id, s.user_id
       FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE i.id >= ?1 ORDER BY i.id`,
      [itemBase],
    ],
    // One sale in twenty carries a 10% discount.
    [
      `UPDATE sales SET subtotal_cents = a.sub,
              discount_cents = CASE WHEN sales.id % 20 = 0 THEN a.sub / 10 ELSE 0 END,
              total_cents = a.sub - CASE WHEN sales.id % 20 = 0 THEN a.sub / 10 ELSE 0 END,
              cost_cents = (c.mc + 500) / 1000
       FROM (SELECT sale_id, SUM(entered_qty * unit_price_cents) AS sub FROM sale_lines WHERE sale_id >= ?1
             GROUP BY sale_id) a,
            (SELECT sale_id, SUM(qty * unit_cost_mcents) AS mc FROM sale_items WHERE id >= ?2 GROUP BY sale_id) c
       WHERE a.sale_id = sales.id AND c.sale_id = sales.id`,
      [saleBase, itemBase],
    ],
    // Legs: dollars, riel, ABA, and one sale in ten split between dollars and Wing.
    [
      `INSERT INTO sale_payments(sale_id, method, amount_cents, tendered_amount, tendered_currency, change_cents,
                                 reference)
       SELECT id, CASE WHEN id % 10 < 6 OR id % 10 = 9 THEN 'cashUSD' WHEN id % 10 < 8 THEN 'cashKHR' ELSE 'aba' END,
              CASE WHEN id % 10 = 9 THEN total_cents / 2 ELSE total_cents END,
              CASE WHEN id % 10 < 6 THEN (total_cents / 100 + 1) WHEN id % 10 < 8 THEN (total_cents * 41 / 100 + 1) * 100
                   WHEN id % 10 = 9 THEN (total_cents / 2) / 100.0 END,
              CASE WHEN id % 10 < 6 OR id % 10 = 9 THEN 'USD' WHEN id % 10 < 8 THEN 'KHR' END,
              CASE WHEN id % 10 < 6 THEN (total_cents / 100 + 1) * 100 - total_cents ELSE 0 END,
              CASE WHEN id % 10 = 8 THEN 'ABA' || (id * 7 % 100000) END
       FROM sales WHERE id >= ?1 ORDER BY id`,
      [saleBase],
    ],
    [
      `INSERT INTO sale_payments(sale_id, method, amount_cents, tendered_amount, tendered_currency, change_cents,
                                 reference)
       SELECT id, 'wing', total_cents - total_cents / 2, (total_cents - total_cents / 2) / 100.0, 'USD', 0,
              'W' || (id * 13 % 100000)
       FROM sales WHERE id >= ?1 AND id % 10 = 9 ORDER BY id`,
      [saleBase],
    ],
    [
      `INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail, hash)
       SELECT at, user_id, 'SALE', 'sales', id,
              (2 + id % 2) || ' lines, ' || (2 + id % 2) || ' allocations, total ' || total_cents || ' cents, cashUSD',
              lower(hex(randomblob(32)))
       FROM sales WHERE id >= ?1 ORDER BY id`,
      [saleBase],
    ],
  ]);

  // Returns (about three a day): the first line's one unit, put back on the shelf.
  const returnBase = (await maxId(db, "sales")) + 1;
  const returnLineBase = (await maxId(db, "sale_lines")) + 1;
  const returnItemBase = (await maxId(db, "sale_items")) + 1;
  await inTransaction(db, [
    [
      `INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate, user_id,
                         original_sale_id, approved_by)
       SELECT strftime('%Y-%m-%dT%H:%M:%fZ', o.at, '+3 hours'), 'RETURN', -l.unit_price_cents, 0, -l.unit_price_cents,
              -((i.unit_cost_mcents + 500) / 1000), 4100, o.user_id, o.id, CASE WHEN o.id % 2 = 0 THEN 2 END
       FROM sales o
       JOIN sale_lines l ON l.id = (SELECT MIN(id) FROM sale_lines WHERE sale_id = o.id)
       JOIN sale_items i ON i.sale_line_id = l.id
       WHERE o.id >= ?1 AND o.id < ?2 AND o.id % 83 = 0 ORDER BY o.id`,
      [saleBase, returnBase],
    ],
    [
      `INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents,
                              original_line_id, net_cents)
       SELECT r.id, l.product_id, NULL, l.uom_label, 1, 1, l.unit_price_cents, l.id, l.unit_price_cents
       FROM sales r JOIN sale_lines l ON l.id = (SELECT MIN(id) FROM sale_lines WHERE sale_id = r.original_sale_id)
       WHERE r.id >= ?1 ORDER BY r.id`,
      [returnBase],
    ],
    [
      `INSERT INTO sale_items(sale_id, product_id, batch_id, qty, unit_price_cents, unit_cost_cents, sale_line_id,
                              unit_cost_mcents)
       SELECT rl.sale_id, rl.product_id, oi.batch_id, 1, rl.unit_price_cents, oi.unit_cost_cents, rl.id, oi.unit_cost_mcents
       FROM sale_lines rl JOIN sale_items oi ON oi.sale_line_id = rl.original_line_id
       WHERE rl.id >= ?1 ORDER BY rl.id`,
      [returnLineBase],
    ],
    [
      `INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id)
       SELECT s.at, 'RETURN', i.product_id, i.batch_id, i.qty, 'sales', i.sale_id, 'restocked', s.user_id
       FROM sale_items i JOIN sales s ON s.id = i.sale_id WHERE i.id >= ?1 ORDER BY i.id`,
      [returnItemBase],
    ],
    [
      `INSERT INTO sale_payments(sale_id, method, amount_cents, tendered_amount, tendered_currency, change_cents)
       SELECT id, 'cashUSD', total_cents, NULL, NULL, 0 FROM sales WHERE id >= ?1 ORDER BY id`,
      [returnBase],
    ],
    [
      `INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail, hash)
       SELECT at, user_id, 'RETURN', 'sales', id, 'return of sale #' || original_sale_id || ', 1 line, restocked',
              lower(hex(randomblob(32)))
       FROM sales WHERE id >= ?1 ORDER BY id`,
      [returnBase],
    ],
    // Two expenses a day, a drawer opened and closed each day (today's stays
    // open), a write-off a day, staff signing in.
    [
      `WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < ?3 * 2 - 1)
       INSERT INTO expenses(at, kind, description, amount_cents, supplier_id, user_id, currency, amount_khr, source)
       SELECT ${at("?2 + n / 2", "3600 * (10 + (n % 2) * 5)")},
              CASE n % 10 WHEN 0 THEN 'WITHDRAWAL' WHEN 1 THEN 'SUPPLIER_PAY' ELSE 'EXPENSE' END,
              json_extract('["Electricity","Water","Cleaning","Transport","Bags and labels"]', '$[' || (n % 5) || ']'),
              200 + (n * 389) % 6000, CASE n % 10 WHEN 1 THEN 1 + n % 20 END, 1, 'USD', NULL,
              CASE WHEN n % 7 = 0 THEN 'external' ELSE 'drawer' END
       FROM c`,
      [start, d0, nd],
    ],
    [
      `WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < ?3 - 1)
       INSERT INTO cash_sessions(day, opening_cents, counted_cents, expected_cents, closed_at, user_id, opening_khr,
                                 counted_khr, expected_khr, closed_by)
       SELECT ${at("?2 + n", "25200")}, 5000, CASE WHEN ?4 AND n = ?3 - 1 THEN NULL ELSE 5000 + n * 13 % 900 END,
              CASE WHEN ?4 AND n = ?3 - 1 THEN NULL ELSE 5000 + n * 13 % 900 END,
              CASE WHEN ?4 AND n = ?3 - 1 THEN NULL ELSE ${at("?2 + n", "72000")} END, 2, 100000,
              CASE WHEN ?4 AND n = ?3 - 1 THEN NULL ELSE 100000 END,
              CASE WHEN ?4 AND n = ?3 - 1 THEN NULL ELSE 100000 END,
              CASE WHEN ?4 AND n = ?3 - 1 THEN NULL ELSE 2 END
       FROM c`,
      [start, d0, nd, last ? 1 : 0],
    ],
    [
      `WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < ?3 - 1)
       INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id)
       SELECT ${at("?2 + n", "50000")}, 'ADJUST', 1 + (n * 131 + ?2) % ${products},
              ?4 * ${products} + 1 + (n * 131 + ?2) % ${products}, -1, NULL, NULL, 'r_damaged', 2
       FROM c`,
      [start, d0, nd, block],
    ],
    [
      `WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM c WHERE n < ?3 * 8 - 1)
       INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail, hash)
       SELECT ${at("?2 + n / 8", "25500 + (n % 8) * 6000")},
              CASE WHEN n % 8 IN (0, 7) THEN 2 ELSE 1 + n % 4 END,
              json_extract('["OPEN_DAY","LOGIN","EXPENSE","ADJUST_STOCK","LOGIN","EXPENSE","LOGOUT","CLOSE_DAY"]',
                           '$[' || (n % 8) || ']'),
              'cash_sessions', n, 'drawer and day events', lower(hex(randomblob(32)))
       FROM c`,
      [start, d0, nd],
    ],
    [
      `INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail, hash)
       SELECT received_at, 1, 'RECEIVE_DELIVERY', 'purchases', id, ${Math.round(products / SUPPLIERS)} || ' lines',
              lower(hex(randomblob(32)))
       FROM purchases WHERE id > ?1 * ${SUPPLIERS} ORDER BY id`,
      [block],
    ],
  ]);
}

/** Leftover stock on the newest deliveries, a few expired or blocked batches, and batches that agree with their movements. */
async function settleStock(db: DbAdapter, products: number, blocks: number): Promise<void> {
  const recent = Math.max(0, blocks - 3) * products;
  await inTransaction(db, [
    [
      `UPDATE product_batches SET qty_remaining = CASE WHEN id > ?1 THEN 40 + (id * 7) % 60
                                                       WHEN id % 401 = 0 THEN 3 ELSE 0 END`,
      [recent],
    ],
    [`UPDATE product_batches SET expiry = date(received_at, '+150 days') WHERE id <= ?1 AND id % 401 = 0`, [recent]],
    [`UPDATE product_batches SET blocked_at = received_at, blocked_reason = 'recall' WHERE id > ?1 AND id % 1999 = 0`, [recent]],
    [`UPDATE product_batches SET qty_received = qty_remaining`, []],
    [
      `UPDATE product_batches SET qty_received = qty_remaining - m.s
       FROM (SELECT batch_id, SUM(qty) AS s FROM stock_movements WHERE type <> 'RECEIVE' GROUP BY batch_id) m
       WHERE m.batch_id = product_batches.id`,
      [],
    ],
    [
      `UPDATE stock_movements SET qty = b.qty_received FROM product_batches b
       WHERE stock_movements.type = 'RECEIVE' AND b.id = stock_movements.batch_id`,
      [],
    ],
    [
      `UPDATE purchase_items SET qty = b.qty_received, entered_qty = b.qty_received FROM product_batches b
       WHERE b.id = purchase_items.batch_id`,
      [],
    ],
    [
      `UPDATE purchases SET total_cents = t.s
       FROM (SELECT purchase_id, SUM(qty * unit_cost_cents) AS s FROM purchase_items GROUP BY purchase_id) t
       WHERE t.purchase_id = purchases.id`,
      [],
    ],
  ]);
}

export interface Generated {
  years: number;
  products: number;
  days: number;
  seconds: number;
}

/** Migrates an empty database and fills it with `years` of trade ending today, over `products` products. */
export async function generate(db: DbAdapter, years: number, products: number, log: (s: string) => void): Promise<Generated> {
  const t0 = performance.now();
  await migrate(db);
  const days = years * 365;
  const start = localDateAfter(-(days - 1));
  await seedCatalogue(db, start, products);
  const blocks = Math.ceil(days / BLOCK_DAYS);
  for (let b = 0; b < blocks; b++) {
    const d0 = b * BLOCK_DAYS;
    await writeBlock(db, products, start, b, d0, Math.min(BLOCK_DAYS, days - d0), b === blocks - 1);
    if (b % 6 === 5 || b === blocks - 1) log(`  ${years}y, ${products} products: ${b + 1}/${blocks} blocks, ${((performance.now() - t0) / 1000).toFixed(0)} s`);
  }
  await settleStock(db, products, blocks);
  await db.run("INSERT INTO settings(key, value) VALUES('bench_generator', ?)", [`${GENERATOR_VERSION}:${years}:${products}:${localDateAfter(0)}`]);
  return { years, products, days, seconds: (performance.now() - t0) / 1000 };
}
