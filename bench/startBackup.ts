// 4 and 5: the start on five years in turn with its references (another
// SQLCipher build's integrity check of the same file, and a plain one), the
// backup paired with a flushed file copy under the bench's own load; the
// encryption's cost per page read; the read indexes' first build.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, copyFileSync, cpSync, existsSync, fsyncSync, mkdirSync, openSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { createDesktopAdapter } from "../frontend/data/desktopAdapter";
import { READ_INDEXES, ensureReadIndexes } from "../frontend/data/indexes";
import { openApp, startBenchHost, tool, type BenchHost } from "./host";
import { Pairs, inTurn, load, median, ms, onHost, paired, withCpu, type Timed } from "./measure";
import { BENCH_BIN, BUILD, HOST_BIN, REFERENCE_DIR, REFERENCE_JS, dbFileOf, folderOf, homeOf, plainCopyOf } from "./paths";
import { log, notes, peaks, rows } from "./report";

const SCRATCH = join(BUILD, "scratch");
const PAIRED_RUNS = 5;
const PAGE_PAIRS = 3;
const MiB = (kib: number) => `${(kib / 1024).toFixed(kib < 10240 ? 1 : 0)} MiB`;

/** The native tool's integrity check: its times, peak memory, cache and the pages it read from the file. */
interface Check extends Timed {
  peakKiB: number;
  cacheKiB: number;
  /** Pages read from the file (cache misses): each one decrypted and its HMAC checked when keyed. */
  reads: number;
  pages: number;
}

function nativeCheck(home: string, encrypted: boolean): Check {
  const at = load();
  const args = encrypted ? ["integrity", dbFileOf(home), folderOf(home)] : ["integrity", plainCopyOf(5)];
  const r = JSON.parse(tool(home, args));
  if (r.result !== "ok") throw new Error(`integrity_check: ${r.result}`);
  return { ms: r.ms, cpu: r.cpu_ms, load: at, peakKiB: r.peak_kib, cacheKiB: r.cache_kib, reads: r.misses, pages: r.pages };
}

/** Another build of SQLCipher's integrity check of the same encrypted file, at the same cache. */
interface Reference extends Timed {
  cacheKiB: number;
  /** The build: SQLCipher's and SQLite's versions, and its crypto provider. */
  build: string;
}

/** The independent client as run.sh installed it; undefined when it could not. */
function referenceClient(home: string): (() => Reference) | undefined {
  if (!existsSync(join(REFERENCE_DIR, "node_modules", "@signalapp", "sqlcipher")) || !existsSync(REFERENCE_JS)) return undefined;
  const input = JSON.stringify({
    file: dbFileOf(home),
    key: tool(home, ["key", folderOf(home)]).trim(),
    cacheKiB: Number(tool(home, ["cache-kib"])),
  });
  return () => {
    const at = load();
    const r = JSON.parse(execFileSync(process.execPath, [REFERENCE_JS], { input, encoding: "utf8" }));
    if (r.result !== "ok") throw new Error(`the reference's integrity_check: ${r.result}`);
    return { ms: r.ms, cpu: r.cpu_ms, load: at, cacheKiB: r.cache_kib, build: `${r.version}, crypto provider ${r.provider}` };
  };
}

// ---------------------------------------------------------------------------
// The per-page cost of the encryption, natively

// Every page SQLCipher reads from the file is decrypted and its HMAC checked:
// the cost under most of the floors, measured on the 5-year file as SQLite's
// integrity check encrypted less the same check unencrypted (both at the
// serving connection's cache, paired), divided by the pages the encrypted
// check read from the file.
let pageCost = { wallUs: NaN, cpuUs: NaN, reads: 0, pages: 0 };

export const pageMac = () =>
  pageCost.reads > 0
    ? `each page read from the file decrypted and its HMAC checked (${pageCost.wallUs.toFixed(1)} µs wall, ${pageCost.cpuUs.toFixed(1)} µs CPU per page read, measured)`
    : "each page read from the file decrypted and its HMAC checked (cost per page read measured with benchmarks 3 and 4)";

