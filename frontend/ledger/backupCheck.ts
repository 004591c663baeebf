// What a picked backup file holds, asked of the file once the page's own SQLite
// has opened it (the browser demo's restore; the desktop's check is the backend's).
import type { DbAdapter } from "../data/adapter";

export type BackupCheck = { ok: true; products: number; lastActivity: string | null } | { ok: false; reason: string };

/** Whether the opened file is a whole database of ours, with its product count and latest audit time. */
export async function checkBackupDatabase(db: DbAdapter): Promise<BackupCheck> {
  const check = await db.get<Record<string, unknown>>("PRAGMA integrity_check");
  if (!check || Object.values(check)[0] !== "ok") return { ok: false, reason: "integrity check failed" };
  const migrations = await db.get<{ n: number }>(
    "SELECT COUNT(*) AS n FROM sqlite_master WHERE type='table' AND name='schema_migrations'",
  );
  if (migrations?.n !== 1) return { ok: false, reason: "not an Quenby database" };
  const products = (await db.get<{ n: number | null }>("SELECT COUNT(*) AS n FROM products"))?.n ?? 0;
  const last = (await db.get<{ at: string | null }>("SELECT MAX(at) AS at FROM audit_log"))?.at ?? null;
  return { ok: true, products: Number(products), lastActivity: last };
}
