// The reads the benchmarks time: the page's own read functions, called as the
// register, the owner's dashboard and the reports tab call them. Each read is
// named so the slowest can be shown with the plans of their statements.
// Only the register's reference reload without pictures is the bench's own SQL.
import type { DbAdapter } from "../frontend/data/adapter";
import { localDate, localDateAfter } from "../frontend/data/time";
import { reloadRegister } from "../frontend/counter/registerData";
import { packUnitsByProduct } from "../frontend/ledger/packUnits";
import {
  closedDrawers,
  drawerFor,
  expiredBatches,
  expiringBatches,
  fastSellers,
  inventoryValueCents,
  listCategories,
  lowStock,
  monthSummary,
  movementIntegrity,
  openDrawerSession,
  paymentMix,
  periodSummary,
  recentActivity,
  salesByDay,
  sellableStockMap,
  slowMovers,
  topProfit,
  velocityMap,
} from "../frontend/ledger/queries";

export interface Read {
  name: string;
  run(db: DbAdapter): Promise<unknown>;
}

const PRODUCT_COLUMNS_NO_IMAGE =
  "id, name, generic, brand, form, strength, unit, barcode, category_id, price_cents, reorder_point, active, created_at";

// The bench's own: the register's reads with products read without any picture at all.
const productsNoPictures = (db: DbAdapter) =>
  db.all(`SELECT ${PRODUCT_COLUMNS_NO_IMAGE} FROM products WHERE active = 1 ORDER BY name`);

/**
 * The register after a sale: its own loader (products without pictures, stock,
 * pack units, categories, the drawer, then the pictures the page's store
 * lacks: none once it is warm), and the menu badge's expired batches and low
 * stock. `noPictures`: the same reads with the bench's own products SQL and
 * no picture store, the reference.
 */
export function registerReload(o: { noPictures?: boolean } = {}): Read[] {
  const badge: Read[] = [
    { name: "expiredBatches", run: expiredBatches },
    o.noPictures
      ? { name: "own: lowStock without pictures", run: async (db) => [await productsNoPictures(db), await sellableStockMap(db)] }
      : { name: "lowStock", run: lowStock },
  ];
  if (!o.noPictures) return [{ name: "reloadRegister (the register's loader)", run: (db) => reloadRegister(db) }, ...badge];
  return [
    { name: "own: products without pictures", run: productsNoPictures },
    { name: "sellableStockMap", run: sellableStockMap },
    { name: "packUnitsByProduct", run: packUnitsByProduct },
    { name: "listCategories", run: listCategories },
    { name: "openDrawerSession", run: openDrawerSession },
    ...badge,
  ];
}

/** The owner's dashboard: today's and the month's figures, the drawer, 14 days, top products, alerts, activity. */
export function dashboard(): Read[] {
  return [
    { name: "salesByDay(14)", run: (db) => salesByDay(db, 14) },
    { name: "periodSummary(today)", run: (db) => periodSummary(db, localDate()) },
    { name: "monthSummary", run: monthSummary },
    {
      name: "openDrawerSession + drawerFor",
      run: async (db) => {
        const open = await openDrawerSession(db);
        return drawerFor(db, open?.key ?? localDate());
      },
    },
    { name: "closedDrawers(2)", run: (db) => closedDrawers(db, 2) },
    { name: "topProfit(30)", run: (db) => topProfit(db, 30) },
    { name: "slowMovers(180)", run: (db) => slowMovers(db, 180) },
    { name: "recentActivity(8)", run: (db) => recentActivity(db, 8) },
    { name: "movementIntegrity", run: movementIntegrity },
    { name: "expiringBatches(90)", run: (db) => expiringBatches(db, 90) },
    { name: "lowStock", run: lowStock },
    { name: "velocityMap(30)", run: (db) => velocityMap(db, 30) },
    { name: "inventoryValueCents", run: inventoryValueCents },
  ];
}

/** The reports tab over the last 30 days. */
export function report30(): Read[] {
  const from = () => localDateAfter(-30);
  return [
    { name: "salesByDay(30)", run: (db) => salesByDay(db, 30) },
    { name: "periodSummary(30 days)", run: (db) => periodSummary(db, from()) },
    { name: "paymentMix(30 days)", run: (db) => paymentMix(db, from()) },
    { name: "fastSellers(30)", run: (db) => fastSellers(db, 30) },
  ];
}

/**
 * Further index candidates, timed as a separate variant on scratch copies only.
 * The read indexes the page makes at every start (frontend/data/indexes.ts)
 * are in every figure already; none is pending now.
 */
export const SUGGESTED_INDEXES: string[] = [];
