// The reads the benchmarks time: the page's own read functions, called as the
// register, the owner's dashboard and the reports tab call them. Each read is
// named so the slowest can be shown with the plans of their statements.
// Only the register's reference reload without pictures is the bench's own SQL.
import type { DbAdapter } from "../frontend/data/adapter";
import { reloadRegister } from "../frontend/counter/registerData";
import { loadIntegrity, loadOverview, loadReport } from "../frontend/counter/dashboardData";
import { packUnitsByProduct } from "../frontend/ledger/packUnits";
import { listCategories } from "../frontend/ledger/catalogue";
import { openDrawerSession } from "../frontend/ledger/drawer";
import { expiredBatches, lowStock, sellableStockMap } from "../frontend/ledger/stock";

export interface Read {
  name: string;
  run(db: DbAdapter): Promise<unknown>;
}

/** Runs the reads one after the other, adding each one's time to `perRead` by name. */
export async function runReads(db: DbAdapter, reads: Read[], perRead?: Map<string, number[]>): Promise<void> {
  for (const r of reads) {
    const t0 = performance.now();
    await r.run(db);
    const took = performance.now() - t0;
    if (took > 2000) process.stderr.write(`  slow: ${r.name} ${(took / 1000).toFixed(1)} s\n`);
    if (perRead) perRead.set(r.name, [...(perRead.get(r.name) ?? []), took]);
  }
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

/**
 * The owner's dashboard as the overview loads it: its own loader for the
 * first figures, then the movement check the figures no longer wait for.
 */
export function dashboard(): Read[] {
  return [
    { name: "loadOverview (the overview's first figures)", run: loadOverview },
    { name: "movementIntegrity", run: loadIntegrity },
  ];
}

/**
 * The Reports tab as it opens: its own loader over this month so far (from
 * the 1st to today, so a different length each day), every report in the
 * tab's order.
 */
/** The Reports tab as it opens on `today` (this month so far). */
export function reportTab(today?: string): Read[] {
  return [{ name: "loadReport(month) (the Reports tab's loader)", run: (db) => loadReport(db, "month", today) }];
}

/**
 * Further index candidates, timed as a separate variant on scratch copies only.
 * The read indexes the page makes at every start (frontend/data/indexes.ts)
 * are in every figure already; none is pending now.
 */
export const SUGGESTED_INDEXES: string[] = [];
