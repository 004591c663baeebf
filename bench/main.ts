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
import { Pairs, inTurn, median, ms, onHost, paired, type Timed } from "./measure";
import { BENCH_BIN, BUILD, DATA, DEFAULT_PRODUCTS, HOST_BIN, dbFileOf, folderOf, homeOf, plainCopyOf } from "./paths";
import { registerReload, runReads } from "./queries";
import { BIG, BIG_LABEL, OPTIONS, PRODUCTS } from "./options";
import { log, notes, peaks, printTable, rows } from "./report";
import { benchOpenAndBackup, benchReadIndexes, measurePageCost } from "./startBackup";

const SALES = Number(process.env.BENCH_SALES ?? 200);
const REPEAT = Number(process.env.BENCH_REPEAT ?? 3);
/** Fresh backends for the register's first show: each starts on the big database first. */
const FIRST_SHOWS = 3;
const SCRATCH = join(BUILD, "scratch");

// ---------------------------------------------------------------------------
// Cached databases

function markerOf(years: number) {
  return join(homeOf(years, PRODUCTS), "generated.json");
}

async function ensureDatabase(years: number): Promise<void> {
  const marker = markerOf(years);
  // A marker from before the catalogue's size was a choice names no products: it was the usual one.
  const made = existsSync(marker) ? JSON.parse(readFileSync(marker, "utf8")) : null;
  const fresh = made !== null && made.version === GENERATOR_VERSION && (made.products ?? DEFAULT_PRODUCTS) === PRODUCTS;
  if (!fresh || process.env.BENCH_REGENERATE === "1") {
    const home = homeOf(years, PRODUCTS);
    rmSync(home, { recursive: true, force: true });
    rmSync(plainCopyOf(years, PRODUCTS), { force: true });
    mkdirSync(home, { recursive: true });
    log(`generating the ${years}-year database of ${PRODUCTS} products...`);
    const host = startBenchHost({ bin: HOST_BIN, home });
    const db = await createDesktopAdapter(host.invoke);
    const g = await generate(db, years, PRODUCTS, log);
    await db.close(); // the last connection's close folds the write-ahead log in
    await host.stop();
    writeFileSync(marker, JSON.stringify({ version: GENERATOR_VERSION, ...g }));
    log(`  done in ${g.seconds.toFixed(0)} s, ${(statSync(dbFileOf(home)).size / 1e6).toFixed(0)} MB`);
  }
  const home = homeOf(years, PRODUCTS);
  if (!existsSync(plainCopyOf(years, PRODUCTS))) tool(home, ["decrypt", folderOf(home), dbFileOf(home), plainCopyOf(years, PRODUCTS)]);
  // The plain copy carries the indexes every start adds to the encrypted
  // file, so the two are compared on the same schema.
  for (const sql of READ_INDEXES) tool(home, ["time", plainCopyOf(years, PRODUCTS), "-", sql]);
}

// ---------------------------------------------------------------------------
// 1. The sale

/** A file name as an SQL text literal. */
const sqlText = (s: string) => `'${s.replaceAll("'", "''")}'`;

/** A statement of the sale as the page sent it. */
interface Sent {
  cmd: "db_execute" | "db_select";
  sql: string;
  params: unknown[];
}

interface SaleSide {
  host: BenchHost;
  db: DbAdapter;
  input(i: number): SaleInput;
  statements: Sent[];
  record(on: boolean): void;
}

