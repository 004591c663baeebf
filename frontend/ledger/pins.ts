// PINs: the stored hash text (shared with the backend's owner gate, which
// reads and writes the same "v1:" form), the length rules, and the one PIN
// check behind sign-in, approvals and re-confirming oneself, with its
// wrong-PIN lockout and the separate guard on approvers.
import type { DbAdapter } from "../data/adapter";
import { approvalGuardKey, deleteSetting, getSetting, parseApprovalGuard, putSetting, type ApprovalGuard } from "../data/settings";
import { runBetweenTransactions, withTransaction } from "../data/transactions";
import { writeAudit, type AuditAction } from "./audit";

export const FREE_PIN_MISSES = 4;
const ITERATIONS = 60_000;
const SALT_BYTES = 16;
const HASH_BITS = 256;

export type PinPurpose = "LOGIN" | "APPROVAL" | "PIN_CONFIRM";

export interface PinUser {
  id: number;
  name: string;
  role: string;
}

export interface UserRow {
  id: number;
  name: string;
  role: string;
  pin_hash: string | null;
  active: number;
}

export type PinCheckResult =
  | { ok: true; user: PinUser }
  | { ok: false; reason: "inactive" }
  | { ok: false; reason: "locked"; lockedUntil: string }
  | { ok: false; reason: "wrong"; attemptsLeft?: number };

export type SignInResult = Exclude<PinCheckResult, { ok: true }> | { ok: true; user: PinUser; weakPin: boolean; noPin: boolean };

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

function fromHex(text: string): Uint8Array {
  const out = new Uint8Array(text.length >> 1);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(text.slice(2 * i, 2 * i + 2), 16);
  return out;
}

async function derive(pin: string, salt: Uint8Array): Promise<string> {
  const key = await crypto.subtle.importKey("raw", new TextEncoder().encode(pin), "PBKDF2", false, ["deriveBits"]);
  const bits = await crypto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: salt as BufferSource, iterations: ITERATIONS },
    key,
    HASH_BITS,
  );
  return hex(new Uint8Array(bits));
}

export async function hashPin(pin: string): Promise<string> {
  const salt = crypto.getRandomValues(new Uint8Array(SALT_BYTES));
  return `v1:${hex(salt)}:${await derive(pin, salt)}`;
}

// Exactly the form hashPin and the backend's reset write; the backend's owner
// check reads this form and no other, so both sides refuse the same texts.
const STORED_HASH = new RegExp(`^v1:([0-9a-f]{${2 * SALT_BYTES}}):([0-9a-f]{${HASH_BITS / 4}})$`);

export async function verifyPin(stored: string | null | undefined, pin: string): Promise<boolean> {
  if (!stored) return pin === "";
  if (pin === "") return false;
  const form = STORED_HASH.exec(stored);
  if (!form) return false;
  return (await derive(pin, fromHex(form[1]))) === form[2];
}

export function hasPin(user: { pin_hash?: string | null }): boolean {
  return !!user.pin_hash;
}

export function pinFitsRole(role: string, pin: string): boolean {
  return (role === "owner" ? /^[0-9]{6,8}$/ : /^[0-9]{4,8}$/).test(pin);
}

export function pinRuleMessage(role: string): string {
  return role === "owner" ? "an owner PIN must be 6 to 8 digits" : "PIN must be 4 to 8 digits";
}

export function isTrivialPin(pin: string): boolean {
  if (!/^[0-9]{2,}$/.test(pin)) return false;
  const d = Array.from(pin, Number);
  const every = (step: number) => d.every((x, i) => i === 0 || x === (d[i - 1] + step + 10) % 10);
  return every(0) || every(1) || every(-1);
}

export function noPinChoiceOk(role: string, noPin: boolean, understood: boolean): boolean {
  return !(role === "owner" && noPin && !understood);
}

export function lockoutSeconds(n: number): number {
  return n <= FREE_PIN_MISSES ? 0 : Math.min(900, 30 * 2 ** (n - 5));
}

export function approverLockSeconds(n: number): number {
  return n <= FREE_PIN_MISSES ? 0 : Math.min(14_400, 60 * 2 ** (n - 5));
}

export async function readApprovalGuard(db: DbAdapter, userId: number): Promise<ApprovalGuard> {
  return parseApprovalGuard(await getSetting(db, approvalGuardKey(userId)));
}

interface AccountRow {
  id: number;
  name: string;
  role: string;
  pin_hash: string | null;
  active: number;
  failed_pins: number;
  locked_until: string | null;
}

const FAILED_ACTION: Partial<Record<string, AuditAction>> = { LOGIN: "LOGIN_FAILED", APPROVAL: "APPROVAL_FAILED" };

const after = (t: Date, seconds: number) => new Date(t.getTime() + seconds * 1000).toISOString();

