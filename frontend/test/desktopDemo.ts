// Desktop tests on the demo: the page's own seed is written into a fresh
// encrypted data folder through quenby-host (over the desktop adapter), then a
// Python driver runs build/quenby-automation on that folder under
// WebKitWebDriver and Xvfb. The driver gets --program, --home and --screenshots.
import { spawn } from "node:child_process";
import { accessSync, constants, mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, onTestFinished, TestRunner } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { seedDemo } from "../ledger/seed";
import { seedBigShop } from "./bigShop";
import { HOST_PATH, startHost } from "./hostInvoke";
import { solidPng } from "./pngFixture";

const ROOT = fileURLToPath(new URL("../..", import.meta.url));
export const AUTOMATION_PATH = process.env.QUENBY_AUTOMATION || join(ROOT, "build", "quenby-automation");

/** A desktop case's limit: a seeded folder and the window program started, on a loaded machine. */
export const DESKTOP_CASE_MS = 300_000;

/**
 * What a case keeps of its time beyond its driver's limit: the driver's clean-up after its limit (the
 * session, the program, WebKitWebDriver and Xvfb ended) and what the case reads from the folder after it.
 */
export const CASE_RESERVE_MS = 30_000;

/** How long a driver told to stop (its case ended) has for its clean-up before it is killed. */
const DRIVER_GRACE_MS = 20_000;

/**
 * Runs a driver (`python3 argv`) and answers its exit code and output once it has ended; `stop` ends it
 * early, politely (SIGTERM, which the drivers answer by ending what they started) and then by force, and
 * settles once it is gone: true when it was still running.
 */
export function runDriver(argv: readonly string[]): {
  done: Promise<{ code: number | null; out: string }>;
  stop: () => Promise<boolean>;
} {
  const child = spawn("python3", argv);
  let out = "";
  child.stdout.on("data", (c) => (out += c));
  child.stderr.on("data", (c) => (out += c));
  const done = new Promise<{ code: number | null; out: string }>((settle) => child.on("close", (code) => settle({ code, out })));
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return false;
    child.kill("SIGTERM");
    const force = setTimeout(() => child.kill("SIGKILL"), DRIVER_GRACE_MS);
    await done;
    clearTimeout(force);
    return true;
  };
  return { done, stop };
}

/** What every desktop case runs: the backend's build makes the first two, setup installs the rest. */
export const WINDOW_TOOLS = [AUTOMATION_PATH, HOST_PATH, "/usr/bin/WebKitWebDriver", "/usr/bin/Xvfb"];

// Why `path` cannot be run, or null when it can.
function unrunnable(path: string): string | null {
  try {
    if (!statSync(path).isFile()) return "not a file";
  } catch {
    return "missing";
  }
  try {
    accessSync(path, constants.X_OK);
    return null;
  } catch {
    return "not executable";
  }
}

/**
 * Fails the case, naming what of `tools` this machine lacks or cannot run.
 * Setup installs every one, so a missing tool is a finding: a case that did not
 * run must never pass. (To leave the window cases out on purpose, run the unit
 * project alone.)
 */
export function expectTools(tools: readonly string[]): void {
  const lacking = tools.flatMap((f) => {
    const why = unrunnable(f);
    return why === null ? [] : [`${f} ${why}`];
  });
  if (lacking.length > 0) {
    throw new Error(`this case cannot run: ${lacking.join(", ")} (scripts/setup.sh installs the tools, the backend's build the programs)`);
  }
}

/**
 * Seeds a fresh folder, runs the driver script on it and answers its exit code and output;
 * `after` may read the folder once the program has ended, before it is removed. `tools`
 * are the programs the case needs, checked first.
 */
export function runOnSeededDemo(
  driver: string,
  args: string[] = [],
  after?: (home: string) => Promise<void>,
  tools: readonly string[] = WINDOW_TOOLS,
): Promise<{ code: number | null; out: string }> {
  return runOnSeeded(seedDemo, driver, args, after, tools);
}

/** Pictures for a big shop's products: small PNGs of a few colours. */
export const BIG_SHOP_PICTURES = ([[40, 120, 200], [220, 140, 40], [60, 160, 90], [170, 70, 160]] as const).map(
  (rgb) => `data:image/png;base64,${solidPng(48, 48, rgb).toString("base64")}`,
);

/**
 * As `runOnSeededDemo`, on the demo with `n` generated products added
 * (`seedBigShop`): the lists of a shop with thousands of products.
 */
