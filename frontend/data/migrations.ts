// The schema, built and extended by numbered migrations. Ids and names are
// stored in `schema_migrations` and shown in messages: never edit a shipped
// migration, add a new one. Each added column is appended, so column order
// follows the order of the migrations.

export interface Migration {
  id: number;
  name: string;
  up: readonly string[];
}

const m1: readonly string[] = [
  `CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
  )`,
  `CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    role TEXT NOT NULL CHECK(role IN('owner','pharmacist','cashier')),
    pin_hash TEXT,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
  )`,
  `CREATE TABLE audit_log (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    user_id INTEGER,
    action TEXT NOT NULL,
    entity TEXT,
    entity_id INTEGER,
    detail TEXT
  )`,
  `CREATE TABLE categories (
    id INTEGER PRIMARY KEY,
    code TEXT UNIQUE NOT NULL,
    name_en TEXT NOT NULL,
    name_km TEXT NOT NULL
  )`,
  `CREATE TABLE suppliers (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    phone TEXT,
    active INTEGER NOT NULL DEFAULT 1
  )`,
  `CREATE TABLE products (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    generic TEXT,
    brand TEXT,
    form TEXT,
    strength TEXT,
    unit TEXT NOT NULL,
    barcode TEXT,
    category_id INTEGER REFERENCES categories(id),
    price_cents INTEGER NOT NULL,
    reorder_point INTEGER NOT NULL DEFAULT 0,
    active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL
  )`,
  `CREATE INDEX idx_products_barcode ON products(barcode)`,
  `CREATE TABLE purchases (
    id INTEGER PRIMARY KEY,
    supplier_id INTEGER NOT NULL REFERENCES suppliers(id),
    invoice_no TEXT,
    received_at TEXT NOT NULL,
    total_cents INTEGER NOT NULL,
    user_id INTEGER
  )`,
  `CREATE TABLE product_batches (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    batch_no TEXT NOT NULL,
    expiry TEXT NOT NULL,
    qty_received INTEGER NOT NULL,
    qty_remaining INTEGER NOT NULL,
    unit_cost_cents INTEGER NOT NULL,
    supplier_id INTEGER REFERENCES suppliers(id),
    purchase_id INTEGER REFERENCES purchases(id),
    received_at TEXT NOT NULL
  )`,
  `CREATE INDEX idx_batches_product ON product_batches(product_id, expiry)`,
  `CREATE TABLE purchase_items (
    id INTEGER PRIMARY KEY,
    purchase_id INTEGER NOT NULL REFERENCES purchases(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    batch_id INTEGER REFERENCES product_batches(id),
    qty INTEGER NOT NULL,
    unit_cost_cents INTEGER NOT NULL
  )`,
  `CREATE TABLE sales (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'SALE' CHECK(kind IN('SALE','RETURN')),
    subtotal_cents INTEGER NOT NULL,
    discount_cents INTEGER NOT NULL DEFAULT 0,
    total_cents INTEGER NOT NULL,
    cost_cents INTEGER NOT NULL,
    khr_rate INTEGER NOT NULL,
    user_id INTEGER,
    original_sale_id INTEGER REFERENCES sales(id)
  )`,
  `CREATE INDEX idx_sales_at ON sales(at)`,
  `CREATE TABLE sale_items (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    batch_id INTEGER NOT NULL REFERENCES product_batches(id),
    qty INTEGER NOT NULL,
    unit_price_cents INTEGER NOT NULL,
    unit_cost_cents INTEGER NOT NULL
  )`,
  `CREATE TABLE sale_payments (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    method TEXT NOT NULL CHECK(method IN('cashUSD','cashKHR','aba','wing')),
    amount_cents INTEGER NOT NULL,
    tendered_amount INTEGER,
    tendered_currency TEXT,
    change_cents INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE TABLE expenses (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    kind TEXT NOT NULL DEFAULT 'EXPENSE' CHECK(kind IN('EXPENSE','SUPPLIER_PAY','WITHDRAWAL')),
    description TEXT NOT NULL,
    amount_cents INTEGER NOT NULL,
    supplier_id INTEGER REFERENCES suppliers(id),
    user_id INTEGER
  )`,
  `CREATE TABLE cash_sessions (
    id INTEGER PRIMARY KEY,
    day TEXT UNIQUE NOT NULL,
    opening_cents INTEGER NOT NULL,
    counted_cents INTEGER,
    expected_cents INTEGER,
    closed_at TEXT,
    user_id INTEGER
  )`,
  `CREATE TABLE stock_movements (
    id INTEGER PRIMARY KEY,
    at TEXT NOT NULL,
    type TEXT NOT NULL CHECK(type IN('RECEIVE','SALE','RETURN','ADJUST')),
    product_id INTEGER NOT NULL REFERENCES products(id),
    batch_id INTEGER NOT NULL REFERENCES product_batches(id),
    qty INTEGER NOT NULL,
    ref_table TEXT,
    ref_id INTEGER,
    reason TEXT,
    user_id INTEGER
  )`,
  `CREATE INDEX idx_movements_product ON stock_movements(product_id, at)`,
  `CREATE INDEX idx_movements_batch ON stock_movements(batch_id)`,
];

