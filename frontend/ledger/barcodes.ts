import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { latinDigits } from "./amount";
import { writeAudit } from "./audit";

/**
 * A barcode as it is stored and looked up: trimmed, with Khmer digits as
 * ASCII ones, since a scanner types ASCII whatever the keyboard; a code typed
 * on a Khmer keyboard must find the same product. null when blank.
 */
export function barcodeText(text: string | null | undefined): string | null {
  const code = latinDigits(text ?? "").trim();
  return code === "" ? null : code;
}

/** Gives a product a barcode no other product and no active pack unit has. */
export async function setBarcode(
  db: DbAdapter,
  input: { productId: number; barcode: string; byUserId: number },
): Promise<void> {
  const barcode = barcodeText(input.barcode);
  if (barcode === null) throw new Error("barcode is empty");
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
