import { afterEach, expect, it, vi } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { exportRuns, exportsFor, PROGRESS_STEP_MS, publish, watchExports, type ExportRun } from "./exportRuns";

afterEach(() => {
  vi.useRealTimers();
});

it("tells the screens of a start, a count and an end at once, and of rows written at most once a step", () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  const db = {} as DbAdapter;
  const e = exportsFor(db);
  let told = 0;
  watchExports(db, () => told++);
  const run: ExportRun = { kind: "sales", written: 0, total: null, state: "running" };
  const written = (n: number) => publish(e, { ...run, total: 100, written: n });

  publish(e, run);
  publish(e, { ...run, total: 100 });
  written(10);
  expect(told).toBe(3);
  // Within the step: kept for its end, the latest rows read by whoever looks meanwhile.
  written(20);
  written(30);
  expect([told, exportRuns(db).get("sales")?.written]).toEqual([3, 30]);
  vi.advanceTimersByTime(PROGRESS_STEP_MS);
  expect(told).toBe(4);
  written(40);
  expect(told).toBe(4);
  // The end is told at once, and nothing after it.
  publish(e, { ...run, total: 100, written: 100, state: "done", saved: "x.csv" });
  expect(told).toBe(5);
  vi.advanceTimersByTime(3 * PROGRESS_STEP_MS);
  expect(told).toBe(5);
});
