import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { optionalText, writeAudit } from "./audit";

function englishName(name: string | null | undefined): string {
  const t = name?.trim() ?? "";
  if (t === "") throw new Error("category needs a name");
  return t;
}

/** A short key from the English name: "Pain & Fever" gives "pain-fever". */
export function categoryCode(nameEn: string): string {
  const code = nameEn
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return code === "" ? "cat" : code;
}

export async function addCategory(
  db: DbAdapter,
  input: { nameEn: string; nameKm?: string | null; byUserId: number },
): Promise<number> {
  const nameEn = englishName(input.nameEn);
  const nameKm = optionalText(input.nameKm) ?? nameEn;
  return withTransaction(db, async () => {
    let code = categoryCode(nameEn);
    const taken = await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM categories WHERE code = ?", [code]);
    // Not checked again: a clash of the suffixed code fails on the unique code.
    if (Number(taken?.n) > 0) code = `${code}-${Date.now() % 10_000}`;
    await db.run("INSERT INTO categories(code, name_en, name_km) VALUES(?,?,?)", [code, nameEn, nameKm]);
    const id = await db.lastId();
    await writeAudit(db, input.byUserId, "ADD_CATEGORY", "categories", id, nameEn);
    return id;
  });
}

/** Renames a category; its code never changes. */
export async function editCategory(
  db: DbAdapter,
  input: { id: number; nameEn: string; nameKm?: string | null; byUserId: number },
): Promise<void> {
  const nameEn = englishName(input.nameEn);
  const nameKm = optionalText(input.nameKm) ?? nameEn;
  await withTransaction(db, async () => {
    await db.run("UPDATE categories SET name_en = ?, name_km = ? WHERE id = ?", [nameEn, nameKm, input.id]);
    await writeAudit(db, input.byUserId, "EDIT_CATEGORY", "categories", input.id, nameEn);
  });
}
