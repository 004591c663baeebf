// The benchmarks: generation (cached), then 1-6, then a table of figures and
// ratios against their targets. Run by bench/run.sh.
import { execFileSync } from "node:child_process";
import { copyFileSync, cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { DbAdapter } from "../frontend/data/adapter";
import { createDesktopAdapter, type Invoke } from "../frontend/data/desktopAdapter";
import { migrate } from "../frontend/data/migrate";
import { recordSale, type SaleInput } from "../frontend/ledger/sales";
import { GENERATOR_VERSION, generate } from "./generate";
import { startBenchHost, type BenchHost } from "./host";
import { BENCH_BIN, BUILD, DATA, HOST_BIN, dbFileOf, folderOf, homeOf, plainCopyOf } from "./paths";
import { SUGGESTED_INDEXES, dashboard, registerReload, report30, type Read } from "./queries";

const SALES = Number(process.env.BENCH_SALES ?? 200);
const REPEAT = Number(process.env.BENCH_REPEAT ?? 3);
const SCRATCH = join(BUILD, "scratch");
const log = (s: string) => process.stderr.write(s + "\n");

interface Row {
  bench: string;
  figure: string;
  value: string;
  ratio?: number;
  target?: number;
}
const rows: Row[] = [];
const peaks: Record<string, number> = {};
const notes: string[] = [];

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x: number) => `${x.toFixed(x < 10 ? 3 : 1)} ms`;

