// 3. The owner's dashboard and the Reports tab on one year and the big
// database's years (five unless the run says otherwise), paired:
// both backends are open at once and each read set alternates between them,
// so the machine's drifting load falls on both sides alike.
import { cpSync, mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import type { DbAdapter } from "../frontend/data/adapter";
import { createDesktopAdapter, type Invoke } from "../frontend/data/desktopAdapter";
import { localDate } from "../frontend/data/time";
import { openApp, startBenchHost, type BenchHost } from "./host";
import { Pairs, median, onHost, paired } from "./measure";
import { BUILD, HOST_BIN, homeOf } from "./paths";
import { SUGGESTED_INDEXES, dashboard, reportTab, runReads, type Read } from "./queries";
import { log, notes, peaks, rows } from "./report";
import { BIG, BIG_LABEL, OPTIONS, PRODUCTS, reportDayOf } from "./options";
import { pageMac } from "./startBackup";

const REPEAT = Number(process.env.BENCH_REPEAT ?? 3);
const SCRATCH = join(BUILD, "scratch");
const LEDGER_CHECK = "movementIntegrity";

interface Side {
  host: BenchHost;
  db: DbAdapter;
  label: string;
  perRead: Map<string, number[]>;
}

async function openSide(home: string, label: string, indexes = false): Promise<Side> {
  const host = startBenchHost({ bin: HOST_BIN, home });
  // As the page starts: the migration runner also makes the read indexes.
  const db = await openApp(host);
  if (indexes) for (const sql of SUGGESTED_INDEXES) await db.run(sql);
  return { host, db, label, perRead: new Map() };
}

async function closeSide(s: Side): Promise<void> {
  peaks[`3. dashboard ${s.label}`] = s.host.peakKiB();
  await s.db.close();
  await s.host.stop();
}

/** One read set on both sides: a warming run each, then REPEAT pairs alternating which goes first. */
async function pairReads(small: Side, large: Side, reads: Read[]): Promise<Pairs> {
  await runReads(small.db, reads);
  await runReads(large.db, reads);
  const pairs = new Pairs();
  for (let i = 0; i < REPEAT; i++) {
    const [a, b] = await paired(
      i,
      () => onHost(small.host, () => runReads(small.db, reads, small.perRead)),
      () => onHost(large.host, () => runReads(large.db, reads, large.perRead)),
    );
    pairs.add(a, b);
  }
  return pairs;
}

interface Figures {
  dash: Pairs;
  /** The ledger check alone: it reads every movement ever made, by design. */
  check: Pairs;
  report: Pairs;
  small: Side;
  large: Side;
}

async function figures(smallHome: string, largeHome: string, variant = ""): Promise<Figures> {
  const indexes = variant !== "";
  const small = await openSide(smallHome, `1y${variant}`, indexes);
  const large = await openSide(largeHome, `${BIG_LABEL}${variant}`, indexes);
  const reads = dashboard();
  const dash = await pairReads(small, large, reads.filter((r) => r.name !== LEDGER_CHECK));
  const check = await pairReads(small, large, reads.filter((r) => r.name === LEDGER_CHECK));
  const report = await pairReads(small, large, reportTab(reportDay()));
  await closeSide(small);
  await closeSide(large);
  return { dash, check, report, small, large };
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
      const plan = await db.all<{ detail: string }>(`EXPLAIN QUERY PLAN ${st.sql}`, st.params as never);
      st.plan = plan.map((r) => r.detail).join(" | ");
    }
  }
  await db.close();
  await host.stop();
  return byRead;
}

const reportDay = () => reportDayOf(localDate(), OPTIONS);

const oneLine = (sql: string) => sql.replace(/\s+/g, " ").trim();
const sides = (p: Pairs) => `${Pairs.side(p.a)} / ${Pairs.side(p.b)}`;

