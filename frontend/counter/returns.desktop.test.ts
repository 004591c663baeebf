// A return in the real program window: the demo seeded into a fresh encrypted
// data folder, returns_desktop.py sells one Ibuprofen for riel and refunds it
// through the returns dialog, and after the program has ended quenby-host
// reads the return back.
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";
import { startHost } from "../test/hostInvoke";

const DRIVER = fileURLToPath(new URL("../test/desktop/returns_desktop.py", import.meta.url));

it("a riel refund made in the window is in the encrypted database after the program ends", async () => {
  let rows: unknown;
  let audit: unknown;
  const run = await runOnSeededDemo(DRIVER, [], async (home) => {
    const host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      const ret = await db.get<{ id: number; total_cents: number }>(
        "SELECT id, total_cents FROM sales WHERE kind = 'RETURN' ORDER BY id DESC LIMIT 1",
      );
      rows = ret && {
        total_cents: ret.total_cents,
        payments: await db.all("SELECT method, amount_cents FROM sale_payments WHERE sale_id = ?", [ret.id]),
      };
      audit = (await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE action = 'RETURN' AND entity_id = ?", [ret?.id ?? 0]))?.n;
      await db.close();
    } finally {
      await host.stop();
    }
  });
  expectDriverPassed(run);
  expect(rows).toEqual({ total_cents: -90, payments: [{ method: "cashKHR", amount_cents: -90 }] });
  expect(audit).toBe(1);
}, DESKTOP_CASE_MS);