export function runOnBigShop(
  driver: string,
  n: number,
  args: string[] = [],
  after?: (home: string) => Promise<void>,
  tools: readonly string[] = WINDOW_TOOLS,
  more: (db: DbAdapter) => Promise<void> = async () => {},
): Promise<{ code: number | null; out: string }> {
  const seed = async (db: DbAdapter) => {
    await seedDemo(db);
    await seedBigShop(db, n, BIG_SHOP_PICTURES);
    await more(db);
  };
  return runOnSeeded(seed, driver, args, after, tools);
}

/** `n` stock adjustments of one batch, a minute apart from 2020 on: an export of several pieces. */
export async function addMovements(db: DbAdapter, n: number): Promise<void> {
  await db.run(
    `WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < ?)
     INSERT INTO stock_movements(at, type, product_id, batch_id, qty, ref_table, ref_id, reason, user_id)
     SELECT strftime('%Y-%m-%dT%H:%M:%S.000Z', '2020-01-01', '+' || n || ' minutes'), 'ADJUST', b.product_id, b.id,
            1 - 2 * (n % 2), NULL, NULL, NULL, NULL
       FROM k, (SELECT id, product_id FROM product_batches ORDER BY id LIMIT 1) b`,
    [n],
  );
}

/**
 * Runs a driver (`python3 argv`) within the time of the case that calls it, after `prepare` (seeding its
 * folder): its limit (--timeout) is what is left of the case's, less CASE_RESERVE_MS, so it ends itself
 * with its findings first; `after` runs once it has ended. Should the case end anyway (its limit, a
 * cancelled run), the driver is stopped with everything it started before the case's next run begins,
 * and its output is the case's finding.
 */
export async function runWithinCase(
  argv: readonly string[],
  prepare?: () => Promise<void>,
  after?: () => Promise<void>,
): Promise<{ code: number | null; out: string }> {
  const ends = Date.now() + (TestRunner.getCurrentTest()?.timeout ?? DESKTOP_CASE_MS);
  let running: ReturnType<typeof runDriver> | null = null;
  let over = false;
  onTestFinished(async () => {
    over = true;
    if (running && (await running.stop())) {
      throw new Error(`the case ended before its driver, which was stopped; it said:\n${(await running.done).out}`);
    }
  });
  await prepare?.();
  const seconds = Math.floor((ends - Date.now() - CASE_RESERVE_MS) / 1000);
  if (seconds < 1) throw new Error(`nothing is left of the case's time for its driver (${seconds} s)`);
  if (over) throw new Error("the case ended before its driver started");
  running = runDriver([...argv, "--timeout", String(seconds)]);
  const run = await running.done;
  if (after && !over) await after();
  return run;
}

/** As `runOnSeededDemo`, on a folder `seed` fills over the migrated schema. */
export async function runOnSeeded(
  seed: (db: DbAdapter) => Promise<void>,
  driver: string,
  args: string[],
  after?: (home: string) => Promise<void>,
  tools: readonly string[] = WINDOW_TOOLS,
): Promise<{ code: number | null; out: string }> {
  expectTools(tools);
  const home = mkdtempSync(join(tmpdir(), "quenby-desktop-demo-"));
  const seedHome = async () => {
    const host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      await seed(db);
      await db.close();
    } finally {
      await host.stop();
    }
  };
  try {
    const argv = [driver, "--program", AUTOMATION_PATH, "--home", home, "--screenshots", join(ROOT, "build", "screenshots"), ...args];
    return await runWithinCase(argv, seedHome, after && (() => after(home)));
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

/**
 * The driver's failed checks, each with the indented lines of its finding (a
 * font list, a page's text), so a failing case names them whole rather than a
 * cut-off output.
 */
export function failedChecks(out: string): string[] {
  const failed: string[] = [];
  let open = false;
  for (const line of out.split("\n")) {
    if (line.startsWith("FAIL ")) {
      failed.push(line);
      open = true;
    } else if (open && /^\s/.test(line)) failed[failed.length - 1] += "\n" + line;
    else open = false;
  }
  return failed;
}

/** Which run of its case this is, 1 for the first: a window case that failed runs again. */
export const attemptOf = (task: { result?: { retryCount?: number } }): number => (task.result?.retryCount ?? 0) + 1;

/** The driver passed every check; a failure carries each failed check whole and the driver's whole output. */
export function expectDriverPassed(run: { code: number | null; out: string }): void {
  expect(failedChecks(run.out), run.out).toEqual([]);
  expect(run.code, run.out).toBe(0);
}
