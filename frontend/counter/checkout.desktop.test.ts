// Checkout in the real program window: the demo seeded into a fresh encrypted
// data folder, checkout_desktop.py rings up and pays the $12.34 cart in riel,
// and after the program has ended quenby-host reads that sale back.
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { DESKTOP_CASE_MS, expectDriverPassed, runOnSeededDemo } from "../test/desktopDemo";
import { startHost } from "../test/hostInvoke";

const DRIVER = fileURLToPath(new URL("../test/desktop/checkout_desktop.py", import.meta.url));

it("the $12.34 cart paid with 55,000 riel is in the encrypted database after the program ends", async () => {
  let sale: unknown;
  let payments: unknown;
  const run = await runOnSeededDemo(DRIVER, [], async (home) => {
    const host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      const last = await db.get<{ id: number; total_cents: number; discount_cents: number }>(
        "SELECT id, total_cents, discount_cents FROM sales WHERE kind = 'SALE' ORDER BY id DESC LIMIT 1",
      );
      sale = last && { total_cents: last.total_cents, discount_cents: last.discount_cents };
      payments = await db.all("SELECT method, amount_cents, tendered_amount, tendered_currency, change_cents FROM sale_payments WHERE sale_id = ?", [last?.id ?? 0]);
      await db.close();
    } finally {
      await host.stop();
    }
  });
  expectDriverPassed(run);
  expect(sale).toEqual({ total_cents: 1234, discount_cents: 0 });
  expect(payments).toEqual([{ method: "cashKHR", amount_cents: 1234, tendered_amount: 55000, tendered_currency: "KHR", change_cents: 107 }]);
}, DESKTOP_CASE_MS);
