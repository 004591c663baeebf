// The second-person rule: an operation names the lowest role that may
// approve and its reasons; the approver's PIN is checked (misses charged to
// the asker) before the operation opens its transaction.
import type { DbAdapter } from "../data/adapter";
import { checkPin, type PinUser, type UserRow } from "./pins";

export const ROLE_RANK = { cashier: 0, pharmacist: 1, owner: 2 } as const;

export type Role = keyof typeof ROLE_RANK;
export type ApproverRole = "pharmacist" | "owner";

export type ApprovalReason =
  | "discount_over_cap"
  | "dispose"
  | "other_user"
  | "non_cash"
  | "over_limit"
  | "old_sale"
  | "reopen_day"
  | "change_float"
  | "recount";

export interface Approval {
  userId: number;
  pin: string;
}

export function isRole(role: unknown): role is Role {
  return typeof role === "string" && Object.prototype.hasOwnProperty.call(ROLE_RANK, role);
}

export function roleAtLeast(role: string | null | undefined, lowest: Role): boolean {
  return isRole(role) && ROLE_RANK[role] >= ROLE_RANK[lowest];
}

export class NeedsApproval extends Error {
  readonly minRole: ApproverRole;
  readonly reasons: readonly ApprovalReason[];
  constructor(minRole: ApproverRole, reasons: readonly ApprovalReason[]) {
    super(`needs ${minRole} approval: ${reasons.join(", ")}`);
    this.name = "NeedsApproval";
    this.minRole = minRole;
    this.reasons = [...reasons];
  }
}

export type ApprovalFailReason = "role" | "locked" | "inactive" | "wrong";

const FAIL_MESSAGES: Record<ApprovalFailReason, (until: string | null) => string> = {
  role: () => "that account cannot approve this",
  locked: (until) => `too many wrong PINs; locked until ${until}`,
  inactive: () => "that account is not active",
  wrong: () => "wrong PIN",
};

export class ApprovalFailed extends Error {
  readonly reason: ApprovalFailReason;
  readonly lockedUntil: string | null;
  constructor(reason: ApprovalFailReason, lockedUntil: string | null = null) {
    super(FAIL_MESSAGES[reason](lockedUntil));
    this.name = "ApprovalFailed";
    this.reason = reason;
    this.lockedUntil = lockedUntil;
  }
}

/** The approver once their PIN is right and their role high enough; throws otherwise. */
export async function requireApproval(
  db: DbAdapter,
  approval: Approval | null | undefined,
  minRole: ApproverRole,
  reasons: readonly ApprovalReason[],
  chargeTo: number | null,
): Promise<PinUser> {
  if (!approval) throw new NeedsApproval(minRole, reasons);
  const check = await checkPin(db, approval.userId, approval.pin, "APPROVAL", new Date(), { chargeTo });
  if (!check.ok) throw new ApprovalFailed(check.reason, check.reason === "locked" ? check.lockedUntil : null);
  // After the PIN check, so a right PIN of an account that may not approve still clears its counts.
  if (!roleAtLeast(check.user.role, minRole)) throw new ApprovalFailed("role");
  return check.user;
}

export async function userRole(db: DbAdapter, userId: number | null | undefined): Promise<Role | null> {
  if (userId == null) return null;
  const row = await db.get<{ role: Role }>("SELECT role FROM users WHERE id = ?", [userId]);
  return row?.role ?? null;
}

export function approversFor(db: DbAdapter, minRole: ApproverRole): Promise<UserRow[]> {
  const roles = minRole === "owner" ? "'owner'" : "'owner','pharmacist'";
  return db.all<UserRow>(
    `SELECT id, name, role, pin_hash, active FROM users WHERE active = 1 AND role IN (${roles}) ORDER BY id`,
  );
}
