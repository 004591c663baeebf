// The benchmarks: generation (cached), then 1-6, then a table of figures and
// ratios against their targets. Run by bench/run.sh.
import { copyFileSync, cpSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { DbAdapter } from "../frontend/data/adapter";
import { createDesktopAdapter, type Invoke } from "../frontend/data/desktopAdapter";
import { READ_INDEXES } from "../frontend/data/indexes";
import { migrate } from "../frontend/data/migrate";
import { recordSale, type SaleInput } from "../frontend/ledger/sales";
import { clearPictures } from "../frontend/shell/pictures";
import { benchDashboard } from "./dashboard";
import { GENERATOR_VERSION, generate } from "./generate";
import { openApp, startBenchHost, tool, type BenchHost } from "./host";
import { Pairs, median, ms, onHost, paired, type Timed } from "./measure";
import { BENCH_BIN, BUILD, DATA, HOST_BIN, dbFileOf, folderOf, homeOf, plainCopyOf } from "./paths";
import { registerReload, runReads } from "./queries";
import { log, notes, peaks, printTable, rows } from "./report";
import { benchOpenAndBackup, benchReadIndexes, measurePageCost } from "./startBackup";

const SALES = Number(process.env.BENCH_SALES ?? 200);
const REPEAT = Number(process.env.BENCH_REPEAT ?? 3);
/** Fresh backends for the register's first show: each starts on five years first. */
const FIRST_SHOWS = 3;
const SCRATCH = join(BUILD, "scratch");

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
// 1. The sale

/** A file name as an SQL text literal. */
const sqlText = (s: string) => `'${s.replaceAll("'", "''")}'`;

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

async function timedSale(side: SaleSide, i: number): Promise<Timed> {
  side.record(i === 20);
  const t = await onHost(side.host, () => recordSale(side.db, side.input(i)));
  side.record(false);
  return t;
}

async function benchSale(): Promise<void> {
  log("1. the sale...");
  rmSync(SCRATCH, { recursive: true, force: true });
  mkdirSync(SCRATCH, { recursive: true });
  // Both files rewritten whole the same way: the plain copy is an export,
  // every b-tree page packed full, so the encrypted one is rewritten too
  // (VACUUM INTO, the same key and salt). Against the generated file, with
  // room left in its index pages, the plain side's inserts split pages and
  // wrote several times as many, and came out slower than the encrypted.
  const cached = homeOf(1);
  const encHome = join(SCRATCH, "sale-enc");
  cpSync(cached, encHome, { recursive: true, filter: (from) => !from.startsWith(dbFileOf(cached)) });
  tool(cached, ["time", dbFileOf(cached), folderOf(cached), `VACUUM INTO ${sqlText(dbFileOf(encHome))}`]);
  const plainFile = join(SCRATCH, "sale-plain.db");
  copyFileSync(plainCopyOf(1), plainFile);
  const pagesOf = (file: string, keydir: string) => Number(JSON.parse(tool(encHome, ["time", file, keydir, "PRAGMA page_count"])).first);
  const pagesBefore = [pagesOf(dbFileOf(encHome), folderOf(encHome)), pagesOf(plainFile, "-")];

  // Paired: the machine's other load drifts over a run, so the encrypted and
  // the plain sale alternate (which goes first alternates too), and an empty
  // command is timed between them, at the sale's pace rather than in a burst.
  const enc = await saleSide(startBenchHost({ bin: HOST_BIN, home: encHome }));
  const plain = await saleSide(startBenchHost({ bin: BENCH_BIN, args: ["host", "--plain", plainFile], home: join(SCRATCH, "sale-plain-home") }));
  // Each side's backend CPU time beside its wall time: on a busy machine the
  // wall times carry the other work's waits, the CPU times much less of them.
  const sales = new Pairs(); // plain, encrypted
  const empty: number[] = [];
  for (let i = 20; i < 20 + SALES; i++) {
    const [e, p] = await paired(i, () => timedSale(enc, i), () => timedSale(plain, i));
    sales.add(p, e);
    const t0 = performance.now();
    await enc.host.invoke("db_open_reported");
    empty.push(performance.now() - t0);
  }
  const perSale = median(sales.b.map((t) => t.ms));
  const emptyRtt = median(empty);
  peaks["1. sale (encrypted)"] = enc.host.peakKiB();
  peaks["1. sale (plain)"] = plain.host.peakKiB();
  await enc.host.stop();
  await plain.host.stop();
  const pagesAdded = [pagesOf(dbFileOf(encHome), folderOf(encHome)) - pagesBefore[0], pagesOf(plainFile, "-") - pagesBefore[1]];

  const stmts = join(SCRATCH, "sale-statements.json");
  writeFileSync(stmts, JSON.stringify(enc.statements));
  const nativeEnc = JSON.parse(tool(encHome, ["native", dbFileOf(encHome), folderOf(encHome), stmts, String(SALES)])).median_ms;
  const nativePlain = JSON.parse(tool(encHome, ["native", plainFile, "-", stmts, String(SALES)])).median_ms;
  const n = enc.statements.length;

  rows.push({ bench: "1 sale", figure: `5 lines, 2 legs, ${n} statements: page → host → SQLCipher, with the backend's CPU`, value: Pairs.side(sales.b) });
  rows.push({ bench: "1 sale", figure: "same on a plain database, same road, paired", value: Pairs.side(sales.a) });
  notes.push(
    "Sale, both sides alike: both files rewritten whole (the plain one exported, the encrypted one by VACUUM INTO), both connections " +
      "opened and hardened by the same functions (WAL, synchronous NORMAL, the 64 MiB cache), no statement cache on either (the bridge prepares each statement); " +
      `pages the ${SALES + 20} sales added to each file: encrypted ${pagesAdded[0]}, plain ${pagesAdded[1]}.`,
  );
  rows.push({ bench: "1 sale", figure: "encrypted ÷ plain (through the host, median of paired ratios; fastest-slowest)", value: sales.range, ratio: sales.ratio, target: 1.15 });
  rows.push({ bench: "1 sale", figure: "CPU: encrypted ÷ plain (the backends' CPU per sale, median of paired ratios)", value: "", ratio: sales.cpuRatio });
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
  // With and without pictures on one backend, paired.
  const host = startBenchHost({ bin: HOST_BIN, home: homeOf(5) });
  const db = await createDesktopAdapter(host.invoke);
  const withPics = () => runReads(db, registerReload());
  const without = () => runReads(db, registerReload({ noPictures: true }));
  await withPics(); // warms SQLite's cache, the plans and the picture store
  await without();
  const pictures = new Pairs();
  for (let i = 0; i < REPEAT; i++) {
    const [bare, pics] = await paired(i, () => onHost(host, without), () => onHost(host, withPics));
    pictures.add(bare, pics);
  }
  peaks["2. register reload"] = host.peakKiB();
  await db.close();
  await host.stop();

  // The first show after sign-in: a fresh backend and a new page (its start's
  // checks, then an empty picture store), against the warm reload right after
  // it on the same backend.
  const first = new Pairs();
  for (let i = 0; i < FIRST_SHOWS; i++) {
    const fresh = startBenchHost({ bin: HOST_BIN, home: homeOf(5) });
    const app = await openApp(fresh);
    clearPictures();
    const cold = await onHost(fresh, () => runReads(app, registerReload()));
    const warm = await onHost(fresh, () => runReads(app, registerReload()));
    first.add(warm, cold);
    await app.close();
    await fresh.stop();
  }
  rows.push({ bench: "2 register", figure: "reload with pictures (the page's functions; products read twice), paired", value: Pairs.side(pictures.b) });
  rows.push({ bench: "2 register", figure: "reload without pictures (bench's own products SQL), paired", value: Pairs.side(pictures.a) });
  rows.push({ bench: "2 register", figure: `with ÷ without pictures (median of ${REPEAT} paired ratios)`, value: pictures.range, ratio: pictures.ratio, target: 2 });
  rows.push({ bench: "2 register", figure: `first show after a fresh start (new backend, the page's start, empty picture store), ${FIRST_SHOWS} starts`, value: Pairs.side(first.b) });
  rows.push({ bench: "2 register", figure: "warm reload right after it, same backend", value: Pairs.side(first.a) });
  rows.push({ bench: "2 register", figure: "first show ÷ warm reload (median of the starts' ratios)", value: first.range, ratio: first.ratio, target: 3 });
  notes.push("Register, with ÷ without pictures on one backend:", ...pictures.lines("without", "with"));
  notes.push("Register, first show after a fresh start ÷ the warm reload after it:", ...first.lines("warm", "first show"));
}

// ---------------------------------------------------------------------------

const only = process.argv.slice(2);
const want = (n: string) => only.length === 0 || only.includes(n);
const t0 = performance.now();
await ensureDatabase(1);
await ensureDatabase(5);
log(`databases ready (${((performance.now() - t0) / 1000).toFixed(0)} s); data in ${DATA}`);
if (want("1")) await benchSale();
if (want("2")) await benchRegister();
if (want("3") || want("4")) await measurePageCost();
if (want("3")) await benchDashboard();
if (want("4") || want("5")) await benchOpenAndBackup(want("4"), want("5"));
if (want("4")) await benchReadIndexes();
rmSync(SCRATCH, { recursive: true, force: true });
printTable();
log(`all done in ${((performance.now() - t0) / 1000).toFixed(0)} s`);