function envFor(home: string) {
  return { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state") };
}

function tool(home: string, args: string[]): string {
  return execFileSync(BENCH_BIN, args, { env: envFor(home), encoding: "utf8", maxBuffer: 1 << 26 });
}

// ---------------------------------------------------------------------------
// Cached databases

function markerOf(years: number) {
  return join(homeOf(years), "generated.json");
}

async function ensureDatabase(years: number): Promise<void> {
  const marker = markerOf(years);
  const fresh = existsSync(marker) && JSON.parse(readFileSync(marker, "utf8")).version === GENERATOR_VERSION;
  if (!fresh || process.env.BENCH_REGENERATE === "1") {
    const home = homeOf(years);
    rmSync(home, { recursive: true, force: true });
    rmSync(plainCopyOf(years), { force: true });
    mkdirSync(home, { recursive: true });
    log(`generating the ${years}-year database...`);
    const host = startBenchHost({ bin: HOST_BIN, home });
    const db = await createDesktopAdapter(host.invoke);
    const g = await generate(db, years, log);
    await db.close(); // the last connection's close folds the write-ahead log in
    await host.stop();
    writeFileSync(marker, JSON.stringify({ version: GENERATOR_VERSION, ...g }));
    log(`  done in ${g.seconds.toFixed(0)} s, ${(statSync(dbFileOf(home)).size / 1e6).toFixed(0)} MB`);
  }
  if (!existsSync(plainCopyOf(years))) {
    const home = homeOf(years);
    tool(home, ["decrypt", folderOf(home), dbFileOf(home), plainCopyOf(years)]);
  }
}

// ---------------------------------------------------------------------------
// Helpers

async function openApp(host: BenchHost): Promise<DbAdapter> {
  const db = await createDesktopAdapter(host.invoke);
  await migrate(db);
  return db;
}

async function runReads(db: DbAdapter, reads: Read[], perRead?: Map<string, number[]>): Promise<number> {
  const t0 = performance.now();
  for (const r of reads) {
    const a = performance.now();
    await r.run(db);
    const took = performance.now() - a;
    if (took > 2000) log(`  slow: ${r.name} ${(took / 1000).toFixed(1)} s`);
    if (perRead) {
      const list = perRead.get(r.name) ?? [];
      list.push(took);
      perRead.set(r.name, list);
    }
  }
  return performance.now() - t0;
}

async function timeRepeated(fn: () => Promise<number>, n = REPEAT): Promise<number> {
  await fn(); // warm the page cache and the plan
  const xs: number[] = [];
  for (let i = 0; i < n; i++) xs.push(await fn());
  return median(xs);
}

// ---------------------------------------------------------------------------
// 1. The sale

interface SaleRun {
  perSale: number;
  statements: { sql: string; params: unknown[] }[];
}

async function saleRun(host: BenchHost): Promise<SaleRun> {
  const recorded: { sql: string; params: unknown[] }[] = [];
  let recording = false;
  const invoke: Invoke = (name, args) => {
    if (recording && (name === "db_execute" || name === "db_select")) recorded.push({ sql: String(args!.sql), params: args!.params as unknown[] });
    return host.invoke(name, args);
  };
  const db = await createDesktopAdapter(invoke);
  await migrate(db);
  const prices = new Map(
    (await db.all<{ id: number; price_cents: number }>("SELECT id, price_cents FROM products WHERE id <= 500")).map((r) => [r.id, r.price_cents]),
  );
  const strip = await db.all<{ id: number; product_id: number; price_cents: number }>(
    "SELECT id, product_id, price_cents FROM product_uoms WHERE position = 0 AND product_id <= 500 ORDER BY product_id",
  );
  const input = (i: number): SaleInput => {
    const lines = [0, 1, 2, 3].map((j) => {
      const id = ((i * 4 + j) % 400) + 1;
      return { productId: id, qty: 1, unitPriceCents: prices.get(id)! };
    });
    const pack = strip[i % strip.length];
    lines.push({ productId: pack.product_id, qty: 1, unitPriceCents: pack.price_cents, uomId: pack.id } as never);
    const total = lines.reduce((s, l) => s + l.qty * l.unitPriceCents, 0);
    const cash = Math.floor(total / 2);
    return {
      lines,
      payments: [
        { method: "cashUSD", amount: cash / 100, currency: "USD" },
        { method: "aba", amount: (total - cash) / 100, currency: "USD", reference: "4821" },
      ],
      khrRate: 4100,
      userId: 3,
    };
  };
  for (let i = 0; i < 20; i++) await recordSale(db, input(i));
  const times: number[] = [];
  for (let i = 20; i < 20 + SALES; i++) {
    recording = i === 20;
    const t0 = performance.now();
    await recordSale(db, input(i));
    times.push(performance.now() - t0);
    recording = false;
  }
  return { perSale: median(times), statements: recorded };
}

async function benchSale(): Promise<void> {
  log("1. the sale...");
  rmSync(SCRATCH, { recursive: true, force: true });
  mkdirSync(SCRATCH, { recursive: true });
  const encHome = join(SCRATCH, "sale-enc");
  cpSync(homeOf(1), encHome, { recursive: true });
  const plainFile = join(SCRATCH, "sale-plain.db");
  copyFileSync(plainCopyOf(1), plainFile);

  const enc = startBenchHost({ bin: HOST_BIN, home: encHome });
  const e = await saleRun(enc);
  // An empty command: frame, worker pool, JSON and the Db mutex, no SQL.
  const empty: number[] = [];
  for (let i = 0; i < 2000; i++) {
    const t0 = performance.now();
    await enc.invoke("db_open_reported");
    empty.push(performance.now() - t0);
  }
  const emptyRtt = median(empty);
  peaks["1. sale (encrypted)"] = enc.peakKiB();
  await enc.stop();

  const plain = startBenchHost({ bin: BENCH_BIN, args: ["host", "--plain", plainFile], home: join(SCRATCH, "sale-plain-home") });
  const p = await saleRun(plain);
  peaks["1. sale (plain)"] = plain.peakKiB();
  await plain.stop();

  const stmts = join(SCRATCH, "sale-statements.json");
  writeFileSync(stmts, JSON.stringify(e.statements));
  const nativeEnc = JSON.parse(tool(encHome, ["native", dbFileOf(encHome), folderOf(encHome), stmts, String(SALES)])).median_ms;
  const nativePlain = JSON.parse(tool(encHome, ["native", plainFile, "-", stmts, String(SALES)])).median_ms;
  const n = e.statements.length;

  rows.push({ bench: "1 sale", figure: `5 lines, 2 legs, ${n} statements: page → host → SQLCipher`, value: ms(e.perSale) });
  rows.push({ bench: "1 sale", figure: "same on a plain database, same road", value: ms(p.perSale) });
  rows.push({ bench: "1 sale", figure: "encrypted ÷ plain (through the host)", value: "", ratio: e.perSale / p.perSale, target: 1.15 });
  rows.push({ bench: "1 sale", figure: "same statements natively, one transaction (encrypted / plain)", value: `${ms(nativeEnc)} / ${ms(nativePlain)}` });
  rows.push({ bench: "1 sale", figure: "encrypted ÷ plain (native)", value: "", ratio: nativeEnc / nativePlain, target: 1.15 });
  rows.push({ bench: "1 sale", figure: "through the host ÷ native (encrypted)", value: "", ratio: e.perSale / nativeEnc });
  rows.push({ bench: "1 sale", figure: "empty command round trip (db_open_reported)", value: ms(emptyRtt) });
  rows.push({ bench: "1 sale", figure: "per statement through the host", value: ms(e.perSale / n), ratio: e.perSale / n / emptyRtt, target: 1.5 });
  rows.push({ bench: "1 sale", figure: "dispatch per statement (host − native) ÷ empty round trip", value: ms((e.perSale - nativeEnc) / n), ratio: (e.perSale - nativeEnc) / n / emptyRtt, target: 1.5 });
}

// ---------------------------------------------------------------------------
// 2. The register's reload

async function benchRegister(): Promise<void> {
  log("2. the register's reload (5 years)...");
  const host = startBenchHost({ bin: HOST_BIN, home: homeOf(5) });
  const db = await createDesktopAdapter(host.invoke);
  const withPics = await timeRepeated(() => runReads(db, registerReload()));
  const peakWith = host.peakKiB();
  const without = await timeRepeated(() => runReads(db, registerReload({ noPictures: true })));
  await db.close();
  peaks["2. register reload"] = peakWith;
  await host.stop();
  rows.push({ bench: "2 register", figure: "reload with pictures (the page's functions; products read twice)", value: ms(withPics) });
  rows.push({ bench: "2 register", figure: "reload without pictures (bench's own products SQL)", value: ms(without) });
  rows.push({ bench: "2 register", figure: "with ÷ without pictures", value: "", ratio: withPics / without, target: 2 });
}

// ---------------------------------------------------------------------------
// 3. Dashboard and 30-day report

interface Figures {
  dash: number;
  report: number;
  perRead: Map<string, number[]>;
}

async function dashboardFigures(home: string, label: string, indexes = false): Promise<Figures> {
  const host = startBenchHost({ bin: HOST_BIN, home });
  const db = await createDesktopAdapter(host.invoke);
  if (indexes) for (const sql of SUGGESTED_INDEXES) await db.run(sql);
  const perRead = new Map<string, number[]>();
  const dash = await timeRepeated(() => runReads(db, dashboard(), perRead));
  const report = await timeRepeated(() => runReads(db, report30(), perRead));
  peaks[`3. dashboard ${label}`] = host.peakKiB();
  await db.close();
  await host.stop();
  return { dash, report, perRead };
}

interface Statement {
  sql: string;
  params: unknown[];
  ms: number;
  plan?: string;
}

/** Runs each read once, recording its statements with their times and plans. */
async function explain(home: string, reads: Read[]): Promise<Map<string, Statement[]>> {
  const host = startBenchHost({ bin: HOST_BIN, home });
  let current: Statement[] | undefined;
  const invoke: Invoke = async (name, args) => {
    const t0 = performance.now();
    const out = await host.invoke(name, args);
    if (current && name === "db_select") current.push({ sql: String(args!.sql), params: args!.params as unknown[], ms: performance.now() - t0 });
    return out;
  };
  const db = await createDesktopAdapter(invoke);
  const byRead = new Map<string, Statement[]>();
  for (const r of reads) {
    await r.run(db); // warm, as the timed runs were
    current = [];
    await r.run(db);
    byRead.set(r.name, current);
    current = undefined;
  }
  for (const list of byRead.values()) {
    for (const st of list) {
      const rows = await db.all<{ detail: string }>(`EXPLAIN QUERY PLAN ${st.sql}`, st.params as never);
      st.plan = rows.map((r) => r.detail).join(" | ");
    }
  }
  await db.close();
  await host.stop();
  return byRead;
}

const oneLine = (sql: string) => sql.replace(/\s+/g, " ").trim();

async function benchDashboard(): Promise<void> {
  log("3. dashboard and 30-day report (1 and 5 years)...");
  const y1 = await dashboardFigures(homeOf(1), "1y");
  const y5 = await dashboardFigures(homeOf(5), "5y");
  rows.push({ bench: "3 dashboard", figure: "dashboard 1y / 5y (the page's functions)", value: `${ms(y1.dash)} / ${ms(y5.dash)}`, ratio: y5.dash / y1.dash, target: 1.3 });
  rows.push({ bench: "3 dashboard", figure: "30-day report 1y / 5y (the page's functions)", value: `${ms(y1.report)} / ${ms(y5.report)}`, ratio: y5.report / y1.report, target: 1.3 });

  // A separate variant: the same functions with SUGGESTED_INDEXES, on scratch copies only.
  mkdirSync(SCRATCH, { recursive: true });
  const indexed: Figures[] = [];
  for (const years of [1, 5]) {
    const home = join(SCRATCH, `dash-${years}y`);
    rmSync(home, { recursive: true, force: true });
    cpSync(homeOf(years), home, { recursive: true });
    indexed.push(await dashboardFigures(home, `${years}y + suggested indexes (scratch)`, true));
    rmSync(home, { recursive: true, force: true });
  }
  const [i1, i5] = indexed;
  rows.push({ bench: "3 dashboard", figure: "variant, suggested indexes on scratch copies: dashboard 1y / 5y", value: `${ms(i1.dash)} / ${ms(i5.dash)}`, ratio: i5.dash / i1.dash, target: 1.3 });
  rows.push({ bench: "3 dashboard", figure: "variant, suggested indexes on scratch copies: report 1y / 5y", value: `${ms(i1.report)} / ${ms(i5.report)}`, ratio: i5.report / i1.report, target: 1.3 });

  // The slowest reads on five years, with the plans of their statements.
  const slowest = [...y5.perRead.entries()]
    .map(([name, xs]) => ({ name, t5: median(xs), t1: median(y1.perRead.get(name) ?? [0]), ti: median(i5.perRead.get(name) ?? [0]) }))
    .sort((a, b) => b.t5 - a.t5)
    .slice(0, 8);
  const statements = await explain(homeOf(5), [...dashboard(), ...report30()].filter((r) => slowest.some((s) => s.name === r.name)));
  notes.push("Slowest reads on 5 years (median ms: 1y → 5y; 5y with the suggested indexes), each statement's time and plan on 5 years:");
  for (const s of slowest) {
    notes.push(`  ${s.name}: ${s.t1.toFixed(1)} → ${s.t5.toFixed(1)} ms; indexed ${s.ti.toFixed(1)} ms`);
    for (const st of (statements.get(s.name) ?? []).filter((x) => x.ms >= 1)) {
      notes.push(`    ${st.ms.toFixed(1)} ms: ${oneLine(st.sql).slice(0, 90)}`);
      notes.push(`      plan: ${st.plan}`);
    }
  }
}

// ---------------------------------------------------------------------------
// 4 and 5. Opening and backup

async function benchOpenAndBackup(): Promise<void> {
  log("4. opening with the migration checks, 5. backup (5 years)...");
  const home = homeOf(5);
  const integrity = Math.min(
    ...[0, 1].map(() => JSON.parse(tool(home, ["integrity", plainCopyOf(5)])).ms as number),
  );
  const opens: number[] = [];
  let host!: BenchHost;
  for (let i = 0; i < 2; i++) {
    host = startBenchHost({ bin: HOST_BIN, home });
    const t0 = performance.now();
    const db = await openApp(host);
    opens.push(performance.now() - t0);
    if (i === 0) {
      await db.close();
      peaks["4. open + checks"] = host.peakKiB();
      await host.stop();
    }
  }
  const open = Math.min(...opens);
  rows.push({ bench: "4 open", figure: "db_open + migration checks (encrypted, 5y)", value: ms(open) });
  rows.push({ bench: "4 open", figure: "PRAGMA integrity_check, same data unencrypted", value: ms(integrity) });
  rows.push({ bench: "4 open", figure: "open ÷ integrity check", value: "", ratio: open / integrity, target: 2 });

  const backups = join(folderOf(home), "backups");
  const name = "quenby-backup-bench.db";
  let backup = NaN;
  try {
    const t0 = performance.now();
    await host.invoke("db_backup", { name });
    backup = performance.now() - t0;
  } catch (e) {
    notes.push(`db_backup failed: ${String(e)}`);
  }
  peaks["5. backup"] = host.peakKiB();
  await host.invoke("db_close");
  await host.stop();
  for (const f of existsSync(backups) ? readdirSync(backups) : []) if (f.startsWith("quenby-backup-bench")) rmSync(join(backups, f));
  const copyTo = join(SCRATCH, "copy.db");
  mkdirSync(SCRATCH, { recursive: true });
  const t0 = performance.now();
  copyFileSync(dbFileOf(home), copyTo);
  const copy = performance.now() - t0;
  rmSync(copyTo);
  rows.push({ bench: "5 backup", figure: "db_backup (5y)", value: ms(backup) });
  rows.push({ bench: "5 backup", figure: "plain file copy of quenby.db", value: ms(copy) });
  rows.push({ bench: "5 backup", figure: "backup ÷ file copy", value: "", ratio: backup / copy, target: 3 });
}

// ---------------------------------------------------------------------------

function printTable(): void {
  const out: string[] = [];
  out.push("| bench | figure | value | ratio | target | |");
  out.push("|---|---|---|---|---|---|");
  for (const r of rows) {
    const ratio = r.ratio === undefined ? "" : `${r.ratio.toFixed(2)}×`;
    const target = r.target === undefined ? "" : `≤ ${r.target}×`;
    const verdict = r.ratio === undefined || r.target === undefined ? "" : r.ratio <= r.target ? "ok" : "MISS";
    out.push(`| ${r.bench} | ${r.figure} | ${r.value} | ${ratio} | ${target} | ${verdict} |`);
  }
  for (const [k, v] of Object.entries(peaks)) out.push(`| 6 memory | peak VmHWM of the backend, ${k} | ${(v / 1024).toFixed(1)} MiB | | | |`);
  const text = [out.join("\n"), "", ...notes].join("\n");
  console.log(text);
  writeFileSync(join(BUILD, "bench-results.md"), text + "\n");
}

const only = process.argv.slice(2);
const want = (n: string) => only.length === 0 || only.includes(n);
const t0 = performance.now();
await ensureDatabase(1);
await ensureDatabase(5);
log(`databases ready (${((performance.now() - t0) / 1000).toFixed(0)} s); data in ${DATA}`);
if (want("1")) await benchSale();
if (want("2")) await benchRegister();
if (want("3")) await benchDashboard();
if (want("4") || want("5")) await benchOpenAndBackup();
rmSync(SCRATCH, { recursive: true, force: true });
printTable();
log(`all done in ${((performance.now() - t0) / 1000).toFixed(0)} s`);
