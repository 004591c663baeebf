import { describe, expect, it } from "vitest";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { localDateAfter } from "../data/time";
import { addBatch, addProduct } from "../test/ledgerFixtures";
import { countAlerts } from "./rootEffects";

describe("the alerts badge", () => {
  it("is 0 with nothing expired or low, and counts a low product with an expired batch twice", async () => {
    const db = await createBrowserAdapter();
    await migrate(db);
    const fine = await addProduct(db, { name: "Fine" });
    await addBatch(db, { productId: fine, qty: 50, expiry: localDateAfter(200) });
    expect(await countAlerts(db)).toBe(0);
    const both = await addProduct(db, { name: "Both" });
    await db.run("UPDATE products SET reorder_point = 10 WHERE id = ?", [both]);
    await addBatch(db, { productId: both, qty: 3, expiry: localDateAfter(0), batchNo: "OLD" });
    expect(await countAlerts(db)).toBe(2);
  });
});