export async function checkPin(
  db: DbAdapter,
  userId: number,
  pin: string,
  purpose: PinPurpose,
  now: Date = new Date(),
  options: { chargeTo?: number | null } = {},
): Promise<PinCheckResult> {
  const at = now.toISOString();
  const target = await db.get<AccountRow>("SELECT * FROM users WHERE id = ?", [userId]);
  if (!target || target.active !== 1) return { ok: false, reason: "inactive" };

  const chargeTo = options.chargeTo;
  let charged = target;
  if (chargeTo != null && chargeTo !== target.id) {
    charged = (await db.get<AccountRow>("SELECT * FROM users WHERE id = ?", [chargeTo])) ?? target;
  }
  const other = charged.id !== target.id;

  for (const account of other ? [target, charged] : [target]) {
    if (account.locked_until && account.locked_until > at) {
      return { ok: false, reason: "locked", lockedUntil: account.locked_until };
    }
  }
  const guarded = purpose === "APPROVAL" && other;
  if (guarded) {
    const guard = await readApprovalGuard(db, target.id);
    if (guard.until !== null && guard.until > at) return { ok: false, reason: "locked", lockedUntil: guard.until };
  }
  if (!target.pin_hash && pin !== "") return { ok: false, reason: "wrong" };

  if (await verifyPin(target.pin_hash, pin)) {
    await runBetweenTransactions(db, async () => {
      if (charged.failed_pins !== 0 || charged.locked_until) {
        await db.run("UPDATE users SET failed_pins = 0, locked_until = NULL WHERE id = ?", [charged.id]);
      }
      await deleteSetting(db, approvalGuardKey(target.id));
    });
    return { ok: true, user: { id: target.id, name: target.name, role: target.role } };
  }

  // Counts are read again inside the transaction: misses checked at the same
  // time would otherwise all read one count and each write count + 1.
  return withTransaction(db, async () => {
    const fresh = await db.get<{ failed_pins: number; name: string }>(
      "SELECT failed_pins, name FROM users WHERE id = ?",
      [charged.id],
    );
    const c = (fresh?.failed_pins ?? charged.failed_pins) + 1;
    const k = lockoutSeconds(c);
    const accountLock = k > 0 ? after(now, k) : null;

    let g = 0;
    let a = 0;
    let guardLock: string | null = null;
    if (guarded) {
      g = (await readApprovalGuard(db, target.id)).n + 1;
      a = approverLockSeconds(g);
      guardLock = a > 0 ? after(now, a) : null;
      await putSetting(db, approvalGuardKey(target.id), JSON.stringify({ n: g, until: guardLock }));
    }

    await db.run("UPDATE users SET failed_pins = ?, locked_until = ? WHERE id = ?", [c, accountLock, charged.id]);
    let detail = `wrong PIN for ${target.name} (#${target.id})`;
    if (other) detail += `, asked by ${fresh?.name ?? charged.name} (#${charged.id})`;
    detail += ` #${c}`;
    if (accountLock) detail += `, ${other ? "asker" : "account"} locked ${k}s`;
    if (guarded) {
      detail += `; ${g} wrong in a row for this approver`;
      if (guardLock) detail += `, their approvals locked ${a}s`;
    }
    const action = FAILED_ACTION[purpose] ?? "PIN_CONFIRM_FAILED";
    await writeAudit(db, other ? charged.id : null, action, "users", target.id, detail, at);

    if (accountLock || guardLock) {
      const later = (accountLock ?? "") > (guardLock ?? "") ? accountLock! : guardLock!;
      return { ok: false, reason: "locked", lockedUntil: later } as const;
    }
    return { ok: false, reason: "wrong", attemptsLeft: 5 - Math.max(c, g) } as const;
  });
}

export async function confirmPin(db: DbAdapter, userId: number, pin: string): Promise<boolean> {
  return (await checkPin(db, userId, pin, "PIN_CONFIRM")).ok;
}

export async function signIn(db: DbAdapter, userId: number, pin: string, now: Date = new Date()): Promise<SignInResult> {
  const result = await checkPin(db, userId, pin, "LOGIN", now);
  if (!result.ok) return result;
  const { user } = result;
  const noPin = pin === "";
  await runBetweenTransactions(db, () => writeAudit(db, user.id, "LOGIN", "users", user.id, noPin ? "no PIN" : "", now.toISOString()));
  return { ok: true, user, noPin, weakPin: !noPin && !pinFitsRole(user.role, pin) };
}

export async function signOut(db: DbAdapter, user: { id: number }, reason = "manual"): Promise<void> {
  await runBetweenTransactions(db, () => writeAudit(db, user.id, "LOGOUT", "users", user.id, reason));
}

/** A user's whole row (every column), or undefined when there is none. */
export function userRow(db: DbAdapter, userId: number): Promise<UserRow | undefined> {
  return db.get<UserRow>("SELECT * FROM users WHERE id = ?", [userId]);
}

export function listUsers(db: DbAdapter): Promise<UserRow[]> {
  return db.all<UserRow>("SELECT id, name, role, pin_hash, active FROM users ORDER BY id");
}

export function listActiveUsers(db: DbAdapter): Promise<UserRow[]> {
  return db.all<UserRow>("SELECT id, name, role, pin_hash, active FROM users WHERE active = 1 ORDER BY id");
}

export async function activeUserCount(db: DbAdapter): Promise<number> {
  const row = await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM users WHERE active = 1");
  return row?.n ?? 0;
}

/** False only for an active user without a PIN: nobody else is left unlocked. */
export async function needsIdleLock(db: DbAdapter, userId: number): Promise<boolean> {
  const row = await db.get<{ pin_hash: string | null; active: number }>(
    "SELECT pin_hash, active FROM users WHERE id = ?",
    [userId],
  );
  return !(row && row.active === 1 && !row.pin_hash);
}
