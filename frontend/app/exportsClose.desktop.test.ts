// Closing the real program window while a CSV export runs: the question after
// the drawer's, Wait saving the whole file before the program goes, Stop
// leaving no file behind.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { seedDemo } from "../ledger/seed";
import { addMovements, DESKTOP_CASE_MS, expectDriverPassed, runOnSeeded } from "../test/desktopDemo";
import { startHost } from "../test/hostInvoke";

const DRIVER = fileURLToPath(new URL("../test/desktop/exports_close_desktop.py", import.meta.url));
// Stock movements for some pieces; the driver holds those after the first back.
const MOVEMENTS = 100_000;
const HEADER = "movement_id,at,type,product_id,name,base_unit,batch_id,batch_no,qty,ref_table,ref_id,reason,user_id";

async function demoWithManyMovements(db: DbAdapter): Promise<void> {
  await seedDemo(db);
  await addMovements(db, MOVEMENTS);
}

it("closing during an export asks after the drawer; Wait saves the whole file, Stop leaves none", async () => {
  let kept: Buffer | undefined;
  let rows = 0;
  const run = await runOnSeeded(demoWithManyMovements, DRIVER, [], async (home) => {
    try {
      kept = readFileSync(join(home, "data", "com.brackmoor.quenby", "exports", "kept-movements.csv"));
    } catch {
      // A driver that failed before saving says why in its own checks.
    }
    const host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      rows = (await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM stock_movements"))!.n;
      await db.close();
    } finally {
      await host.stop();
    }
  });
  expectDriverPassed(run);
  // Whole: the header, a line for every movement, the last one ended.
  const text = kept?.toString("utf8") ?? "";
  expect(rows).toBeGreaterThan(MOVEMENTS);
  expect(text.startsWith(`\uFEFF${HEADER}\r\n`)).toBe(true);
  expect(text.split("\r\n").length - 2).toBe(rows);
  expect(text.endsWith("\r\n")).toBe(true);
}, DESKTOP_CASE_MS);
