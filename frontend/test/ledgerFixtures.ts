// A small shop for ledger suites: people with PINs, products with pack units,
// batches and an open drawer, written straight with SQL. Exports stay stable:
// other ledger suites import them.
import type { DbAdapter } from "../data/adapter";
import { hashPin } from "../ledger/pins";
import type { SaleLineResult, SaleResult } from "../ledger/sales";

export const FIXTURE_TIME = "2024-01-01T00:00:00.000Z";

// PBKDF2 is slow on purpose; each PIN is hashed once per test run.
const hashes = new Map<string, Promise<string>>();
export function cachedHash(pin: string): Promise<string> {
  let h = hashes.get(pin);
  if (!h) hashes.set(pin, (h = hashPin(pin)));
  return h;
}

export type FixtureRole = "cashier" | "pharmacist" | "owner";

/** One user; `pin` absent or "" leaves the user without a PIN. */
export async function addUser(
  db: DbAdapter,
  u: { name: string; role: FixtureRole; pin?: string; active?: boolean },
): Promise<number> {
  const hash = u.pin ? await cachedHash(u.pin) : null;
  await db.run("INSERT INTO users(name, role, pin_hash, active, created_at) VALUES(?,?,?,?,?)", [
    u.name,
    u.role,
    hash,
    u.active === false ? 0 : 1,
    FIXTURE_TIME,
  ]);
  return db.lastId();
}

/** Gives a user a role the schema refuses, as an older or edited file may hold. */
export async function setStoredRole(db: DbAdapter, userId: number, role: string): Promise<void> {
  await db.run("PRAGMA ignore_check_constraints = ON");
  try {
    await db.run("UPDATE users SET role = ? WHERE id = ?", [role, userId]);
  } finally {
    await db.run("PRAGMA ignore_check_constraints = OFF");
  }
}

export const STAFF_PINS = { owner: "470261", pharmacist: "5083", cashier: "2958" } as const;

export interface Staff {
  owner: number;
  pharmacist: number;
  cashier: number;
}

/** Sophea (owner), Vanna (pharmacist) and Dara (cashier), each with the PIN of `STAFF_PINS`. */
export async function addStaff(db: DbAdapter): Promise<Staff> {
  const owner = await addUser(db, { name: "Sophea", role: "owner", pin: STAFF_PINS.owner });
  const pharmacist = await addUser(db, { name: "Vanna", role: "pharmacist", pin: STAFF_PINS.pharmacist });
  const cashier = await addUser(db, { name: "Dara", role: "cashier", pin: STAFF_PINS.cashier });
  return { owner, pharmacist, cashier };
}

export async function addProduct(
  db: DbAdapter,
  p: { name?: string; unit?: string | null; priceCents?: number; active?: boolean } = {},
): Promise<number> {
  await db.run("INSERT INTO products(name, unit, price_cents, active, created_at) VALUES(?,?,?,?,?)", [
    p.name ?? "Paracetamol 500mg",
    p.unit === undefined ? "tablet" : (p.unit ?? ""),
    p.priceCents ?? 10,
    p.active === false ? 0 : 1,
    FIXTURE_TIME,
  ]);
  return db.lastId();
}

export async function addPackUnit(
  db: DbAdapter,
  u: {
    productId: number;
    nameEn?: string;
    nameKm?: string | null;
    factor: number;
    priceCents?: number;
    sellable?: boolean;
    purchasable?: boolean;
    active?: boolean;
  },
): Promise<number> {
  await db.run(
    "INSERT INTO product_uoms(product_id, name_en, name_km, factor, price_cents, sellable, purchasable, active) VALUES(?,?,?,?,?,?,?,?)",
    [
      u.productId,
      u.nameEn ?? "box",
      u.nameKm ?? null,
      u.factor,
      u.priceCents ?? 100,
      u.sellable === false ? 0 : 1,
      u.purchasable === false ? 0 : 1,
      u.active === false ? 0 : 1,
    ],
  );
  return db.lastId();
}

export async function addSupplier(db: DbAdapter, name = "Zuellig"): Promise<number> {
  await db.run("INSERT INTO suppliers(name) VALUES(?)", [name]);
  return db.lastId();
}

/** A batch as a delivery leaves it; `costMcents` null stores a batch from before milli-cents. */
export async function addBatch(
  db: DbAdapter,
  b: {
    productId: number;
    batchNo?: string;
    expiry?: string;
    qty: number;
    costCents?: number;
    costMcents?: number | null;
    blocked?: boolean;
  },
): Promise<number> {
  const cost = b.costCents ?? 5;
  await db.run(
    `INSERT INTO product_batches(product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents,
       unit_cost_mcents, received_at, blocked_at, blocked_reason) VALUES(?,?,?,?,?,?,?,?,?,?)`,
    [
      b.productId,
      b.batchNo ?? "B1",
      b.expiry ?? "2030-12-31",
      b.qty,
      b.qty,
      cost,
      b.costMcents === undefined ? cost * 1000 : b.costMcents,
      FIXTURE_TIME,
      b.blocked ? FIXTURE_TIME : null,
      b.blocked ? "recall" : null,
    ],
  );
  return db.lastId();
}

/** An open drawer session keyed by its opening time; answers the key. */
export async function openDrawerRow(
  db: DbAdapter,
  d: { at?: string; openingCents?: number; openingKhr?: number; userId?: number | null } = {},
): Promise<string> {
  const key = d.at ?? FIXTURE_TIME;
  await db.run("INSERT INTO cash_sessions(day, opening_cents, opening_khr, user_id) VALUES(?,?,?,?)", [
    key,
    d.openingCents ?? 5000,
    d.openingKhr ?? 0,
    d.userId ?? null,
  ]);
  return key;
}

/** The drawer sessions' amounts and closing time, oldest first. */
export const drawerSessions = (db: DbAdapter) =>
  db.all<{ opening_cents: number; opening_khr: number; counted_cents: number | null; counted_khr: number | null; closed_at: string | null }>(
    "SELECT opening_cents, opening_khr, counted_cents, counted_khr, closed_at FROM cash_sessions ORDER BY id",
  );

export const qtyLeft = async (db: DbAdapter, batchId: number): Promise<number> =>
  (await db.get<{ q: number }>("SELECT qty_remaining AS q FROM product_batches WHERE id = ?", [batchId]))!.q;

export const auditRows = (db: DbAdapter) =>
  db.all<{ at: string; user_id: number | null; action: string; entity: string; entity_id: number; detail: string }>(
    "SELECT at, user_id, action, entity, entity_id, detail FROM audit_log ORDER BY id",
  );

/** A recorded sale's line as the ledger answers it: one bottle of Multivitamin from MUL2690 unless told. */
export const saleLine = (p: Partial<SaleLineResult>): SaleLineResult => ({
  saleLineId: 1,
  productId: 101,
  uomId: null,
  uomLabel: "",
  uomNameKm: null,
  enteredQty: 1,
  baseQty: 1,
  unitPriceCents: 850,
  totalCents: 850,
  batchNos: ["MUL2690"],
  taken: [{ batchId: 1, batchNo: "MUL2690", qty: 1 }],
  ...p,
});

/** A recorded sale as the ledger answers it: sale 42 of that one line, paid in dollars, unless told. */
export const saleResult = (p: Partial<SaleResult>): SaleResult => ({
  saleId: 42,
  allocations: [],
  lines: [saleLine({})],
  subtotalCents: 850,
  discountCents: 0,
  totalCents: 850,
  costCents: 0,
  changeCents: 0,
  payments: [{ method: "cashUSD", amountCents: 850, changeCents: 0 }],
  ...p,
});
