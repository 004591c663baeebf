// What a migrated database must hold, and the only schema objects of the
// kinds the tamper checks look at that this system ever makes.

/** Every table that must exist after migrating, in this order. */
export const REQUIRED_TABLES: readonly string[] = [
  "settings",
  "users",
  "audit_log",
  "categories",
  "suppliers",
  "products",
  "purchases",
  "product_batches",
  "purchase_items",
  "sales",
  "sale_items",
  "sale_payments",
  "expenses",
  "cash_sessions",
  "stock_movements",
  "product_uoms",
  "sale_lines",
  "return_holds",
  "stock_counts",
  "stock_count_lines",
];

/** Triggers and views: none. */
export const ALLOWED_OBJECTS: readonly string[] = [];

/** Unique indexes as table(columns in index order). */
export const ALLOWED_UNIQUE_INDEXES: readonly string[] = ["cash_sessions(day)", "categories(code)", "settings(key)"];
