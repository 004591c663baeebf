import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { writeAudit } from "./audit";

/** Gives a product a barcode no other product and no active pack unit has. */
export async function setBarcode(
  db: DbAdapter,
  input: { productId: number; barcode: string; byUserId: number },
): Promise<void> {
  const barcode = input.barcode?.trim() ?? "";
  if (barcode === "") throw new Error("barcode is empty");
  await withTransaction(db, async () => {
    // Retired products count too: a scan must never find two products.
    if (await db.get("SELECT id FROM products WHERE barcode = ? AND id != ?", [barcode, input.productId])) {
      throw new Error("barcode already used by another product");
    }
    if (await db.get("SELECT id FROM product_uoms WHERE barcode = ? AND active = 1", [barcode])) {
      throw new Error("barcode already used by a pack unit");
    }
    await db.run("UPDATE products SET barcode = ? WHERE id = ?", [barcode, input.productId]);
    await writeAudit(db, input.byUserId, "SET_BARCODE", "products", input.productId, barcode);
  });
}
