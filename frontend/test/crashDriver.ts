// The writer behind the kill tests (tests/crash/crash_test.py): the page's own
// ledger, over the desktop adapter, to a quenby-host that the test kills at
// random moments. Bundled for Node by the test, then run as
//   node crashDriver.js <home> <seed> setup|work
// "setup" migrates a new database and stocks a small shop; "work" records
// sales, returns and deliveries until the backend is gone. Lines written:
// "host <pid>" once the backend runs; "sale <id>", "return <id>" or
// "delivery <id>" for each write the ledger acknowledged; "ended" when the
// backend went away; "error <text>" for anything else (exit code 1).
import type { DbAdapter } from "../data/adapter";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { receiveDelivery } from "../ledger/deliveries";
import { recordReturn } from "../ledger/returns";
import { recordSale } from "../ledger/sales";
import { mulberry32 } from "../ledger/seed";
import { startHost } from "./hostInvoke";
import { addProduct, addStaff, addSupplier } from "./ledgerFixtures";

const PRODUCTS = [
  { name: "Paracetamol 500 mg", priceCents: 150 },
  { name: "Amoxicillin 250 mg", priceCents: 420 },
  { name: "ORS sachet", priceCents: 60 },
  { name: "Vitamin C", priceCents: 90 },
];

const say = (line: string) => process.stdout.write(line + "\n");

let batchNo = 0;
async function deliver(db: DbAdapter, supplierId: number, userId: number, productIds: number[]): Promise<void> {
  const { purchaseId } = await receiveDelivery(db, {
    supplierId,
    userId,
    lines: productIds.map((productId) => ({
      productId,
      batchNo: `D${process.pid}-${++batchNo}`,
      expiry: "2031-06-30",
      qty: 40,
      unitCostCents: 55,
    })),
  });
  say(`delivery ${purchaseId}`);
}

async function setup(db: DbAdapter): Promise<void> {
  await migrate(db);
  const staff = await addStaff(db);
  const supplier = await addSupplier(db);
  const ids = [];
  for (const p of PRODUCTS) ids.push(await addProduct(db, { name: p.name, priceCents: p.priceCents }));
  for (let round = 0; round < 2; round++) await deliver(db, supplier, staff.pharmacist, ids);
}

interface Sold {
  saleId: number;
  lines: { saleLineId: number; left: number }[];
}

async function work(db: DbAdapter, next: () => number): Promise<never> {
  const pharmacist = (await db.get<{ id: number }>("SELECT id FROM users WHERE role = 'pharmacist'"))!.id;
  const supplier = (await db.get<{ id: number }>("SELECT id FROM suppliers ORDER BY id LIMIT 1"))!.id;
  const products = await db.all<{ id: number; price_cents: number }>("SELECT id, price_cents FROM products ORDER BY id");
  const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
  const sold: Sold[] = [];
  for (;;) {
    const roll = next();
    const returnable = sold.filter((s) => s.lines.some((l) => l.left > 0));
    if (roll < 0.15 && returnable.length > 0) {
      const sale = pick(returnable);
      const line = pick(sale.lines.filter((l) => l.left > 0));
      const { returnSaleId } = await recordReturn(db, {
        originalSaleId: sale.saleId,
        lines: [{ saleLineId: line.saleLineId, qty: 1, disposition: "restock" }],
        userId: pharmacist,
      });
      line.left -= 1;
      say(`return ${returnSaleId}`);
    } else if (roll < 0.25) {
      await deliver(db, supplier, pharmacist, [pick(products).id]);
    } else {
      const chosen = products.filter(() => next() < 0.5);
      if (chosen.length === 0) chosen.push(pick(products));
      const lines = chosen.map((p) => ({ productId: p.id, qty: 1 + Math.floor(next() * 3), unitPriceCents: p.price_cents }));
      for (const l of lines) {
        const stock = await db.get<{ n: number }>(
          "SELECT COALESCE(SUM(qty_remaining), 0) AS n FROM product_batches WHERE product_id = ?",
          [l.productId],
        );
        if (stock!.n < l.qty) await deliver(db, supplier, pharmacist, [l.productId]);
      }
      const sale = await recordSale(db, { lines, method: "cashUSD", khrRate: 4100, userId: pharmacist });
      sold.push({ saleId: sale.saleId, lines: sale.lines.map((l) => ({ saleLineId: l.saleLineId, left: l.baseQty })) });
      say(`sale ${sale.saleId}`);
    }
  }
}

async function main(): Promise<void> {
  const [home, seed, mode] = process.argv.slice(2);
  if (!home || !seed || (mode !== "setup" && mode !== "work")) throw new Error("usage: crashDriver <home> <seed> setup|work");
  const host = startHost({}, home);
  say(`host ${host.pid}`);
  try {
    const db = await createDesktopAdapter(host.invoke);
    if (mode === "setup") await setup(db);
    else await work(db, mulberry32(Number(seed))); // the parent's seed makes a failing run repeatable
  } finally {
    await host.stop();
  }
}

main().then(
  () => process.exit(0),
  (e: unknown) => {
    const text = e instanceof Error ? e.message : String(e);
    // The parent's kill: whatever step was waiting on the backend fails with this.
    if (text.startsWith("quenby-host ended")) {
      say("ended");
      process.exit(0);
    }
    say(`error ${text}`);
    process.exit(1);
  },
);