export async function benchDashboard(): Promise<void> {
  log(`3. dashboard and the Reports tab (1 and ${BIG} years, paired)...`);
  const f = await figures(homeOf(1, PRODUCTS), homeOf(BIG, PRODUCTS));
  // The tab opens on this month: from the 1st to today.
  const days = Number(reportDay().slice(8, 10));
  const report = OPTIONS.firstOfMonth
    ? "Reports tab as it opens on the 1st of a month (loadReport, this month so far: 1 day)"
    : `Reports tab as it opens (loadReport, this month so far: ${days} days today)`;
  const L = BIG_LABEL;
  rows.push({ bench: "3 dashboard", figure: `dashboard 1y / ${L} (the overview's own loader; ${LEDGER_CHECK} apart), paired`, value: sides(f.dash), ratio: f.dash.ratio, target: 1.3, floor: `reads over all the stock and the month's sale lines meet more cache misses on the larger file, each page decrypted again: ${pageMac()}` });
  rows.push({ bench: "3 dashboard", figure: `${LEDGER_CHECK} 1y / ${L} (sums every movement ever made), paired`, value: sides(f.check), ratio: f.check.ratio });
  rows.push({ bench: "3 dashboard", figure: `${report} 1y / ${L}, paired`, value: sides(f.report), ratio: f.report.ratio, target: 1.3 });
  notes.push(`Dashboard, 1y then ${L} in each pair (which went first alternating):`, ...f.dash.lines("1y", L));
  notes.push(`${LEDGER_CHECK}:`, ...f.check.lines("1y", L));
  notes.push(`${report}:`, ...f.report.lines("1y", L));

  // A separate variant: the same functions with SUGGESTED_INDEXES, on scratch copies only.
  let indexed: Figures | undefined;
  if (SUGGESTED_INDEXES.length > 0) {
    mkdirSync(SCRATCH, { recursive: true });
    const homes = [1, BIG].map((years) => {
      const home = join(SCRATCH, `dash-${years}y`);
      rmSync(home, { recursive: true, force: true });
      cpSync(homeOf(years, PRODUCTS), home, { recursive: true });
      return home;
    });
    indexed = await figures(homes[0], homes[1], " + suggested indexes (scratch)");
    for (const home of homes) rmSync(home, { recursive: true, force: true });
    rows.push({ bench: "3 dashboard", figure: `variant, suggested indexes on scratch copies: dashboard 1y / ${L}`, value: sides(indexed.dash), ratio: indexed.dash.ratio, target: 1.3 });
    rows.push({ bench: "3 dashboard", figure: `variant, suggested indexes on scratch copies: report 1y / ${L}`, value: sides(indexed.report), ratio: indexed.report.ratio, target: 1.3 });
  }

  // The slowest reads on the big database, with the plans of their statements.
  const at = (s: Side | undefined, name: string) => median(s?.perRead.get(name) ?? [0]);
  const slowest = [...f.large.perRead.keys()]
    .map((name) => ({ name, tBig: at(f.large, name), t1: at(f.small, name), ti: indexed ? at(indexed.large, name) : undefined }))
    .sort((a, b) => b.tBig - a.tBig)
    .slice(0, 8);
  const statements = await explain(homeOf(BIG, PRODUCTS), [...dashboard(), ...reportTab(reportDay())].filter((r) => slowest.some((s) => s.name === r.name)));
  notes.push(`Slowest reads on ${BIG} years (median ms: 1y → ${L}), each statement's time and plan on ${BIG} years:`);
  for (const s of slowest) {
    const variant = s.ti === undefined ? "" : `; with the suggested indexes ${s.ti.toFixed(1)} ms`;
    notes.push(`  ${s.name}: ${s.t1.toFixed(1)} → ${s.tBig.toFixed(1)} ms${variant}`);
    for (const st of (statements.get(s.name) ?? []).filter((x) => x.ms >= 1)) {
      notes.push(`    ${st.ms.toFixed(1)} ms: ${oneLine(st.sql).slice(0, 90)}`);
      notes.push(`      plan: ${st.plan}`);
    }
  }
}