const m2 = [`ALTER TABLE products ADD COLUMN image TEXT`];

const m3 = [
  `ALTER TABLE cash_sessions ADD COLUMN opening_khr INTEGER NOT NULL DEFAULT 0`,
  `ALTER TABLE cash_sessions ADD COLUMN counted_khr INTEGER`,
  `ALTER TABLE cash_sessions ADD COLUMN expected_khr INTEGER`,
  `ALTER TABLE expenses ADD COLUMN currency TEXT NOT NULL DEFAULT 'USD'`,
  `ALTER TABLE expenses ADD COLUMN amount_khr INTEGER`,
];

const m4 = [
  `ALTER TABLE expenses ADD COLUMN source TEXT NOT NULL DEFAULT 'drawer'`,
  `ALTER TABLE audit_log ADD COLUMN note TEXT`,
  `ALTER TABLE suppliers ADD COLUMN contact_name TEXT`,
  `ALTER TABLE suppliers ADD COLUMN email TEXT`,
  `ALTER TABLE suppliers ADD COLUMN address TEXT`,
  `ALTER TABLE suppliers ADD COLUMN note TEXT`,
];

const m5 = [
  `CREATE TABLE product_uoms (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    name_en TEXT NOT NULL,
    name_km TEXT,
    factor INTEGER NOT NULL CHECK(factor > 1),
    price_cents INTEGER NOT NULL,
    barcode TEXT,
    sellable INTEGER NOT NULL DEFAULT 1,
    purchasable INTEGER NOT NULL DEFAULT 1,
    active INTEGER NOT NULL DEFAULT 1,
    position INTEGER NOT NULL DEFAULT 0
  )`,
  `CREATE INDEX idx_uoms_product ON product_uoms(product_id)`,
  `CREATE INDEX idx_uoms_barcode ON product_uoms(barcode)`,
  `CREATE TABLE sale_lines (
    id INTEGER PRIMARY KEY,
    sale_id INTEGER NOT NULL REFERENCES sales(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    uom_id INTEGER REFERENCES product_uoms(id),
    uom_label TEXT NOT NULL,
    entered_qty INTEGER NOT NULL,
    base_qty INTEGER NOT NULL,
    unit_price_cents INTEGER NOT NULL,
    original_line_id INTEGER REFERENCES sale_lines(id),
    legacy_item_id INTEGER
  )`,
  `CREATE INDEX idx_sale_lines_sale ON sale_lines(sale_id)`,
  `CREATE INDEX idx_sale_lines_product ON sale_lines(product_id)`,
  `ALTER TABLE sale_items ADD COLUMN sale_line_id INTEGER REFERENCES sale_lines(id)`,
  `ALTER TABLE product_batches ADD COLUMN unit_cost_mcents INTEGER`,
  `ALTER TABLE sale_items ADD COLUMN unit_cost_mcents INTEGER`,
  `ALTER TABLE purchase_items ADD COLUMN unit_cost_mcents INTEGER`,
  `ALTER TABLE purchase_items ADD COLUMN entered_qty INTEGER`,
  `ALTER TABLE purchase_items ADD COLUMN uom_label TEXT`,
  // Earlier databases kept whole cents and one row per batch taken: give them
  // exact unit costs, delivery units, and one sale line per old item.
  `UPDATE product_batches SET unit_cost_mcents = unit_cost_cents * 1000`,
  `UPDATE sale_items SET unit_cost_mcents = unit_cost_cents * 1000`,
  `UPDATE purchase_items SET unit_cost_mcents = unit_cost_cents * 1000`,
  `UPDATE purchase_items SET entered_qty = qty,
     uom_label = COALESCE((SELECT unit FROM products WHERE products.id = purchase_items.product_id), '')`,
  `INSERT INTO sale_lines(sale_id, product_id, uom_id, uom_label, entered_qty, base_qty, unit_price_cents, legacy_item_id)
     SELECT si.sale_id, si.product_id, NULL, COALESCE(p.unit, ''), si.qty, si.qty, si.unit_price_cents, si.id
     FROM sale_items si LEFT JOIN products p ON p.id = si.product_id
     ORDER BY si.id`,
  // A join rather than a subquery per item: legacy_item_id has no index yet.
  `UPDATE sale_items SET sale_line_id = sl.id
     FROM sale_lines sl WHERE sl.legacy_item_id = sale_items.id`,
];