export async function measurePageCost(): Promise<void> {
  if (pageCost.reads > 0) return;
  log(`the encryption's cost per page read (5 years, natively, ${PAGE_PAIRS} pairs)...`);
  const home = homeOf(5);
  const wall: number[] = [];
  const cpu: number[] = [];
  let last: Check | undefined;
  notes.push(`Cost per page read: integrity_check of 5 years natively, encrypted − unencrypted, ÷ pages the encrypted check read from the file:`);
  for (let i = 0; i < PAGE_PAIRS; i++) {
    const [enc, plain] = await paired(
      i,
      () => nativeCheck(home, true),
      () => nativeCheck(home, false),
    );
    wall.push(((enc.ms - plain.ms) * 1000) / enc.reads);
    cpu.push(((enc.cpu - plain.cpu) * 1000) / enc.reads);
    last = enc;
    notes.push(
      `  ${i + 1}: encrypted ${withCpu(enc)}, cache ${MiB(enc.cacheKiB)}, ${enc.reads} pages read of ${enc.pages}; ` +
        `unencrypted ${withCpu(plain)}, cache ${MiB(plain.cacheKiB)}, ${plain.reads} read of ${plain.pages}; ` +
        `${wall[i].toFixed(1)} µs wall, ${cpu[i].toFixed(1)} µs CPU per page read`,
    );
  }
  pageCost = { wallUs: median(wall), cpuUs: median(cpu), reads: last!.reads, pages: last!.pages };
}

// ---------------------------------------------------------------------------
// 4 and 5. The start and the backup, paired with their plain references

/** A start: a fresh backend, db_open and the page's migration checks. The backend is left open. */
async function timedStart(home: string) {
  const host = startBenchHost({ bin: HOST_BIN, home });
  await host.invoke("db_open_reported").catch(() => undefined); // the process is up
  let db: Awaited<ReturnType<typeof openApp>> | undefined;
  const t = await onHost(host, async () => (db = await openApp(host)));
  return { host, db: db!, t, peakKiB: host.peakKiB() };
}

async function timedBackup(host: BenchHost, name: string): Promise<Timed> {
  return onHost(host, () => host.invoke("db_backup", { name }));
}

/** The reference: the file copied and flushed to disk, as the backup's copy is. */
function timedCopy(from: string, to: string): Timed {
  const at = load();
  const c0 = process.cpuUsage();
  const t0 = performance.now();
  copyFileSync(from, to);
  const fd = openSync(to, "r+");
  try {
    fsyncSync(fd);
  } finally {
    closeSync(fd);
  }
  const took = performance.now() - t0;
  const c = process.cpuUsage(c0);
  rmSync(to);
  return { ms: took, cpu: (c.user + c.system) / 1000, load: at };
}

/**
 * The backup's goal holds with another process keeping every core busy: the
 * bench makes that load itself, a spinning thread pinned to each core it may
 * run on (quenby-bench busy), for the backup's pairs only.
 */
