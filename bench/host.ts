// A backend process for the benchmarks: build-bench/quenby-host (or
// quenby-bench host --plain FILE) on a given data folder, speaking the same
// lines as the shell's command channel. Unlike the test helper, the folder
// is kept: the generated databases are cached between runs. Also the native
// tool's one-shot commands.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { DbAdapter } from "../frontend/data/adapter";
import { createDesktopAdapter, type Invoke } from "../frontend/data/desktopAdapter";
import { migrate } from "../frontend/data/migrate";
import { BENCH_BIN } from "./paths";

export interface BenchHost {
  invoke: Invoke;
  pid: number;
  /** Peak resident memory of the backend so far, in KiB (VmHWM). */
  peakKiB(): number;
  /** CPU time the backend has used so far (all its threads, user and system), in ms (cpuMsOf). */
  cpuMs(): Promise<number>;
  stop(): Promise<void>;
}

/** One process of `quenby-bench cpu-serve` for the whole run, asked one PID at a time. */
let cpuServer: { ask(pid: number): Promise<number> } | undefined;

/**
 * CPU time of a process so far (all its threads, the ended ones too, user
 * and system), in ms, from the kernel's per-process clock in ns: /proc's
 * figures come in 10-ms ticks. Read by one helper process that stays up: a
 * process started for each reading, on the bench's own cores, made the calls
 * timed right after it several times slower.
 */
export function cpuMsOf(pid: number): Promise<number> {
  if (!cpuServer) {
    const child = spawn(BENCH_BIN, ["cpu-serve"], { stdio: ["pipe", "pipe", "inherit"] });
    child.unref();
    (child.stdout as unknown as { unref(): void }).unref();
    (child.stdin as unknown as { unref(): void }).unref();
    const answers = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    let turn: Promise<unknown> = Promise.resolve();
    cpuServer = {
      ask(pid) {
        const answer = turn.then(async () => {
          child.stdin.write(`${pid}\n`);
          const line = await answers.next();
          const ns = line.done ? -1 : Number(line.value);
          if (!(ns >= 0)) throw new Error(`no CPU clock for process ${pid}`);
          return ns / 1e6;
        });
        turn = answer.catch(() => undefined);
        return answer;
      },
    };
  }
  return cpuServer.ask(pid);
}

function envFor(home: string) {
  return { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_STATE_HOME: join(home, "state") };
}

/** Runs one command of quenby-bench on a data home and answers what it printed. */
export function tool(home: string, args: string[]): string {
  return execFileSync(BENCH_BIN, args, { env: envFor(home), encoding: "utf8", maxBuffer: 1 << 26 });
}

/** The page's start on a backend: db_open, then the migration runner with its checks. */
export async function openApp(host: BenchHost): Promise<DbAdapter> {
  const db = await createDesktopAdapter(host.invoke);
  await migrate(db);
  return db;
}

export function startBenchHost(opts: { bin: string; args?: string[]; home: string }): BenchHost {
  const child = spawn(opts.bin, opts.args ?? [], {
    env: envFor(opts.home),
    stdio: ["pipe", "pipe", "pipe"],
  });
  const waiting: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  let ended: Error | undefined;
  let stderr = "";
  child.stderr.on("data", (c) => (stderr += c));
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on("line", (line) => {
    const p = waiting.shift();
    if (!p) return;
    const answer = JSON.parse(line) as { ok?: unknown; err?: string };
    if ("err" in answer) p.reject(answer.err);
    else p.resolve(answer.ok);
  });
  const exited = new Promise<void>((done) =>
    child.on("close", (code) => {
      ended = new Error(`backend ended (code ${code}): ${stderr.trim()}`);
      for (const p of waiting.splice(0)) p.reject(ended);
      done();
    }),
  );
  const invoke: Invoke = (name, args) =>
    new Promise((resolve, reject) => {
      if (ended) return reject(ended);
      waiting.push({ resolve, reject });
      child.stdin.write(JSON.stringify(args === undefined ? { window: "main", cmd: name } : { window: "main", cmd: name, args }) + "\n");
    });
  return {
    invoke,
    pid: child.pid!,
    peakKiB() {
      const m = /VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, "utf8"));
      return m ? Number(m[1]) : 0;
    },
    cpuMs: () => cpuMsOf(child.pid!),
    async stop() {
      if (!ended) child.stdin.end();
      await exited;
    },
  };
}
