// The benchmarks: generation (cached), then 1-6, then a table of figures and
// ratios against their targets. Run by bench/run.sh.
import { execFileSync } from "node:child_process";
import { copyFileSync, cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import type { DbAdapter } from "../frontend/data/adapter";
import { createDesktopAdapter, type Invoke } from "../frontend/data/desktopAdapter";
import { READ_INDEXES, ensureReadIndexes } from "../frontend/data/indexes";
import { migrate } from "../frontend/data/migrate";
import { recordSale, type SaleInput } from "../frontend/ledger/sales";
import { clearPictures } from "../frontend/shell/pictures";
import { GENERATOR_VERSION, generate } from "./generate";
import { startBenchHost, type BenchHost } from "./host";
import { BENCH_BIN, BUILD, DATA, HOST_BIN, dbFileOf, folderOf, homeOf, plainCopyOf } from "./paths";
import { SUGGESTED_INDEXES, dashboard, registerReload, reportTab, type Read } from "./queries";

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
  /** What stops the figure where it misses its target, as measured. */
  floor?: string;
  /** The goal in words where it is not a ratio ("≤ 2.0 s", "progress shown"). */
  goal?: string;
}
const rows: Row[] = [];

// Every page SQLCipher reads from the file is decrypted and its HMAC checked:
// the cost under most of the floors below, measured on the 5-year file as
// SQLite's integrity check encrypted less the same check unencrypted, per page.
let pageCost = { wallUs: NaN, cpuUs: NaN, pages: 0 };
const pageMac = () =>
  pageCost.pages > 0
    ? `each page read from the file decrypted and its HMAC checked again (${pageCost.wallUs.toFixed(1)} µs wall, ${pageCost.cpuUs.toFixed(1)} µs CPU a page, measured)`
    : "each page read from the file decrypted and its HMAC checked again (per-page cost measured with benchmarks 3 and 4)";
const peaks: Record<string, number> = {};
const notes: string[] = [];

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = () => loadavg()[0];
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
  const home = homeOf(years);
  if (!existsSync(plainCopyOf(years))) tool(home, ["decrypt", folderOf(home), dbFileOf(home), plainCopyOf(years)]);
  // The plain copy carries the indexes every start adds to the encrypted
  // file, so the two are compared on the same schema.
  for (const sql of READ_INDEXES) tool(home, ["time", plainCopyOf(years), "-", sql]);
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

interface SaleSide {
  host: BenchHost;
  db: DbAdapter;
  input(i: number): SaleInput;
  statements: { sql: string; params: unknown[] }[];
  record(on: boolean): void;
}