async function saleSide(host: BenchHost): Promise<SaleSide> {
  const statements: Sent[] = [];
  let recording = false;
  const invoke: Invoke = (name, args) => {
    if (recording && (name === "db_execute" || name === "db_select")) statements.push({ cmd: name, sql: String(args!.sql), params: args!.params as unknown[] });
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
  const cached = homeOf(1, PRODUCTS);
  const encHome = join(SCRATCH, "sale-enc");
  cpSync(cached, encHome, { recursive: true, filter: (from) => !from.startsWith(dbFileOf(cached)) });
  tool(cached, ["time", dbFileOf(cached), folderOf(cached), `VACUUM INTO ${sqlText(dbFileOf(encHome))}`]);
  const plainFile = join(SCRATCH, "sale-plain.db");
  copyFileSync(plainCopyOf(1, PRODUCTS), plainFile);
  const pagesOf = (file: string, keydir: string) => Number(JSON.parse(tool(encHome, ["time", file, keydir, "PRAGMA page_count"])).first);
  const pagesBefore = [pagesOf(dbFileOf(encHome), folderOf(encHome)), pagesOf(plainFile, "-")];

  // Paired: the machine's other load drifts over a run, so the encrypted and
  // the plain sale alternate (which goes first alternates too).
  const enc = await saleSide(startBenchHost({ bin: HOST_BIN, home: encHome }));
  const plain = await saleSide(startBenchHost({ bin: BENCH_BIN, args: ["host", "--plain", plainFile], home: join(SCRATCH, "sale-plain-home") }));
  // Each side's backend CPU time beside its wall time: on a busy machine the
  // wall times carry the other work's waits, the CPU times much less of them.
  const sales = new Pairs(); // plain, encrypted
  await timedSale(enc, 20); // records the sale's statements
  await timedSale(plain, 20);
  const sent = enc.statements;
  const n = sent.length;
  // The sale's statements against an empty command, timed alike: each side n
  // calls back to back on the warm encrypted backend, in turn with the sales.
  // The sale's own calls carry the page's code between them; the replay of
  // its statements carries none; the empty command carries neither SQL nor
  // its JSON.
  const empty = (): Promise<unknown> => (async () => { for (let k = 0; k < n; k++) await enc.host.invoke("db_open_reported"); })();
  const replay = (): Promise<unknown> => (async () => { for (const st of sent) await enc.host.invoke(st.cmd, { sql: st.sql, params: st.params }); })();
  const inSale = new Pairs(); // empty command, a statement within the sale (each per call)
  const replayed = new Pairs(); // empty command, a statement replayed
  const perCall = (t: Timed): Timed => ({ ...t, ms: t.ms / n, cpu: t.cpu / n });
  for (let i = 21; i < 21 + SALES; i++) {
    const [e, p, r, z] = await inTurn<Timed>(i, [
      () => timedSale(enc, i),
      () => timedSale(plain, i),
      () => onHost(enc.host, replay),
      () => onHost(enc.host, empty),
    ]);
    sales.add(p, e);
    inSale.add(perCall(z), perCall(e));
    replayed.add(perCall(z), perCall(r));
  }
  const perSale = median(sales.b.map((t) => t.ms));
  const emptyCall = median(inSale.a.map((t) => t.ms));
  const replayCall = median(replayed.b.map((t) => t.ms));
  peaks["1. sale (encrypted)"] = enc.host.peakKiB();
  peaks["1. sale (plain)"] = plain.host.peakKiB();
  await enc.host.stop();
  await plain.host.stop();
  const pagesAdded = [pagesOf(dbFileOf(encHome), folderOf(encHome)) - pagesBefore[0], pagesOf(plainFile, "-") - pagesBefore[1]];

  const stmts = join(SCRATCH, "sale-statements.json");
  writeFileSync(stmts, JSON.stringify(sent));
  const nativeEnc = JSON.parse(tool(encHome, ["native", dbFileOf(encHome), folderOf(encHome), stmts, String(SALES)])).median_ms;
  const nativePlain = JSON.parse(tool(encHome, ["native", plainFile, "-", stmts, String(SALES)])).median_ms;
  const nativeCall = nativeEnc / n;

  rows.push({ bench: "1 sale", figure: `5 lines, 2 legs, ${n} statements: page → host → SQLCipher, with the backend's CPU`, value: Pairs.side(sales.b) });
  rows.push({ bench: "1 sale", figure: "same on a plain database, same road, paired", value: Pairs.side(sales.a) });
  notes.push(
    "Sale, both sides alike: both files rewritten whole (the plain one exported, the encrypted one by VACUUM INTO), both connections " +
      "opened and hardened by the same functions (WAL, synchronous NORMAL, the 64 MiB cache), no statement cache on either (the bridge prepares each statement); " +
      `pages the ${2 * SALES + 21} sales added to each file (the replays' included on the encrypted side): encrypted ${pagesAdded[0]}, plain ${pagesAdded[1]}.`,
  );
  rows.push({ bench: "1 sale", figure: "encrypted ÷ plain (through the host, median of paired ratios; fastest-slowest)", value: sales.range, ratio: sales.ratio, target: 1.15 });
  rows.push({ bench: "1 sale", figure: "CPU: encrypted ÷ plain (the backends' CPU per sale, median of paired ratios)", value: "", ratio: sales.cpuRatio });
  rows.push({ bench: "1 sale", figure: "same statements natively, one transaction (encrypted / plain)", value: `${ms(nativeEnc)} / ${ms(nativePlain)}` });
  rows.push({ bench: "1 sale", figure: "encrypted ÷ plain (native)", value: "", ratio: nativeEnc / nativePlain });
  rows.push({ bench: "1 sale", figure: "encryption's cost per sale (native encrypted − plain)", value: ms(nativeEnc - nativePlain) });
  rows.push({ bench: "1 sale", figure: "through the host ÷ native (encrypted)", value: "", ratio: perSale / nativeEnc });

  // Per call, each timed as n calls back to back in turn with the sales.
  rows.push({ bench: "1 sale", figure: `empty command (db_open_reported), ${n} back to back, per call: the pipe both ways, the JSON line, the dispatcher's hand-off`, value: Pairs.side(inSale.a) });
  rows.push({ bench: "1 sale", figure: `the sale's ${n} statements replayed back to back, no page code between them, per call: the same plus SQLite's work and the rows' JSON`, value: Pairs.side(replayed.b) });
  rows.push({ bench: "1 sale", figure: "the same statements natively, per statement: SQLite's work alone (prepared each time, as the bridge does)", value: ms(nativeCall) });
  const split =
    `of a statement in the sale, ${ms(nativeCall)} is SQLite's own work (native), ${ms(replayCall - nativeCall - emptyCall)} the bridge's (replayed − native − empty), ` +
    `${ms(emptyCall)} the empty round trip and ${ms(median(inSale.b.map((t) => t.ms)) - replayCall)} the page's own code between statements (in the sale − replayed)`;
  notes.push(`Sale, per call: ${split}.`);
  rows.push({ bench: "1 sale", figure: "a statement within the sale ÷ an empty command (per call, median of the rounds' ratios; fastest-slowest)", value: inSale.range, ratio: inSale.ratio, target: 1.5, floor: split });
  rows.push({ bench: "1 sale", figure: "a statement replayed ÷ an empty command (per call, median of the rounds' ratios)", value: replayed.range, ratio: replayed.ratio });
  rows.push({
    bench: "1 sale",
    figure: "dispatch per statement (replayed − native) ÷ an empty command",
    value: ms(replayCall - nativeCall),
    ratio: (replayCall - nativeCall) / emptyCall,
    target: 1.5,
    floor: split,
  });
}


// ---------------------------------------------------------------------------
// 2. The register's reload

async function benchRegister(): Promise<void> {
  log(`2. the register's reload (${BIG} years)...`);
  // With and without pictures on one backend, paired.
  const host = startBenchHost({ bin: HOST_BIN, home: homeOf(BIG, PRODUCTS) });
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
    const fresh = startBenchHost({ bin: HOST_BIN, home: homeOf(BIG, PRODUCTS) });
    const app = await openApp(fresh);
    clearPictures();
    const cold = await onHost(fresh, () => runReads(app, registerReload()));
    const warm = await onHost(fresh, () => runReads(app, registerReload()));
    first.add(warm, cold);
    await app.close();
    await fresh.stop();
  }
  rows.push({ bench: "2 register", figure: `reload with pictures on ${BIG_LABEL} (the page's functions; products read twice), paired`, value: Pairs.side(pictures.b) });
  rows.push({ bench: "2 register", figure: "reload without pictures (bench's own products SQL), paired", value: Pairs.side(pictures.a) });
  rows.push({ bench: "2 register", figure: `with ÷ without pictures (median of ${REPEAT} paired ratios)`, value: pictures.range, ratio: pictures.ratio, target: 2 });
  rows.push({ bench: "2 register", figure: `first show after a fresh start (new backend, the page's start, empty picture store), ${FIRST_SHOWS} starts`, value: Pairs.side(first.b) });
  rows.push({ bench: "2 register", figure: "warm reload right after it, same backend", value: Pairs.side(first.a) });
  rows.push({ bench: "2 register", figure: "first show ÷ warm reload (median of the starts' ratios)", value: first.range, ratio: first.ratio, target: 3 });
  notes.push("Register, with ÷ without pictures on one backend:", ...pictures.lines("without", "with"));
  notes.push("Register, first show after a fresh start ÷ the warm reload after it:", ...first.lines("warm", "first show"));
}

// ---------------------------------------------------------------------------

const only = OPTIONS.only;
const want = (n: string) => only.length === 0 || only.includes(n);
const t0 = performance.now();
if (OPTIONS.dataOnly) {
  // The window benchmarks' data: one shop alone, its home on stdout.
  await ensureDatabase(OPTIONS.dataYears);
  console.log(homeOf(OPTIONS.dataYears, PRODUCTS));
  process.exit(0);
}
await ensureDatabase(1);
await ensureDatabase(BIG);
log(`databases ready (${((performance.now() - t0) / 1000).toFixed(0)} s); data in ${DATA}`);
if (want("1")) await benchSale();
if (want("2")) await benchRegister();
if (want("3")) await measurePageCost(); // the dashboard's floor
if (want("3")) await benchDashboard();
if (want("4") || want("5")) await benchOpenAndBackup(want("4"), want("5"));
if (want("4")) await benchReadIndexes();
rmSync(SCRATCH, { recursive: true, force: true });
printTable();
log(`all done in ${((performance.now() - t0) / 1000).toFixed(0)} s`);