const m6 = [
  `CREATE TABLE return_holds (
    id INTEGER PRIMARY KEY,
    created_at TEXT NOT NULL,
    return_sale_id INTEGER NOT NULL REFERENCES sales(id),
    return_line_id INTEGER NOT NULL REFERENCES sale_lines(id),
    product_id INTEGER NOT NULL REFERENCES products(id),
    batch_id INTEGER NOT NULL REFERENCES product_batches(id),
    qty INTEGER NOT NULL,
    status TEXT NOT NULL CHECK(status IN('held','restocked','disposed')),
    reason TEXT,
    decided_at TEXT,
    decided_by INTEGER,
    user_id INTEGER
  )`,
  `CREATE INDEX idx_return_holds_status ON return_holds(status)`,
  `ALTER TABLE product_batches ADD COLUMN blocked_at TEXT`,
  `ALTER TABLE product_batches ADD COLUMN blocked_reason TEXT`,
  `CREATE TABLE stock_counts (
    id INTEGER PRIMARY KEY,
    product_id INTEGER NOT NULL REFERENCES products(id),
    opened_at TEXT NOT NULL,
    closed_at TEXT,
    user_id INTEGER,
    note TEXT,
    status TEXT NOT NULL CHECK(status IN('open','closed','cancelled'))
  )`,
  `CREATE TABLE stock_count_lines (
    id INTEGER PRIMARY KEY,
    count_id INTEGER NOT NULL REFERENCES stock_counts(id),
    batch_id INTEGER NOT NULL REFERENCES product_batches(id),
    expected_qty INTEGER NOT NULL,
    counted_qty INTEGER,
    counted_at TEXT,
    adjust_qty INTEGER,
    mark_movement_id INTEGER
  )`,
  `CREATE INDEX idx_count_lines ON stock_count_lines(count_id)`,
  `CREATE INDEX idx_counts_product ON stock_counts(product_id, closed_at)`,
];