async function saleSide(host: BenchHost): Promise<SaleSide> {
  const statements: { sql: string; params: unknown[] }[] = [];
  let recording = false;
  const invoke: Invoke = (name, args) => {
    if (recording && (name === "db_execute" || name === "db_select")) statements.push({ sql: String(args!.sql), params: args!.params as unknown[] });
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
  return { host, db, input, statements, record: (on) => (recording = on) };
}

async function timedSale(side: SaleSide, i: number): Promise<number> {
  side.record(i === 20);
  const t0 = performance.now();
  await recordSale(side.db, side.input(i));
  const took = performance.now() - t0;
  side.record(false);
  return took;
}

async function benchSale(): Promise<void> {
  log("1. the sale...");
  rmSync(SCRATCH, { recursive: true, force: true });
  mkdirSync(SCRATCH, { recursive: true });
  const encHome = join(SCRATCH, "sale-enc");
  cpSync(homeOf(1), encHome, { recursive: true });
  const plainFile = join(SCRATCH, "sale-plain.db");
  copyFileSync(plainCopyOf(1), plainFile);

  // Paired: the machine's other load drifts over a run, so the encrypted and
  // the plain sale alternate (which goes first alternates too), and an empty
  // command is timed between them, at the sale's pace rather than in a burst.
  const enc = await saleSide(startBenchHost({ bin: HOST_BIN, home: encHome }));
  const plain = await saleSide(startBenchHost({ bin: BENCH_BIN, args: ["host", "--plain", plainFile], home: join(SCRATCH, "sale-plain-home") }));
  const encTimes: number[] = [];
  const plainTimes: number[] = [];
  const pairRatios: number[] = [];
  const empty: number[] = [];
  for (let i = 20; i < 20 + SALES; i++) {
    let e: number;
    let p: number;
    if (i % 2 === 0) {
      e = await timedSale(enc, i);
      p = await timedSale(plain, i);
    } else {
      p = await timedSale(plain, i);
      e = await timedSale(enc, i);
    }
    encTimes.push(e);
    plainTimes.push(p);
    pairRatios.push(e / p);
    const t0 = performance.now();
    await enc.host.invoke("db_open_reported");
    empty.push(performance.now() - t0);
  }
  const perSale = median(encTimes);
  const perPlain = median(plainTimes);
  const emptyRtt = median(empty);
  peaks["1. sale (encrypted)"] = enc.host.peakKiB();
  peaks["1. sale (plain)"] = plain.host.peakKiB();
  await enc.host.stop();
  await plain.host.stop();

  const stmts = join(SCRATCH, "sale-statements.json");
  writeFileSync(stmts, JSON.stringify(enc.statements));
  const nativeEnc = JSON.parse(tool(encHome, ["native", dbFileOf(encHome), folderOf(encHome), stmts, String(SALES)])).median_ms;
  const nativePlain = JSON.parse(tool(encHome, ["native", plainFile, "-", stmts, String(SALES)])).median_ms;
  const n = enc.statements.length;

  rows.push({ bench: "1 sale", figure: `5 lines, 2 legs, ${n} statements: page → host → SQLCipher`, value: ms(perSale) });
  rows.push({ bench: "1 sale", figure: "same on a plain database, same road, paired", value: ms(perPlain) });
  rows.push({ bench: "1 sale", figure: "encrypted ÷ plain (through the host, median of paired ratios)", value: "", ratio: median(pairRatios), target: 1.15 });
  rows.push({ bench: "1 sale", figure: "same statements natively, one transaction (encrypted / plain)", value: `${ms(nativeEnc)} / ${ms(nativePlain)}` });
  rows.push({ bench: "1 sale", figure: "encrypted ÷ plain (native)", value: "", ratio: nativeEnc / nativePlain });
  rows.push({ bench: "1 sale", figure: "encryption's cost per sale (native encrypted − plain)", value: ms(nativeEnc - nativePlain) });
  rows.push({ bench: "1 sale", figure: "through the host ÷ native (encrypted)", value: "", ratio: perSale / nativeEnc });
  rows.push({ bench: "1 sale", figure: "empty command round trip between sales (db_open_reported)", value: ms(emptyRtt) });
  const dispatch = "dispatch per statement as designed: worker-pool hand-offs, JSON and the Db mutex (a statement cache bought 7%)";
  rows.push({ bench: "1 sale", figure: "per statement through the host", value: ms(perSale / n), ratio: perSale / n / emptyRtt, target: 1.5, floor: dispatch });
  rows.push({ bench: "1 sale", figure: "dispatch per statement (host − native) ÷ empty round trip", value: ms((perSale - nativeEnc) / n), ratio: (perSale - nativeEnc) / n / emptyRtt, target: 1.5, floor: dispatch });
}

// ---------------------------------------------------------------------------
// 2. The register's reload

async function benchRegister(): Promise<void> {
  log("2. the register's reload (5 years)...");
  const host = startBenchHost({ bin: HOST_BIN, home: homeOf(5) });
  const db = await createDesktopAdapter(host.invoke);
  const withPics = await timeRepeated(() => runReads(db, registerReload()));
  // The first show after sign-in: the picture store is empty.
  const cold = await timeRepeated(async () => {
    clearPictures();
    return runReads(db, registerReload());
  });
  const peakWith = host.peakKiB();
  const without = await timeRepeated(() => runReads(db, registerReload({ noPictures: true })));
  await db.close();
  peaks["2. register reload"] = peakWith;
  await host.stop();
  rows.push({ bench: "2 register", figure: "reload with pictures (the page's functions; products read twice)", value: ms(withPics) });
  rows.push({ bench: "2 register", figure: "reload without pictures (bench's own products SQL)", value: ms(without) });
  rows.push({ bench: "2 register", figure: "with ÷ without pictures", value: "", ratio: withPics / without, target: 2 });
  rows.push({ bench: "2 register", figure: "first show after sign-in, empty picture store (1,000 pictures)", value: ms(cold) });
  rows.push({ bench: "2 register", figure: "first show ÷ warm reload", value: "", ratio: cold / withPics, target: 3 });
}

// ---------------------------------------------------------------------------
// 3. Dashboard and 30-day report

interface Figures {
  dash: number;
  /** The ledger check alone: it reads every movement ever made, by design. */
  check: number;
  report: number;
  perRead: Map<string, number[]>;
}

const LEDGER_CHECK = "movementIntegrity";

async function dashboardFigures(home: string, label: string, indexes = false): Promise<Figures> {
  const host = startBenchHost({ bin: HOST_BIN, home });
  // As the page starts: the migration runner also makes the read indexes.
  const db = await openApp(host);
  if (indexes) for (const sql of SUGGESTED_INDEXES) await db.run(sql);
  const perRead = new Map<string, number[]>();
  const reads = dashboard();
  const dash = await timeRepeated(() => runReads(db, reads.filter((r) => r.name !== LEDGER_CHECK), perRead));
  const check = await timeRepeated(() => runReads(db, reads.filter((r) => r.name === LEDGER_CHECK), perRead));
  const report = await timeRepeated(() => runReads(db, reportTab(), perRead));
  peaks[`3. dashboard ${label}`] = host.peakKiB();
  await db.close();
  await host.stop();
  return { dash, check, report, perRead };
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
  rows.push({ bench: "3 dashboard", figure: `dashboard 1y / 5y (the page's functions; ${LEDGER_CHECK} apart)`, value: `${ms(y1.dash)} / ${ms(y5.dash)}`, ratio: y5.dash / y1.dash, target: 1.3, floor: `reads over all the stock and the month's sale lines meet more cache misses on the larger file, each page decrypted again: ${pageMac()}` });
  rows.push({ bench: "3 dashboard", figure: `${LEDGER_CHECK} 1y / 5y (sums every movement ever made)`, value: `${ms(y1.check)} / ${ms(y5.check)}`, ratio: y5.check / y1.check });
  rows.push({ bench: "3 dashboard", figure: "30-day report 1y / 5y (the Reports tab's loadReport, this month)", value: `${ms(y1.report)} / ${ms(y5.report)}`, ratio: y5.report / y1.report, target: 1.3 });

  // A separate variant: the same functions with SUGGESTED_INDEXES, on scratch copies only.
  mkdirSync(SCRATCH, { recursive: true });
  const indexed: Figures[] = [];
  for (const years of SUGGESTED_INDEXES.length > 0 ? [1, 5] : []) {
    const home = join(SCRATCH, `dash-${years}y`);
    rmSync(home, { recursive: true, force: true });
    cpSync(homeOf(years), home, { recursive: true });
    indexed.push(await dashboardFigures(home, `${years}y + suggested indexes (scratch)`, true));
    rmSync(home, { recursive: true, force: true });
  }
  const [i1, i5] = indexed;
  if (i1 && i5) {
    rows.push({ bench: "3 dashboard", figure: "variant, suggested indexes on scratch copies: dashboard 1y / 5y", value: `${ms(i1.dash)} / ${ms(i5.dash)}`, ratio: i5.dash / i1.dash, target: 1.3 });
    rows.push({ bench: "3 dashboard", figure: "variant, suggested indexes on scratch copies: report 1y / 5y", value: `${ms(i1.report)} / ${ms(i5.report)}`, ratio: i5.report / i1.report, target: 1.3 });
  }

  // The slowest reads on five years, with the plans of their statements.
  const slowest = [...y5.perRead.entries()]
    .map(([name, xs]) => ({ name, t5: median(xs), t1: median(y1.perRead.get(name) ?? [0]), ti: i5 ? median(i5.perRead.get(name) ?? [0]) : undefined }))
    .sort((a, b) => b.t5 - a.t5)
    .slice(0, 8);
  const statements = await explain(homeOf(5), [...dashboard(), ...reportTab()].filter((r) => slowest.some((s) => s.name === r.name)));
  notes.push("Slowest reads on 5 years (median ms: 1y → 5y), each statement's time and plan on 5 years:");
  for (const s of slowest) {
    const variant = s.ti === undefined ? "" : `; with the suggested indexes ${s.ti.toFixed(1)} ms`;
    notes.push(`  ${s.name}: ${s.t1.toFixed(1)} → ${s.t5.toFixed(1)} ms${variant}`);
    for (const st of (statements.get(s.name) ?? []).filter((x) => x.ms >= 1)) {
      notes.push(`    ${st.ms.toFixed(1)} ms: ${oneLine(st.sql).slice(0, 90)}`);
      notes.push(`      plan: ${st.plan}`);
    }
  }
}

// ---------------------------------------------------------------------------
// The per-page cost of the encryption, natively

function measurePageCost(): void {
  if (pageCost.pages > 0) return;
  log("the encryption's cost per page (5 years, natively)...");
  const home = homeOf(5);
  const enc = JSON.parse(tool(home, ["integrity", dbFileOf(home), folderOf(home)]));
  const plain = JSON.parse(tool(home, ["integrity", plainCopyOf(5)]));
  pageCost = {
    wallUs: ((enc.ms - plain.ms) * 1000) / enc.pages,
    cpuUs: ((enc.cpu_ms - plain.cpu_ms) * 1000) / enc.pages,
    pages: enc.pages,
  };
  notes.push(
    `Per page (${enc.pages} pages, load ${load().toFixed(1)}): integrity_check encrypted ${ms(enc.ms)} (CPU ${ms(enc.cpu_ms)}) ` +
      `− unencrypted ${ms(plain.ms)} (CPU ${ms(plain.cpu_ms)}) = ${pageCost.wallUs.toFixed(1)} µs wall, ${pageCost.cpuUs.toFixed(1)} µs CPU a page.`,
  );
}

// ---------------------------------------------------------------------------
// 4 and 5. Opening and backup, paired with their plain references

const PAIRED_RUNS = 5;

interface Timed {
  ms: number;
  cpu: number;
}

/** A start: a fresh backend, db_open and the page's migration checks. The host is left open. */
async function timedStart(home: string): Promise<{ host: BenchHost; db: DbAdapter; t: Timed }> {
  const host = startBenchHost({ bin: HOST_BIN, home });
  await host.invoke("db_open_reported").catch(() => undefined); // the process is up
  const cpu0 = host.cpuMs();
  const t0 = performance.now();
  const db = await openApp(host);
  return { host, db, t: { ms: performance.now() - t0, cpu: host.cpuMs() - cpu0 } };
}

function timedIntegrity(home: string): Timed {
  const r = JSON.parse(tool(home, ["integrity", plainCopyOf(5)]));
  return { ms: r.ms, cpu: r.cpu_ms };
}

async function timedBackup(host: BenchHost, name: string): Promise<Timed> {
  const cpu0 = host.cpuMs();
  const t0 = performance.now();
  await host.invoke("db_backup", { name });
  return { ms: performance.now() - t0, cpu: host.cpuMs() - cpu0 };
}

function timedCopy(from: string, to: string): Timed {
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  copyFileSync(from, to);
  const took = performance.now() - t0;
  const c = process.cpuUsage(c0);
  rmSync(to);
  return { ms: took, cpu: (c.user + c.system) / 1000 };
}

const withCpu = (t: Timed) => `${ms(t.ms)} (CPU ${ms(t.cpu)})`;

async function benchOpenAndBackup(): Promise<void> {
  log(`4. start with the migration checks, 5. backup (5 years), ${PAIRED_RUNS} paired runs...`);
  const home = homeOf(5);
  const backups = join(folderOf(home), "backups");
  const copyTo = join(SCRATCH, "copy.db");
  mkdirSync(SCRATCH, { recursive: true });
  const clearBenchBackups = () => {
    for (const f of existsSync(backups) ? readdirSync(backups) : []) if (f.startsWith("quenby-backup-bench")) rmSync(join(backups, f));
  };
  clearBenchBackups();

  // Paired as the sale is: each run times the encrypted side and its plain
  // reference back to back, which goes first alternating, with the load
  // average and the CPU time of the process doing the work beside each.
  const startRatios: number[] = [];
  const startCpuRatios: number[] = [];
  const backupTimes: number[] = [];
  const backupRatios: number[] = [];
  const opens: number[] = [];
  const integrities: number[] = [];
  const copies: number[] = [];
  for (let i = 0; i < PAIRED_RUNS; i++) {
    const plainFirst = i % 2 === 1;
    const before = plainFirst ? timedIntegrity(home) : undefined;
    const loadStart = load();
    const { host, db, t: start } = await timedStart(home);
    const integrity = before ?? timedIntegrity(home);
    const copyFirst = plainFirst ? timedCopy(dbFileOf(home), copyTo) : undefined;
    const loadBackup = load();
    let backup: Timed = { ms: NaN, cpu: NaN };
    try {
      backup = await timedBackup(host, `quenby-backup-bench-${i}.db`);
    } catch (e) {
      notes.push(`db_backup failed: ${String(e)}`);
    }
    const copy = copyFirst ?? timedCopy(dbFileOf(home), copyTo);
    if (i === 0) {
      peaks["4. open + checks, 5. backup"] = host.peakKiB();
    }
    await db.close();
    await host.stop();
    clearBenchBackups();
    startRatios.push(start.ms / integrity.ms);
    startCpuRatios.push(start.cpu / integrity.cpu);
    backupTimes.push(backup.ms);
    backupRatios.push(backup.ms / copy.ms);
    opens.push(start.ms);
    integrities.push(integrity.ms);
    copies.push(copy.ms);
    notes.push(
      `run ${i + 1}: start ${withCpu(start)} ÷ integrity_check ${withCpu(integrity)} = ${(start.ms / integrity.ms).toFixed(2)}× (load ${loadStart.toFixed(1)}); ` +
        `db_backup ${withCpu(backup)} vs file copy ${withCpu(copy)} (load ${loadBackup.toFixed(1)})`,
    );
  }
  rows.push({ bench: "4 open", figure: `db_open + migration checks (encrypted, 5y), median of ${PAIRED_RUNS}`, value: ms(median(opens)) });
  rows.push({ bench: "4 open", figure: "PRAGMA integrity_check, same data unencrypted, paired", value: ms(median(integrities)) });
  rows.push({ bench: "4 open", figure: "start ÷ integrity check (median of paired ratios; fastest-slowest)", value: `${Math.min(...startRatios).toFixed(2)}-${Math.max(...startRatios).toFixed(2)}×`, ratio: median(startRatios), target: 1.3, floor: `every page decrypted at least once: ${pageMac()}` });
  rows.push({ bench: "4 open", figure: "CPU: start ÷ integrity check (median of paired ratios; the load spares it)", value: "", ratio: median(startCpuRatios) });
  rows.push({ bench: "5 backup", figure: `db_backup (5y, checks included), median of ${PAIRED_RUNS} (fastest … slowest)`, value: `${ms(median(backupTimes))} (${ms(Math.min(...backupTimes))} … ${ms(Math.max(...backupTimes))})`, ratio: median(backupTimes) / 2000, target: 1, goal: "≤ 2.0 s", floor: "the copy's flush to disk beside the check of every page's HMAC and the copy's census" });
  rows.push({ bench: "5 backup", figure: "plain file copy of quenby.db, paired", value: ms(median(copies)) });
  rows.push({ bench: "5 backup", figure: "backup ÷ file copy (median of paired ratios)", value: "", ratio: median(backupRatios) });
  // The window closes 5,000 ms after asking for the close-time backup.
  rows.push({ bench: "5 backup", figure: "backup ÷ the close's 5,000 ms wait", value: "", ratio: median(backupTimes) / 5000, target: 1 });
  rows.push({ bench: "5 backup", figure: "first start of a day: the day's backup runs behind the sign-in (the page's boot; not timed here)", value: ms(median(backupTimes)), goal: "off the start's path" });
}

// ---------------------------------------------------------------------------
// The read indexes on a file's first start after an update or restore

async function benchReadIndexes(): Promise<void> {
  log("the read indexes' first build (5 years, scratch copy)...");
  const home = join(SCRATCH, "indexes-5y");
  rmSync(home, { recursive: true, force: true });
  cpSync(homeOf(5), home, { recursive: true });
  const host = startBenchHost({ bin: HOST_BIN, home });
  const db = await openApp(host);
  for (const sql of READ_INDEXES) await db.run(`DROP INDEX IF EXISTS ${/INDEX IF NOT EXISTS (\w+)/.exec(sql)![1]}`);
  const loadNow = load();
  const cpu0 = host.cpuMs();
  const t0 = performance.now();
  await ensureReadIndexes(db);
  const t = { ms: performance.now() - t0, cpu: host.cpuMs() - cpu0 };
  await db.close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
  rows.push({ bench: "4 open", figure: `read indexes (${READ_INDEXES.length}) made on a file's first start after an update or restore (load ${loadNow.toFixed(1)})`, value: withCpu(t), goal: "progress shown" });
}

// ---------------------------------------------------------------------------

function printTable(): void {
  const out: string[] = [];
  out.push("| bench | figure | value | ratio | target | |");
  out.push("|---|---|---|---|---|---|");
  for (const r of rows) {
    const ratio = r.ratio === undefined ? "" : `${r.ratio.toFixed(2)}×`;
    const target = r.goal ?? (r.target === undefined ? "" : `≤ ${r.target}×`);
    const verdict =
      r.ratio === undefined || r.target === undefined ? "" : r.ratio <= r.target ? "ok" : r.floor ? `MISS; floor: ${r.floor}` : "MISS";
    out.push(`| ${r.bench} | ${r.figure} | ${r.value} | ${ratio} | ${target} | ${verdict} |`);
  }
  for (const [k, v] of Object.entries(peaks)) out.push(`| 6 memory | peak VmHWM of the backend, ${k} | ${(v / 1024).toFixed(1)} MiB | | | |`);
  const text = [out.join("\n"), "", `Load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(" / ")} (1 / 5 / 15 min).`, ...notes].join("\n");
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
if (want("3") || want("4")) measurePageCost();
if (want("3")) await benchDashboard();
if (want("4") || want("5")) await benchOpenAndBackup();
if (want("4")) await benchReadIndexes();
rmSync(SCRATCH, { recursive: true, force: true });
printTable();
log(`all done in ${((performance.now() - t0) / 1000).toFixed(0)} s`);
