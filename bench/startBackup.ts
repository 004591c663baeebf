// 4 and 5: the start on the big database (five years unless the run says
// otherwise) in turn with its references (another
// SQLCipher build's integrity check of the same file, and a plain one), the
// backup in turn with a flushed file copy (and, when asked, another build's
// backup) under the bench's own load; the encryption's cost per page read;
// the read indexes' first build.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, copyFileSync, cpSync, existsSync, fsyncSync, mkdirSync, openSync, readSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { createDesktopAdapter } from "../frontend/data/desktopAdapter";
import { READ_INDEXES, ensureReadIndexes } from "../frontend/data/indexes";
import { openApp, startBenchHost, tool, type BenchHost } from "./host";
import { Pairs, inTurn, load, median, ms, onHost, paired, withCpu, type Timed } from "./measure";
import { BENCH_BIN, BUILD, HOST_BIN, REFERENCE_DIR, REFERENCE_JS, dbFileOf, folderOf, homeOf, plainCopyOf } from "./paths";
import { BIG, BIG_LABEL, PRODUCTS } from "./options";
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
  const args = encrypted ? ["integrity", dbFileOf(home), folderOf(home)] : ["integrity", plainCopyOf(BIG, PRODUCTS)];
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
// the cost under most of the floors, measured on the big file as SQLite's
// integrity check encrypted less the same check unencrypted (both at the
// serving connection's cache, paired), divided by the pages the encrypted
// check read from the file.
let pageCost = { wallUs: NaN, cpuUs: NaN, reads: 0, pages: 0 };

export const pageMac = () =>
  pageCost.reads > 0
    ? `each page read from the file decrypted and its HMAC checked (${pageCost.wallUs.toFixed(1)} µs wall, ${pageCost.cpuUs.toFixed(1)} µs CPU per page read, measured)`
    : "each page read from the file decrypted and its HMAC checked (cost per page read measured with benchmark 3)";

