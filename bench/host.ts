// A backend process for the benchmarks: build-bench/quenby-host (or
// quenby-bench host --plain FILE) on a given data folder, speaking the same
// lines as the shell's command channel. Unlike the test helper, the folder
// is kept: the generated databases are cached between runs.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import type { Invoke } from "../frontend/data/desktopAdapter";

export interface BenchHost {
  invoke: Invoke;
  pid: number;
  /** Peak resident memory of the backend so far, in KiB (VmHWM). */
  peakKiB(): number;
  stop(): Promise<void>;
}

export function startBenchHost(opts: { bin: string; args?: string[]; home: string }): BenchHost {
  const child = spawn(opts.bin, opts.args ?? [], {
    env: { ...process.env, XDG_DATA_HOME: join(opts.home, "data"), XDG_STATE_HOME: join(opts.home, "state") },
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
    async stop() {
      if (!ended) child.stdin.end();
      await exited;
    },
  };
}
