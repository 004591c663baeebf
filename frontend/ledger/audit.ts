// The audit row every change that matters leaves behind. Rows are written
// with the chain columns empty and never changed afterwards except for the
// note (outside the chain) and the sealing of the chain itself.
import type { DbAdapter } from "../data/adapter";
import { nowIso } from "../data/time";
import { runBetweenTransactions } from "../data/transactions";

/** Every action the page or the backend writes into `audit_log`. */
export const AUDIT_ACTIONS = [
  "LOGIN",
  "LOGOUT",
  "LOGIN_FAILED",
  "APPROVAL_FAILED",
  "PIN_CONFIRM_FAILED",
  "SETUP_OWNER",
  "ADD_USER",
  "SET_PIN",
  "REMOVE_PIN",
  "ACTIVATE_USER",
  "DEACTIVATE_USER",
  "RENAME_USER",
  "CHANGE_ROLE",
  "RESET_REQUESTED",
  "RESET_PIN",
  "RESET_PIN_FAILED",
  "ADD_SUPPLIER",
  "EDIT_SUPPLIER",
  "ADD_CATEGORY",
  "EDIT_CATEGORY",
  "SET_BARCODE",
  "ADD_PRODUCT",
  "EDIT_PRODUCT",
  "EDIT_PRODUCT_UOMS",
  "REBASE_PRODUCT",
  "RECEIVE_DELIVERY",
  "SALE",
  "RETURN",
  "ADJUST_STOCK",
  "RETURN_RESTOCK",
  "RETURN_DISPOSE",
  "BLOCK_BATCH",
  "UNBLOCK_BATCH",
  "EXPENSE",
  "SUPPLIER_PAY",
  "WITHDRAWAL",
  "OPEN_DAY",
  "REOPEN_DAY",
  "CHANGE_FLOAT",
  "CLOSE_DAY",
  "RECOUNT",
  "EXPORT_CSV",
  "EDIT_SETTINGS",
  "SET_UPDATE_CHANNEL",
  "UPDATE_INSTALL",
  "UPDATE_FAILED",
  "ADOPT_VELLMARK_DATA",
  "ENCRYPT_DATABASE",
  "RECOVERY_ESCROWED",
  "RECOVERY_ESCROW_PROBLEM",
  "ENCRYPT_OLD_BACKUPS",
  "RESTORE_BACKUP",
  "UNLOCK_WITH_RECOVERY_KEY",
  "RECOVERY_KEY_SHOWN",
  "RECOVERY_KEY_SAVED",
  "RECOVERY_KEY_POSTPONED",
  "ENCRYPT_VELLMARK_FOLDER",
  "EXPORT_UNENCRYPTED",
  "BACKUP_AT_CLOSE_FAILED",
] as const;

export type AuditAction = (typeof AUDIT_ACTIONS)[number];

/**
 * One audit row, stamped now unless `at` gives the time the row stands for
 * (an operation given its own time, as the demo's earlier days are). It opens
 * no transaction: inside an operation it commits or rolls back with the
 * change it describes.
 */
export async function writeAudit(
  db: DbAdapter,
  userId: number | null,
  action: AuditAction,
  entity: string,
  entityId: number,
  detail = "",
  at: string = nowIso(),
): Promise<void> {
  await db.run("INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES(?,?,?,?,?,?)", [
    at,
    userId,
    action,
    entity,
    entityId,
    detail,
  ]);
}

/** An audit row as the audit log card lists it, with the name of who did it. */
export interface AuditEntry {
  id: number;
  at: string;
  action: string;
  entity: string;
  entity_id: number;
  detail: string | null;
  note: string | null;
  user_name: string | null;
}

/** The newest 200 rows, newest first. */
export function recentAuditEntries(db: DbAdapter): Promise<AuditEntry[]> {
  return db.all<AuditEntry>(
    `SELECT a.id, a.at, a.action, a.entity, a.entity_id, a.detail, a.note, u.name AS user_name
       FROM audit_log a LEFT JOIN users u ON u.id = a.user_id
      ORDER BY a.id DESC LIMIT 200`,
  );
}

/** Trimmed text, or null when missing or blank. */
export function optionalText(value: string | null | undefined): string | null {
  const t = value?.trim() ?? "";
  return t === "" ? null : t;
}

/** Sets or clears (blank) the owner's note on an audit row; no row of its own. */
export async function setAuditNote(db: DbAdapter, input: { id: number; note?: string | null }): Promise<void> {
  // Waits for any running transaction, so the note is neither caught in it
  // nor rolled back with it.
  await runBetweenTransactions(db, () =>
    db.run("UPDATE audit_log SET note = ? WHERE id = ?", [optionalText(input.note), input.id]),
  );
}
