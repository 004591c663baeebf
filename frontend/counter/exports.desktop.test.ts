// The CSV exports in the real program window on a shop of 5,000 generated
// products: progress shown piece by piece, the person free to leave and come
// back, and each file byte for byte its lines read whole.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { csvBytes, exportText, type ExportKind } from "../ledger/csv";
import { addMovements, DESKTOP_CASE_MS, expectDriverPassed, runOnBigShop } from "../test/desktopDemo";
import { startHost } from "../test/hostInvoke";

const DRIVER = fileURLToPath(new URL("../test/desktop/exports_desktop.py", import.meta.url));
// Added to the shop's own movements: enough for several pieces.
const MOVEMENTS = 40_000;

it("exports of thousands of rows show their progress and save the rows read whole", async () => {
  const files: Partial<Record<ExportKind, Uint8Array>> = {};
  const expected: Partial<Record<ExportKind, Uint8Array>> = {};
  const run = await runOnBigShop(DRIVER, 5000, [], async (home) => {
    const folder = join(home, "data", "com.brackmoor.quenby", "exports");
    const host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      for (const kind of ["movements", "batches"] as const) {
        // A driver that failed early leaves no folder: its own checks say why.
        const name = existsSync(folder) ? readdirSync(folder).find((f) => f.startsWith(`quenby-${kind}-`)) : undefined;
        if (name) files[kind] = new Uint8Array(readFileSync(join(folder, name)));
        expected[kind] = csvBytes(await exportText(db, kind));
      }
      await db.close();
    } finally {
      await host.stop();
    }
  }, undefined, (db) => addMovements(db, MOVEMENTS));
  expectDriverPassed(run);
  expect(files.movements?.length).toBeGreaterThan(100_000);
  expect(files.movements).toEqual(expected.movements);
  expect(files.batches).toEqual(expected.batches);
}, DESKTOP_CASE_MS);