async function busyCores(): Promise<{ cpus: number[]; stop(): Promise<{ wallMs: number; cpuMs: number[] }> }> {
  const child = spawn(BENCH_BIN, ["busy"], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const first = await lines.next();
  if (first.done) throw new Error("quenby-bench busy ended before it spun");
  const { cpus } = JSON.parse(first.value) as { cpus: number[] };
  return {
    cpus,
    async stop() {
      child.stdin.end();
      const last = await lines.next();
      if (last.done) throw new Error("quenby-bench busy ended without its figures");
      const r = JSON.parse(last.value) as { wall_ms: number; cpu_ms: number[] };
      return { wallMs: r.wall_ms, cpuMs: r.cpu_ms };
    },
  };
}

const BACKUP_MEDIAN_MS = 2000;
const BACKUP_MOST_MS = 3000;

export async function benchOpenAndBackup(start: boolean, backup: boolean): Promise<void> {
  log(`4. start with the migration checks, 5. backup (5 years), ${PAIRED_RUNS} paired runs...`);
  const home = homeOf(5);
  const backups = join(folderOf(home), "backups");
  const copyTo = join(SCRATCH, "copy.db");
  mkdirSync(SCRATCH, { recursive: true });
  const clearBenchBackups = () => {
    for (const f of existsSync(backups) ? readdirSync(backups) : []) if (f.startsWith("quenby-backup-bench")) rmSync(join(backups, f));
  };
  clearBenchBackups();

  const startPeak = "4. start (after its checks; median of the runs)";
  if (start) peaks[startPeak] = 0; // listed before the backup's
  const starts = new Pairs();
  const againstReference = new Pairs();
  const reference = start ? referenceClient(home) : undefined;
  let referenceRun: Reference | undefined; // its build and cache, the same in every run
  const copies = new Pairs();
  const checks: Check[] = [];
  const startPeaks: number[] = [];
  const loaded: { cpus: number[]; wallMs: number; cpuMs: number[] }[] = [];
  let steps: { macs_ms: number; macs_cpu_ms: number; census_ms: number; census_cpu_ms: number; census_reads: number; tables: number } | undefined;
  for (let i = 0; i < PAIRED_RUNS; i++) {
    let opened: Awaited<ReturnType<typeof timedStart>> | undefined;
    if (start) {
      // The start, the plain check and the independent client's check in
      // turn, the first of them changing from run to run.
      let ref: Reference | undefined;
      let plain: Check | undefined;
      await inTurn<unknown>(i, [
        () => (plain = nativeCheck(home, false)),
        async () => (opened = await timedStart(home)),
        ...(reference ? [() => (ref = reference())] : []),
      ]);
      starts.add(plain!, opened!.t);
      if (ref) {
        againstReference.add(ref, opened!.t);
        referenceRun = ref;
      }
      checks.push(plain!);
      startPeaks.push(opened!.peakKiB);
    } else {
      const host = startBenchHost({ bin: HOST_BIN, home });
      opened = { host, db: await createDesktopAdapter(host.invoke), t: { ms: NaN, cpu: NaN, load: NaN }, peakKiB: 0 };
    }
    const { host, db } = opened!;
    if (backup) {
      const busy = await busyCores();
      const [copy, made] = await paired(
        i,
        () => timedCopy(dbFileOf(home), copyTo),
        () => timedBackup(host, `quenby-backup-bench-${i}.db`),
      );
      loaded.push({ cpus: busy.cpus, ...(await busy.stop()) });
      copies.add(copy, made);
      if (i === 0) peaks["5. backup (the start's backend, after its first backup)"] = host.peakKiB();
      // What the checks cost, each alone on the last backup, the spinning threads stopped.
      if (i === PAIRED_RUNS - 1) steps = JSON.parse(tool(home, ["check-steps", join(backups, `quenby-backup-bench-${i}.db`), folderOf(home)]));
    }
    await db.close();
    await host.stop();
    clearBenchBackups();
  }

  if (start) {
    const cache = MiB(checks[0].cacheKiB);
    peaks[startPeak] = median(startPeaks);
    rows.push({ bench: "4 open", figure: `db_open + migration checks (encrypted, 5y, serving cache), median of ${PAIRED_RUNS}`, value: Pairs.side(starts.b) });
    const independent = referenceRun ? `${referenceRun.build}, cache ${MiB(referenceRun.cacheKiB)}` : "";
    if (referenceRun) {
      rows.push({ bench: "4 open", figure: `PRAGMA integrity_check of the same file by an independent client (${independent}), in turn`, value: Pairs.side(againstReference.a) });
      rows.push({ bench: "4 open", figure: "start ÷ independent client's integrity check (median of ratios; fastest-slowest)", value: againstReference.range, ratio: againstReference.ratio, target: 1.05 });
      rows.push({ bench: "4 open", figure: "CPU: start ÷ independent client's integrity check (median of ratios)", value: "", ratio: againstReference.cpuRatio });
    } else {
      rows.push({ bench: "4 open", figure: "PRAGMA integrity_check of the same file by an independent client", value: "not installed (run.sh's npm install of the reference did not succeed)" });
    }
    rows.push({ bench: "4 open", figure: `PRAGMA integrity_check, same data unencrypted, cache ${cache} (the serving connection's), in turn`, value: Pairs.side(starts.a) });
    rows.push({ bench: "4 open", figure: "start ÷ plain integrity check (median of ratios; fastest-slowest)", value: starts.range, ratio: starts.ratio, target: 1.3, floor: `every page read from the file about twice: ${pageMac()}` });
    rows.push({ bench: "4 open", figure: "CPU: start ÷ plain integrity check (median of ratios)", value: "", ratio: starts.cpuRatio });
    notes.push(
      `Start (its integrity_check on the serving connection's cache, ${cache}) beside the plain integrity_check natively (cache ${cache})` +
        (referenceRun ? ` and the independent client's integrity_check of the same file (${independent})` : "") +
        ", the first of them turning from run to run:",
    );
    notes.push(
      ...starts.lines("plain check", "start").map((l, i) => {
        const ref = referenceRun ? `; independent check ${withCpu(againstReference.a[i])}, ${(starts.b[i].ms / againstReference.a[i].ms).toFixed(2)}×` : "";
        return `${l}${ref}; start's peak ${MiB(startPeaks[i])}, plain check's ${MiB(checks[i].peakKiB)}`;
      }),
    );
  }
  if (backup) {
    const times = copies.b.map((t) => t.ms);
    const most = Math.max(...times);
    const cpus = loaded[0].cpus.join(", ");
    rows.push({
      bench: "5 backup",
      figure: `db_backup (5y, checks included) beside a spinning thread pinned to each of the bench's cores (${cpus}), median of ${PAIRED_RUNS} (fastest … slowest)`,
      value: `${ms(median(times))} (${ms(Math.min(...times))} … ${ms(most)})`,
      goal: "median ≤ 2.0 s, none over 3 s, every core busy",
      met: median(times) <= BACKUP_MEDIAN_MS && most <= BACKUP_MOST_MS,
      floor:
        `the checks' own CPU, ${ms(steps!.macs_cpu_ms)} for every page's HMAC and ${ms(steps!.census_cpu_ms)} for every table read through SQLCipher ` +
        "(measured below), after the copy and beside its flush, on what the spinning threads leave of the cores",
    });
    rows.push({
      bench: "5 backup",
      figure:
        `its checks one by one on the last backup, natively, the spinning threads stopped: every page's HMAC (the check's own threads) / every table counted ` +
        `through SQLCipher (${steps!.tables} tables, ${steps!.census_reads} pages read, each decrypted and its HMAC checked again)`,
      value: `${ms(steps!.macs_ms)} (CPU ${ms(steps!.macs_cpu_ms)}) / ${ms(steps!.census_ms)} (CPU ${ms(steps!.census_cpu_ms)})`,
    });
    rows.push({ bench: "5 backup", figure: "file copy of quenby.db and its flush to disk, paired, the same load", value: Pairs.side(copies.a) });
    rows.push({ bench: "5 backup", figure: "backup ÷ file copy and flush (median of paired ratios)", value: copies.range, ratio: copies.ratio });
    // The window closes 5,000 ms after asking for the close-time backup.
    rows.push({ bench: "5 backup", figure: "slowest backup ÷ the close's 5,000 ms wait", value: "", ratio: most / 5000, target: 1 });
    notes.push(
      `Backup ÷ file copy and flush, which went first alternating (the backup on the start's backend), each pair beside a spinning thread on each of cores ${cpus}; ` +
        "the share of each core its thread had through the pair:",
      ...copies.lines("copy", "backup").map((l, i) => {
        const shares = loaded[i].cpus.map((c, k) => `core ${c} ${((loaded[i].cpuMs[k] / loaded[i].wallMs) * 100).toFixed(0)}%`);
        return `${l}; ${shares.join(", ")}`;
      }),
    );
  }
}

// ---------------------------------------------------------------------------
// The read indexes on a file's first start after an update or restore

export async function benchReadIndexes(): Promise<void> {
  log("the read indexes' first build (5 years, scratch copy)...");
  const home = join(SCRATCH, "indexes-5y");
  rmSync(home, { recursive: true, force: true });
  cpSync(homeOf(5), home, { recursive: true });
  const host = startBenchHost({ bin: HOST_BIN, home });
  const db = await openApp(host);
  for (const sql of READ_INDEXES) await db.run(`DROP INDEX IF EXISTS ${/INDEX IF NOT EXISTS (\w+)/.exec(sql)![1]}`);
  const t = await onHost(host, () => ensureReadIndexes(db));
  await db.close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
  rows.push({ bench: "4 open", figure: `read indexes (${READ_INDEXES.length}) made on a file's first start after an update or restore`, value: withCpu(t), goal: "progress shown" });
}
