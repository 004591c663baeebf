import type { DbAdapter } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { optionalText, writeAudit } from "./audit";

export interface SupplierFields {
  name: string;
  phone?: string | null;
  contactName?: string | null;
  email?: string | null;
  address?: string | null;
  note?: string | null;
}

function supplierName(name: string | null | undefined): string {
  const t = name?.trim() ?? "";
  if (t === "") throw new Error("supplier needs a name");
  return t;
}

const details = (s: SupplierFields) => [
  optionalText(s.phone),
  optionalText(s.contactName),
  optionalText(s.email),
  optionalText(s.address),
  optionalText(s.note),
];

export async function addSupplier(db: DbAdapter, input: SupplierFields & { byUserId: number }): Promise<number> {
  const name = supplierName(input.name);
  return withTransaction(db, async () => {
    await db.run(
      "INSERT INTO suppliers(name, phone, contact_name, email, address, note, active) VALUES(?,?,?,?,?,?,1)",
      [name, ...details(input)],
    );
    const id = await db.lastId();
    await writeAudit(db, input.byUserId, "ADD_SUPPLIER", "suppliers", id, name);
    return id;
  });
}

export async function editSupplier(
  db: DbAdapter,
  input: SupplierFields & { id: number; active?: boolean; byUserId: number },
): Promise<void> {
  const name = supplierName(input.name);
  await withTransaction(db, async () => {
    await db.run("UPDATE suppliers SET name=?, phone=?, contact_name=?, email=?, address=?, note=?, active=? WHERE id=?", [
      name,
      ...details(input),
      input.active === false ? 0 : 1,
      input.id,
    ]);
    await writeAudit(db, input.byUserId, "EDIT_SUPPLIER", "suppliers", input.id, name);
  });
}