const m7 = [
  `CREATE INDEX IF NOT EXISTS idx_sale_lines_legacy ON sale_lines(legacy_item_id)`,
  `CREATE INDEX IF NOT EXISTS idx_sale_lines_original ON sale_lines(original_line_id)`,
  `CREATE INDEX IF NOT EXISTS idx_sale_items_line ON sale_items(sale_line_id)`,
  // A return line made from an old item points at the first line of the
  // original sale that took the same product from the same batch.
  `UPDATE sale_lines SET original_line_id = (
     SELECT MIN(osl.id)
     FROM sale_items ri
     JOIN sales r ON r.id = sale_lines.sale_id
     JOIN sale_items oi ON oi.sale_id = r.original_sale_id
       AND oi.product_id = ri.product_id AND oi.batch_id = ri.batch_id
     JOIN sale_lines osl ON osl.legacy_item_id = oi.id
     WHERE ri.id = sale_lines.legacy_item_id
   )
   WHERE legacy_item_id IS NOT NULL AND original_line_id IS NULL
     AND sale_id IN (SELECT id FROM sales WHERE kind = 'RETURN')`,
];

const m8 = [
  `ALTER TABLE users ADD COLUMN failed_pins INTEGER NOT NULL DEFAULT 0`,
  `ALTER TABLE users ADD COLUMN locked_until TEXT`,
  `ALTER TABLE sale_lines ADD COLUMN net_cents INTEGER`,
  `ALTER TABLE sales ADD COLUMN approved_by INTEGER`,
  `ALTER TABLE cash_sessions ADD COLUMN closed_by INTEGER`,
  `ALTER TABLE sale_payments ADD COLUMN reference TEXT`,
  // Each sale line's share of the discount, truncated...
  `UPDATE sale_lines SET net_cents = entered_qty * unit_price_cents - COALESCE((
     SELECT CASE WHEN s.subtotal_cents > 0 AND s.discount_cents > 0
       THEN (s.discount_cents * (sale_lines.entered_qty * sale_lines.unit_price_cents)) / s.subtotal_cents
       ELSE 0 END
     FROM sales s WHERE s.id = sale_lines.sale_id), 0)
   WHERE sale_id IN (SELECT id FROM sales WHERE kind = 'SALE')`,
  // ...and what truncation left over lands on the sale's last line, so the
  // lines' net amounts add up to the sale's total.
  `UPDATE sale_lines SET net_cents = net_cents
     + (SELECT total_cents FROM sales WHERE sales.id = sale_lines.sale_id)
     - (SELECT SUM(l.net_cents) FROM sale_lines l WHERE l.sale_id = sale_lines.sale_id)
   WHERE id IN (SELECT MAX(l.id) FROM sale_lines l JOIN sales s ON s.id = l.sale_id
                WHERE s.kind = 'SALE' GROUP BY l.sale_id)`,
  `UPDATE sale_lines SET net_cents = entered_qty * unit_price_cents
   WHERE sale_id IN (SELECT id FROM sales WHERE kind = 'RETURN')`,
];

const m9 = [
  `ALTER TABLE audit_log ADD COLUMN prev_hash TEXT`,
  `ALTER TABLE audit_log ADD COLUMN hash TEXT`,
  `ALTER TABLE cash_sessions ADD COLUMN close_seal TEXT`,
  `ALTER TABLE cash_sessions ADD COLUMN close_seal_id INTEGER`,
  `ALTER TABLE cash_sessions ADD COLUMN close_seal_hash TEXT`,
];

export const MIGRATIONS: readonly Migration[] = [
  { id: 1, name: "initial schema", up: m1 },
  { id: 2, name: "product pictures", up: m2 },
  { id: 3, name: "dual-currency cash", up: m3 },
  { id: 4, name: "expense source, audit notes, supplier details", up: m4 },
  { id: 5, name: "units of measure (loose-pill sales)", up: m5 },
  { id: 6, name: "return holds, blocked batches, stock counts", up: m6 },
  { id: 7, name: "link pre-UOM returns to their sale lines; return-lookup indexes", up: m7 },
  { id: 8, name: "PIN lockout, net line amounts, approvals, drawer closer, transfer references", up: m8 },
  { id: 9, name: "Audit log hash chain, close-of-day seal", up: m9 },
];
