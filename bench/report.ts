// The benchmarks' table: each figure beside its goal, the backends' peak
// memory and the notes (every paired run), printed and written to
// build-bench/bench-results-<years>y.md, one file per size of the big database.
import { writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { BIG, PRODUCTS } from "./options";
import { resultsOf } from "./paths";

export interface Row {
  bench: string;
  figure: string;
  value: string;
  ratio?: number;
  target?: number;
  /** What stops the figure where it misses its target, as measured. */
  floor?: string;
  /** The goal in words where it is not a ratio ("median ≤ 2.0 s, none over 3 s"). */
  goal?: string;
  /** Whether a goal in words was met; none when nothing checks it. */
  met?: boolean;
}

export const rows: Row[] = [];
export const notes: string[] = [];
/** Peak resident memory of a backend per benchmark, in KiB. */
export const peaks: Record<string, number> = {};
export const log = (s: string) => process.stderr.write(s + "\n");

export const CORES = cpus().length;

function verdict(r: Row): string {
  const ok = r.met ?? (r.ratio === undefined || r.target === undefined ? undefined : r.ratio <= r.target);
  if (ok === undefined) return "";
  if (ok) return "ok";
  return r.floor ? `MISS; floor: ${r.floor}` : "MISS";
}

export function printTable(): void {
  const out: string[] = [];
  out.push("| bench | figure | value | ratio | target | |");
  out.push("|---|---|---|---|---|---|");
  for (const r of rows) {
    const ratio = r.ratio === undefined ? "" : `${r.ratio.toFixed(2)}×`;
    const target = r.goal ?? (r.target === undefined ? "" : `≤ ${r.target}×`);
    out.push(`| ${r.bench} | ${r.figure} | ${r.value} | ${ratio} | ${target} | ${verdict(r)} |`);
  }
  for (const [k, v] of Object.entries(peaks)) out.push(`| 6 memory | peak VmHWM of the backend, ${k} | ${(v / 1024).toFixed(1)} MiB | | | |`);
  const text = [
    out.join("\n"),
    "",
    `Load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(" / ")} (1 / 5 / 15 min) on ${CORES} cores.`,
    ...notes,
  ].join("\n");
  console.log(text);
  writeFileSync(resultsOf(BIG, PRODUCTS), text + "\n");
}
