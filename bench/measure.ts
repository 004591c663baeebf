// Timing helpers of the benchmarks. The machine they run on is shared, so a
// comparison is paired: both sides back to back, which goes first
// alternating, with the load average and the CPU time of the process doing
// the work beside each wall time.
import { loadavg } from "node:os";
import type { BenchHost } from "./host";

export const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
/** The 1-minute load average. */
export const load = () => loadavg()[0];
export const ms = (x: number) => `${x.toFixed(x < 10 ? 3 : 1)} ms`;

export interface Timed {
  ms: number;
  /** CPU time of the process doing the work (user and system, all its threads). */
  cpu: number;
  /** The 1-minute load average as the run began. */
  load: number;
}

export const withCpu = (t: Timed) => `${ms(t.ms)} (CPU ${ms(t.cpu)}, load ${t.load.toFixed(1)})`;

/** Times `work` on a backend, with the backend's own CPU time. */
export async function onHost(host: BenchHost, work: () => Promise<unknown>): Promise<Timed> {
  const at = load();
  const cpu0 = await host.cpuMs();
  const t0 = performance.now();
  await work();
  const took = performance.now() - t0;
  return { ms: took, cpu: (await host.cpuMs()) - cpu0, load: at };
}

/** Runs the sides one after the other, the first one turning with each run; answers in the sides' order. */
export async function inTurn<T>(run: number, sides: (() => Promise<T> | T)[]): Promise<T[]> {
  const out: T[] = new Array(sides.length);
  for (let k = 0; k < sides.length; k++) {
    const i = (run + k) % sides.length;
    out[i] = await sides[i]();
  }
  return out;
}

/** Runs the two sides back to back: `a` first on even runs, `b` first on odd ones. */
export async function paired<A, B>(run: number, a: () => Promise<A> | A, b: () => Promise<B> | B): Promise<[A, B]> {
  const [x, y] = await inTurn<unknown>(run, [a, b]);
  return [x as A, y as B];
}

/** Pairs of timed sides, summed up as medians and the median of the pairs' ratios b ÷ a. */
export class Pairs {
  readonly a: Timed[] = [];
  readonly b: Timed[] = [];
  add(a: Timed, b: Timed): void {
    this.a.push(a);
    this.b.push(b);
  }
  get ratio(): number {
    return median(this.b.map((b, i) => b.ms / this.a[i].ms));
  }
  get cpuRatio(): number {
    return median(this.b.map((b, i) => b.cpu / this.a[i].cpu));
  }
  get range(): string {
    const rs = this.b.map((b, i) => b.ms / this.a[i].ms);
    return `${Math.min(...rs).toFixed(2)}-${Math.max(...rs).toFixed(2)}×`;
  }
  /** Median wall time of a side, with its median CPU time. */
  static side(ts: Timed[]): string {
    return `${ms(median(ts.map((t) => t.ms)))} (CPU ${ms(median(ts.map((t) => t.cpu)))})`;
  }
  /** Each pair on a line: both sides with their CPU and load. */
  lines(nameA: string, nameB: string): string[] {
    return this.a.map((a, i) => {
      const b = this.b[i];
      return `  ${i + 1}: ${nameA} ${withCpu(a)}; ${nameB} ${withCpu(b)}; ${(b.ms / a.ms).toFixed(2)}×`;
    });
  }
}
