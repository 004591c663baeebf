// The SQL bridge alone, through quenby-host: the reads of the long views
// (Inventory, Products, the alerts, the Reports tab) and a year's sale lines
// as the export reads them, each as the page's adapter gets it (db_select,
// the answer parsed) against the same statements run to their end with the
// rows dropped (db_execute): what carrying the rows costs over the SQL. With
// --baseline <another build's quenby-host>, the same reads through that build
// too, paired on a copy of the same data, which side goes first alternating.
// Run by bench/bridge.sh; prints a table, asserts nothing.
import { cpSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { DbAdapter, Row, SqlParam } from "../frontend/data/adapter";
import { loadReport } from "../frontend/counter/dashboardData";
import { exportRows } from "../frontend/ledger/csv";
import { listCategories, listProductsNoPictures } from "../frontend/ledger/catalogue";
import { packUnitsByProduct } from "../frontend/ledger/packUnits";
import { slowMovers } from "../frontend/ledger/reports";
import {
  batchesWithSupplier,
  expiredBatches,
  expiringBatches,
  heldReturns,
  inventoryRows,
  inventoryValueCents,
  lowStock,
  sellableStockMap,
  velocityMap,
} from "../frontend/ledger/stock";
import { lastCountDates } from "../frontend/ledger/stockCounts";
import { openApp, startBenchHost, type BenchHost } from "./host";
import { load, median, paired } from "./measure";
import { BUILD, HOST_BIN, homeOf } from "./paths";

const args = process.argv.slice(2);
const option = (name: string) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const SIZES = (option("--products") ?? "200,3000,10000").split(",").map(Number);
const REPS = Number(option("--reps") ?? 5);
const BASELINE = option("--baseline");
const log = (s: string) => process.stderr.write(s + "\n");

interface Read {
  view: string;
  name: string;
  run(db: DbAdapter): Promise<unknown>;
}

const READS: Read[] = [
  { view: "Inventory", name: "inventoryRows", run: inventoryRows },
  { view: "Inventory", name: "sellableStockMap", run: sellableStockMap },
  { view: "Inventory", name: "packUnitsByProduct", run: packUnitsByProduct },
  { view: "Inventory", name: "velocityMap", run: (db) => velocityMap(db) },
  { view: "Inventory", name: "lastCountDates", run: lastCountDates },
  { view: "Inventory", name: "heldReturns", run: heldReturns },
  { view: "Inventory", name: "inventoryValueCents", run: inventoryValueCents },
  { view: "Products", name: "listProductsNoPictures", run: listProductsNoPictures },
  { view: "Products", name: "listCategories", run: listCategories },
  { view: "alerts", name: "expiredBatches", run: expiredBatches },
  { view: "alerts", name: "expiringBatches", run: (db) => expiringBatches(db, 90) },
  { view: "alerts", name: "lowStock", run: lowStock },
  { view: "alerts", name: "slowMovers", run: (db) => slowMovers(db, 180) },
  { view: "Reports", name: "loadReport (this month)", run: (db) => loadReport(db, "month") },
  { view: "export", name: "a year's sale lines", run: (db) => exportRows(db, "sales") },
];

interface Sent {
  sql: string;
  params: readonly SqlParam[];
  rows?: unknown[];
}

/** The adapter, noting each statement it sends and its answer. */
function noting(db: DbAdapter, sent: Sent[]) {
  const all = async <T = Row>(sql: string, params: readonly SqlParam[] = []) => {
    const st: Sent = { sql, params };
    sent.push(st);
    const rows = await db.all<T>(sql, params);
    st.rows = rows;
    return rows;
  };
  return { ...db, all, get: async <T = Row>(sql: string, params: readonly SqlParam[] = []) => (await all<T>(sql, params))[0] };
}

interface Side {
  label: string;
  host: BenchHost;
  db: DbAdapter;
}

async function side(label: string, bin: string, home: string): Promise<Side> {
  const host = startBenchHost({ bin, home });
  return { label, host, db: await openApp(host) };
}

/** One read on one side: through the bridge as the page reads it, and its statements with their rows dropped. */
async function timeRead(s: Side, read: Read): Promise<{ select: number; sql: number; rows: number; bytes: number }> {
  const sent: Sent[] = [];
  const t0 = performance.now();
  await read.run(noting(s.db, sent));
  const select = performance.now() - t0;
  const t1 = performance.now();
  for (const st of sent) await s.host.invoke("db_execute", { sql: st.sql, params: st.params as unknown[] });
  const sql = performance.now() - t1;
  const rows = sent.reduce((n, st) => n + (st.rows?.length ?? 0), 0);
  const bytes = sent.reduce((n, st) => n + JSON.stringify(st.rows ?? []).length, 0);
  return { select, sql, rows, bytes };
}

const f = (x: number) => (x < 10 ? x.toFixed(2) : x.toFixed(0));

async function main() {
  const lines: string[] = [];
  const head = ["view", "read", "rows", "answer", "SQL alone", "through the bridge", "µs a row over the SQL"];
  if (BASELINE) head.push("baseline's bridge", "this ÷ baseline");
  for (const n of SIZES) {
    const scratch = join(BUILD, "scratch", "bridge");
    rmSync(scratch, { recursive: true, force: true });
    mkdirSync(scratch, { recursive: true });
    const homes = ["this", "baseline"].slice(0, BASELINE ? 2 : 1).map((k) => {
      const home = join(scratch, k);
      cpSync(homeOf(1, n), home, { recursive: true });
      return home;
    });
    const sides = [await side("this build", HOST_BIN, homes[0])];
    if (BASELINE) sides.push(await side("baseline", BASELINE, homes[1]));
    const at = load();
    lines.push(`\n### 1 year, ${n.toLocaleString("en-US")} products (load ${at.toFixed(1)})\n`);
    lines.push(`| ${head.join(" | ")} |`, `|${"---|".repeat(head.length)}`);
    for (const read of READS) {
      // A first run of each, not counted, warms the page cache and the statements.
      for (const s of sides) await timeRead(s, read);
      const runs: (Awaited<ReturnType<typeof timeRead>>)[][] = sides.map(() => []);
      for (let r = 0; r < REPS; r++) {
        const out = BASELINE
          ? await paired(r, () => timeRead(sides[0], read), () => timeRead(sides[1], read))
          : [await timeRead(sides[0], read)];
        out.forEach((o, i) => runs[i].push(o));
      }
      const m = runs.map((rs) => ({
        select: median(rs.map((x) => x.select)),
        sql: median(rs.map((x) => x.sql)),
        rows: rs[0].rows,
        bytes: rs[0].bytes,
      }));
      const cells = [
        read.view,
        read.name,
        m[0].rows.toLocaleString("en-US"),
        `${(m[0].bytes / 1024).toLocaleString("en-US", { maximumFractionDigits: 0 })} KB`,
        `${f(m[0].sql)} ms`,
        `${f(m[0].select)} ms`,
        m[0].rows > 0 ? f(((m[0].select - m[0].sql) * 1000) / m[0].rows) : "—",
      ];
      if (BASELINE) {
        const pairs = runs[0].map((a, i) => a.select / runs[1][i].select);
        cells.push(`${f(m[1].select)} ms`, `${median(pairs).toFixed(2)}×`);
      }
      lines.push(`| ${cells.join(" | ")} |`);
      log(lines[lines.length - 1]);
    }
    for (const s of sides) await s.host.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
  process.stdout.write(
    `Medians of ${REPS} runs after one not counted; load ${load().toFixed(1)} at the end.` +
      (BASELINE ? ` Baseline: ${BASELINE}.` : "") +
      "\n" +
      lines.join("\n") +
      "\n",
  );
}

await main();