export async function measurePageCost(): Promise<void> {
  if (pageCost.reads > 0) return;
  log(`the encryption's cost per page read (${BIG} years, natively, ${PAGE_PAIRS} pairs)...`);
  const home = homeOf(BIG, PRODUCTS);
  const wall: number[] = [];
  const cpu: number[] = [];
  let last: Check | undefined;
  notes.push(`Cost per page read: integrity_check of ${BIG} years natively, encrypted − unencrypted, ÷ pages the encrypted check read from the file:`);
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

/** A backup, timed, then removed (after its time is taken), so the side after it meets no extra file. */
async function timedBackup(host: BenchHost, backups: string, name: string): Promise<Timed> {
  const t = await onHost(host, () => host.invoke("db_backup", { name }));
  rmSync(join(backups, name));
  return t;
}

/** Reads a file through, so each side of a pair starts with it in the page cache. */
function warm(file: string): void {
  const fd = openSync(file, "r");
  const buffer = Buffer.alloc(1 << 22);
  try {
    while (readSync(fd, buffer, 0, buffer.length, null) > 0);
  } finally {
    closeSync(fd);
  }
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

/**
 * The backup's goal for each size of shop, its median and its slowest, each
 * inside the 5,000 ms the window waits for it at the close; other sizes are
 * measured without a verdict.
 */
const BACKUP_GOALS: Record<number, { median: number; most: number }> = {
  5: { median: 2000, most: 3000 },
  10: { median: 3000, most: 4000 },
};
/** Another build's quenby-host (e.g. the code before a change): its backup is timed as a third side of each pair. */
const BASELINE_HOST = process.env.BENCH_BASELINE_HOST;

type Steps = { macs_ms: number; macs_cpu_ms: number; census_ms: number; census_cpu_ms: number; census_reads: number; tables: number };

/** The backup's sides, timed in turn under the bench's own load: the flushed copy, this build's backup, and the baseline's. */
class BackupRounds {
  readonly copies = new Pairs(); // copy, this build's backup
  readonly baseline = new Pairs(); // the baseline's backup, this build's backup
  readonly loaded: { cpus: number[]; wallMs: number; cpuMs: number[] }[] = [];
  private readonly home = homeOf(BIG, PRODUCTS);
  private readonly backups = join(folderOf(this.home), "backups");
  private readonly copyTo = join(SCRATCH, "copy.db");
  /** The baseline's own copy of the data home: one data folder admits one backend at a time. */
  readonly baseHome = join(SCRATCH, `baseline-${BIG_LABEL}`);

  /** One round; a warm-up round (run < 0) is timed the same way and not counted. */
  async round(run: number, host: BenchHost, base: BenchHost | undefined): Promise<void> {
    const file = dbFileOf(this.home);
    const name = `quenby-backup-bench-${run < 0 ? "warm" : run}.db`;
    // Each side starts alike: its live file read through, the other sides' files gone.
    const sides: (() => Promise<Timed>)[] = [
      async () => (warm(file), timedCopy(file, this.copyTo)),
      async () => (warm(file), timedBackup(host, this.backups, name)),
      ...(base ? [async () => (warm(dbFileOf(this.baseHome)), timedBackup(base, join(folderOf(this.baseHome), "backups"), name))] : []),
    ];
    const busy = await busyCores();
    const [copy, made, before] = await inTurn(Math.max(run, 0), sides);
    const spun = await busy.stop();
    if (run < 0) return;
    this.loaded.push({ cpus: busy.cpus, ...spun });
    this.copies.add(copy, made);
    if (before) this.baseline.add(before, made);
  }

  /** What the checks cost, each alone on a backup made for it, the spinning threads stopped. */
  async steps(host: BenchHost): Promise<Steps> {
    const name = "quenby-backup-bench-steps.db";
    await host.invoke("db_backup", { name });
    try {
      return JSON.parse(tool(this.home, ["check-steps", join(this.backups, name), folderOf(this.home)]));
    } finally {
      rmSync(join(this.backups, name));
    }
  }
}

export async function benchOpenAndBackup(start: boolean, backup: boolean): Promise<void> {
  log(`4. start with the migration checks, 5. backup (${BIG} years), ${PAIRED_RUNS} paired runs...`);
  const home = homeOf(BIG, PRODUCTS);
  const backups = join(folderOf(home), "backups");
  mkdirSync(SCRATCH, { recursive: true });
  const clearBenchBackups = () => {
    for (const f of existsSync(backups) ? readdirSync(backups) : []) if (f.startsWith("quenby-backup-bench")) rmSync(join(backups, f));
  };
  clearBenchBackups();
  const freshBackend = async (bin: string, on = home) => {
    const host = startBenchHost({ bin, home: on });
    return { host, db: await createDesktopAdapter(host.invoke) };
  };

  const startPeak = "4. start (after its checks; median of the runs)";
  if (start) peaks[startPeak] = 0; // listed before the backup's
  const starts = new Pairs();
  const againstReference = new Pairs();
  const reference = start ? referenceClient(home) : undefined;
  let referenceRun: Reference | undefined; // its build and cache, the same in every run
  const checks: Check[] = [];
  const startPeaks: number[] = [];
  const rounds = new BackupRounds();
  let steps: Steps | undefined;
  // The backup runs on the start's backend when the start is measured too (as
  // at the close), else on a fresh backend that has only opened the database.
  const backend = start ? "on the start's backend" : "on a fresh backend that only opened the database (no start ran)";
  if (backup && BASELINE_HOST) {
    rmSync(rounds.baseHome, { recursive: true, force: true });
    cpSync(home, rounds.baseHome, { recursive: true, filter: (from) => !from.startsWith(backups) });
  }
  const baseBackend = () => (BASELINE_HOST ? freshBackend(BASELINE_HOST, rounds.baseHome) : Promise.resolve(undefined));
  if (backup) {
    // The first copy of a run reads the file from the disk: a warm-up round, not counted.
    const warmUp = await freshBackend(HOST_BIN);
    const base = await baseBackend();
    await rounds.round(-1, warmUp.host, base?.host);
    for (const b of [warmUp, base]) if (b) (await b.db.close(), await b.host.stop());
  }
  for (let i = 0; i < PAIRED_RUNS; i++) {
    let opened: { host: BenchHost; db: Awaited<ReturnType<typeof openApp>> } | undefined;
    if (start) {
      // The start, the plain check and the independent client's check in
      // turn, the first of them changing from run to run.
      let ref: Reference | undefined;
      let plain: Check | undefined;
      let started: Awaited<ReturnType<typeof timedStart>> | undefined;
      await inTurn<unknown>(i, [
        () => (plain = nativeCheck(home, false)),
        async () => (started = await timedStart(home)),
        ...(reference ? [() => (ref = reference())] : []),
      ]);
      starts.add(plain!, started!.t);
      if (ref) {
        againstReference.add(ref, started!.t);
        referenceRun = ref;
      }
      checks.push(plain!);
      startPeaks.push(started!.peakKiB);
      opened = started;
    } else {
      opened = await freshBackend(HOST_BIN);
    }
    const { host, db } = opened!;
    if (backup) {
      const base = await baseBackend();
      await rounds.round(i, host, base?.host);
      if (base) (await base.db.close(), await base.host.stop());
      if (i === 0) peaks[`5. backup, ${backend}, after its first backup`] = host.peakKiB();
      if (i === PAIRED_RUNS - 1) steps = await rounds.steps(host);
    }
    await db.close();
    await host.stop();
    clearBenchBackups();
  }
  rmSync(rounds.baseHome, { recursive: true, force: true });

  if (start) {
    const cache = MiB(checks[0].cacheKiB);
    peaks[startPeak] = median(startPeaks);
    rows.push({ bench: "4 open", figure: `db_open + migration checks (encrypted, ${BIG_LABEL}, serving cache), median of ${PAIRED_RUNS}`, value: Pairs.side(starts.b) });
    // The ratios beside the wall time a person waits at this size.
    const startWall = `start ${ms(median(starts.b.map((t) => t.ms)))} on ${BIG_LABEL}`;
    const independent = referenceRun ? `${referenceRun.build}, cache ${MiB(referenceRun.cacheKiB)}` : "";
    if (referenceRun) {
      rows.push({ bench: "4 open", figure: `PRAGMA integrity_check of the same file by an independent client (${independent}), in turn`, value: Pairs.side(againstReference.a) });
      rows.push({ bench: "4 open", figure: "start ÷ independent client's integrity check (median of ratios; fastest-slowest): the start's verdict", value: `${startWall}; ${againstReference.range}`, ratio: againstReference.ratio, target: 1.05 });
      rows.push({ bench: "4 open", figure: "CPU: start ÷ independent client's integrity check (median of ratios)", value: "", ratio: againstReference.cpuRatio });
    } else {
      rows.push({ bench: "4 open", figure: "PRAGMA integrity_check of the same file by an independent client", value: "not installed (run.sh's npm install of the reference did not succeed)" });
    }
    // The plain check is a reference only: it does no decryption and reads
    // another file, so its ratio moves with the machine's load from run to run.
    rows.push({ bench: "4 open", figure: `reference: PRAGMA integrity_check, same data unencrypted, cache ${cache} (the serving connection's), in turn`, value: Pairs.side(starts.a) });
    rows.push({ bench: "4 open", figure: "reference: start ÷ plain integrity check (median of ratios; fastest-slowest), no verdict: the file format's own cost is in it", value: `${startWall}; ${starts.range}`, ratio: starts.ratio });
    rows.push({ bench: "4 open", figure: "reference: CPU: start ÷ plain integrity check (median of ratios)", value: "", ratio: starts.cpuRatio });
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
    const { copies, baseline, loaded } = rounds;
    const times = copies.b.map((t) => t.ms);
    const most = Math.max(...times);
    const cpus = loaded[0].cpus.join(", ");
    const goal = BACKUP_GOALS[BIG];
    rows.push({
      bench: "5 backup",
      figure: `db_backup (${BIG_LABEL}, checks included) ${backend}, beside a spinning thread pinned to each of the bench's cores (${cpus}), median of ${PAIRED_RUNS} (fastest … slowest)`,
      value: `${ms(median(times))} (${ms(Math.min(...times))} … ${ms(most)})`,
      goal: goal
        ? `${BIG} years: median ≤ ${(goal.median / 1000).toFixed(1)} s, none over ${(goal.most / 1000).toFixed(1)} s, every core busy`
        : `no goal set for ${BIG} years (5: ≤ 2.0 s / 3.0 s, 10: ≤ 3.0 s / 4.0 s)`,
      met: goal ? median(times) <= goal.median && most <= goal.most : undefined,
      floor:
        `the checks' own CPU, ${ms(steps!.macs_cpu_ms)} for every page's HMAC and ${ms(steps!.census_cpu_ms)} for every table counted through SQLCipher ` +
        "(measured below), after the copy and beside its flush, on what the spinning threads leave of the cores",
    });
    rows.push({
      bench: "5 backup",
      figure:
        `its checks one by one on a backup of its own, natively, the spinning threads stopped: every page's HMAC (the check's own threads) / every table counted ` +
        `through SQLCipher (${steps!.tables} tables, ${steps!.census_reads} pages read, each decrypted, its HMAC left to the pass)`,
      value: `${ms(steps!.macs_ms)} (CPU ${ms(steps!.macs_cpu_ms)}) / ${ms(steps!.census_ms)} (CPU ${ms(steps!.census_cpu_ms)})`,
    });
    rows.push({ bench: "5 backup", figure: "file copy of quenby.db and its flush to disk, in turn, the same load, each side starting with the file read through", value: Pairs.side(copies.a) });
    rows.push({ bench: "5 backup", figure: "backup ÷ file copy and flush (median of paired ratios; fastest-slowest)", value: copies.range, ratio: copies.ratio });
    if (baseline.a.length > 0) {
      rows.push({ bench: "5 backup", figure: `the baseline build's db_backup (${BASELINE_HOST}), in turn, the same load`, value: Pairs.side(baseline.a) });
      rows.push({ bench: "5 backup", figure: "backup ÷ the baseline build's backup (median of paired ratios; fastest-slowest)", value: baseline.range, ratio: baseline.ratio });
      rows.push({ bench: "5 backup", figure: "CPU: backup ÷ the baseline build's backup (median of paired ratios)", value: "", ratio: baseline.cpuRatio });
    }
    // The window closes 5,000 ms after asking for the close-time backup.
    rows.push({ bench: "5 backup", figure: "slowest backup ÷ the close's 5,000 ms wait", value: "", ratio: most / 5000, target: 1 });
    notes.push(
      `Backup (${backend}) and the file copy and flush` + (baseline.a.length > 0 ? " and the baseline build's backup" : "") +
        `, in turn, the first turning from round to round, after one warm-up round not counted; each round beside a spinning thread on each of cores ${cpus}, ` +
        "the share of each core its thread had through the round:",
      ...copies.lines("copy", "backup").map((l, i) => {
        const shares = loaded[i].cpus.map((c, k) => `core ${c} ${((loaded[i].cpuMs[k] / loaded[i].wallMs) * 100).toFixed(0)}%`);
        const base = baseline.a[i] ? `; baseline backup ${withCpu(baseline.a[i])}, ${(copies.b[i].ms / baseline.a[i].ms).toFixed(2)}× of it` : "";
        return `${l}${base}; ${shares.join(", ")}`;
      }),
    );
  }
}

// ---------------------------------------------------------------------------
// The read indexes on a file's first start after an update or restore

export async function benchReadIndexes(): Promise<void> {
  log(`the read indexes' first build (${BIG} years, scratch copy)...`);
  const home = join(SCRATCH, `indexes-${BIG_LABEL}`);
  rmSync(home, { recursive: true, force: true });
  cpSync(homeOf(BIG, PRODUCTS), home, { recursive: true });
  const host = startBenchHost({ bin: HOST_BIN, home });
  const db = await openApp(host);
  for (const sql of READ_INDEXES) await db.run(`DROP INDEX IF EXISTS ${/INDEX IF NOT EXISTS (\w+)/.exec(sql)![1]}`);
  const t = await onHost(host, () => ensureReadIndexes(db));
  await db.close();
  await host.stop();
  rmSync(home, { recursive: true, force: true });
  rows.push({ bench: "4 open", figure: `read indexes (${READ_INDEXES.length}) made on a file's first start after an update or restore`, value: withCpu(t), goal: "progress shown" });
}
