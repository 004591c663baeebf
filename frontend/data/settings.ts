// The settings store: text values under text keys, one row a key. Structured
// values are JSON text. The readers below turn a stored text (or its absence)
// into the value the page uses, with the defaults every screen shares.
import type { DbAdapter } from "./adapter";

const UPSERT = "INSERT INTO settings(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

export async function getSetting(db: DbAdapter, key: string): Promise<string | undefined> {
  const row = await db.get<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]);
  return row?.value;
}

/** One upsert; it joins the caller's transaction when there is one. */
export async function putSetting(db: DbAdapter, key: string, value: string): Promise<void> {
  await db.run(UPSERT, [key, value]);
}

/** Removes the key; one statement, in the caller's transaction when there is one. */
export async function deleteSetting(db: DbAdapter, key: string): Promise<void> {
  await db.run("DELETE FROM settings WHERE key = ?", [key]);
}

/** Every stored key with its value, read at once (the start reads several). */
export async function allSettings(db: DbAdapter): Promise<Map<string, string>> {
  const rows = await db.all<{ key: string; value: string }>("SELECT key, value FROM settings");
  return new Map(rows.map((r) => [r.key, r.value]));
}

export const SETTING_KEYS = {
  rate: "khr_rate",
  nameEn: "pharmacy_name_en",
  nameKm: "pharmacy_name_km",
  lang: "ui_lang",
  navOrder: "nav_order",
  updateChannel: "update_channel",
  updateCheckedDay: "update_checked_day",
  termsAccepted: "terms_accepted",
  capCashier: "discount_cap_cashier_pct",
  capPharmacist: "discount_cap_pharmacist_pct",
  closeBackupPending: "backup_close_pending",
  closeBackupProblem: "backup_close_problem",
} as const;

export const approvalGuardKey = (userId: number) => `approval_guard:${userId}`;
export const resetNoticeSeenKey = (userId: number) => `reset_notice_seen:${userId}`;
export const resetNoticeOwnKey = (userId: number, auditId: number) => `reset_notice_own:${userId}:${auditId}`;
export const resetNoticeDaysKey = (auditId: number) => `reset_notice_days:${auditId}`;

export const DEFAULT_RATE = 4100;
export const DEFAULT_NAME_EN = "My Pharmacy";
export const DEFAULT_NAME_KM = "ឱសថស្ថាន";
export const DEFAULT_CAP_CASHIER = 10;
export const DEFAULT_CAP_PHARMACIST = 20;
export const TERMS_VERSION = 4;

/** `khr_rate`: riel per dollar, 4100 when absent. */
export function parseRate(value: string | undefined): number {
  if (value === undefined) return DEFAULT_RATE;
  const n = Number.parseInt(value, 10);
  // A rate that does not read as a positive number would price every sale wrongly.
  return Number.isFinite(n) && n > 0 ? n : DEFAULT_RATE;
}

/** `ui_lang`: "en" or "km"; anything else is no choice. */
export function parseLang(value: string | undefined): "en" | "km" | undefined {
  return value === "en" || value === "km" ? value : undefined;
}

/** `update_channel`: "beta" only for exactly "beta". */
export function parseUpdateChannel(value: string | undefined): "beta" | "stable" {
  return value === "beta" ? "beta" : "stable";
}

/** `terms_accepted`: accepted when its `v` (0 when missing) reaches the current version. */
export function parseTermsAccepted(value: string | undefined): boolean {
  if (value === undefined) return false;
  try {
    const parsed: unknown = JSON.parse(value);
    if (typeof parsed !== "object" || parsed === null) return false;
    const v = (parsed as { v?: unknown }).v ?? 0;
    return typeof v === "number" && v >= TERMS_VERSION;
  } catch {
    return false;
  }
}

/** A discount cap in percent; not a finite number from 0 to 100 counts as absent. */
export function parseDiscountCap(value: string | undefined, fallback: number): number {
  if (value === undefined) return fallback;
  const n = Number(value);
  return Number.isFinite(n) && n >= 0 && n <= 100 ? n : fallback;
}

export interface ApprovalGuard {
  n: number;
  until: string | null;
}

/** "approval_guard:" + id: wrong PINs in approvals and the lock's end. */
export function parseApprovalGuard(value: string | undefined): ApprovalGuard {
  const none = { n: 0, until: null };
  if (value === undefined) return none;
  try {
    const parsed: unknown = JSON.parse(value);
    if (typeof parsed !== "object" || parsed === null) return none;
    const { n, until } = parsed as { n?: unknown; until?: unknown };
    if (typeof n !== "number" || !Number.isInteger(n)) return none;
    return { n, until: typeof until === "string" ? until : null };
  } catch {
    return none;
  }
}

const WHOLE = /^\d+$/;

/** "reset_notice_seen:" + id: the highest acknowledged reset, 0 when unreadable. */
export function parseSeenMark(value: string | undefined): number {
  return value !== undefined && WHOLE.test(value) ? Number(value) : 0;
}

export interface DayCounter {
  count: number;
  day: string | null;
}

/** The reset notices' day counters: the count, "|", the last day. */
export function parseDayCounter(value: string | undefined): DayCounter {
  if (value === undefined) return { count: 0, day: null };
  const bar = value.indexOf("|");
  const head = bar < 0 ? value : value.slice(0, bar);
  const day = bar < 0 ? "" : value.slice(bar + 1);
  return { count: WHOLE.test(head) ? Number(head) : 0, day: day === "" ? null : day };
}
