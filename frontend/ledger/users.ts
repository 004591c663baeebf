// The five changes to the users table. Each checks in a fixed order and makes
// its change with its audit row in one transaction; together they keep at
// least one active owner and active names unique. PINs are hashed before the
// transaction opens: PBKDF2 is slow and must not hold the database.
import type { DbAdapter } from "../data/adapter";
import { approvalGuardKey, deleteSetting, putSetting, SETTING_KEYS } from "../data/settings";
import { nowIso } from "../data/time";
import { withTransaction } from "../data/transactions";
import { isRole, userRole, type Role } from "./approvals";
import { writeAudit } from "./audit";
import { activeUserCount, hashPin, pinFitsRole, pinRuleMessage, type PinUser } from "./pins";
import { markAllResetsSeenInside } from "./resetNotices";

/** A PIN is digits, or null for a user who signs in without one. */
export type NewPin = string | null;

const notFound = (id: number) => new Error(`user ${id} not found`);
const NAME_TAKEN = "there is already a user with this name";

async function hashOrNull(pin: NewPin): Promise<string | null> {
  return pin === null ? null : hashPin(pin);
}

function checkPinRule(role: string, pin: NewPin): void {
  if (pin !== null && !pinFitsRole(role, pin)) throw new Error(pinRuleMessage(role));
}

async function insertUser(db: DbAdapter, name: string, role: string, hash: string | null): Promise<number> {
  await db.run("INSERT INTO users(name, role, pin_hash, active, created_at) VALUES(?,?,?,1,?)", [name, role, hash, nowIso()]);
  return db.lastId();
}

async function activeOwnerCount(db: DbAdapter): Promise<number> {
  const row = await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM users WHERE role = 'owner' AND active = 1");
  return row?.n ?? 0;
}

/** Whether another active user already goes by this name, trimmed and in any case; `exceptId` is the user being renamed. */
export async function nameTaken(db: DbAdapter, name: string, exceptId: number | null = null): Promise<boolean> {
  // "IS NOT NULL" holds for every row: a new user is compared with everyone.
  const row = await db.get<{ id: number }>(
    "SELECT id FROM users WHERE active = 1 AND id IS NOT ? AND lower(trim(name)) = lower(trim(?))",
    [exceptId, name],
  );
  return row !== undefined;
}

export interface SetupInput {
  name: string;
  pin: NewPin;
  pharmacyEn: string;
  pharmacyKm?: string | null;
}

/** The first owner, the pharmacy's names and the starting rate; refused once anyone is active. */
export async function setupOwner(db: DbAdapter, input: SetupInput): Promise<PinUser> {
  const name = input.name.trim();
  if (name === "") throw new Error("owner needs a name");
  checkPinRule("owner", input.pin);
  const hash = await hashOrNull(input.pin);
  return withTransaction(db, async () => {
    if ((await activeUserCount(db)) > 0) throw new Error("setup already completed");
    const id = await insertUser(db, name, "owner", hash);
    const en = input.pharmacyEn.trim();
    const km = (input.pharmacyKm ?? "").trim();
    if (en !== "") await putSetting(db, SETTING_KEYS.nameEn, en);
    if (km !== "") await putSetting(db, SETTING_KEYS.nameKm, km);
    // A rate already stored (an adopted database) is never overwritten.
    await db.run("INSERT INTO settings(key, value) VALUES('khr_rate', '4100') ON CONFLICT(key) DO NOTHING");
    await writeAudit(db, id, "SETUP_OWNER", "users", id, `${name} (owner)${hash === null ? ", no PIN" : ""}`);
    return { id, name, role: "owner" };
  });
}

export interface AddUserInput {
  name: string;
  role: string;
  pin: NewPin;
  byUserId: number;
}

export async function addUser(db: DbAdapter, input: AddUserInput): Promise<number> {
  const name = input.name.trim();
  if (name === "") throw new Error("user needs a name");
  checkPinRule(input.role, input.pin);
  const hash = await hashOrNull(input.pin);
  return withTransaction(db, async () => {
    const id = await insertUser(db, name, input.role, hash);
    const detail = `${name} (${input.role})${hash === null ? ", no PIN" : ""}`;
    await writeAudit(db, input.byUserId, "ADD_USER", "users", id, detail);
    // Resets made before this owner existed are not news to him.
    if (input.role === "owner") await markAllResetsSeenInside(db, id);
    return id;
  });
}

/** A new PIN, or none (null); either also ends the user's wrong-PIN locks. */
export async function setUserPin(db: DbAdapter, input: { userId: number; pin: NewPin; byUserId: number }): Promise<void> {
  const role = await userRole(db, input.userId);
  if (role === null) throw notFound(input.userId);
  checkPinRule(role, input.pin);
  const hash = await hashOrNull(input.pin);
  await withTransaction(db, async () => {
    await db.run("UPDATE users SET pin_hash = ?, failed_pins = 0, locked_until = NULL WHERE id = ?", [hash, input.userId]);
    await deleteSetting(db, approvalGuardKey(input.userId));
    await writeAudit(db, input.byUserId, hash === null ? "REMOVE_PIN" : "SET_PIN", "users", input.userId, "");
  });
}

export async function setUserActive(
  db: DbAdapter,
  input: { userId: number; active: boolean; byUserId: number },
): Promise<void> {
  await withTransaction(db, async () => {
    const row = await db.get<{ name: string; role: string; active: number }>(
      "SELECT name, role, active FROM users WHERE id = ?",
      [input.userId],
    );
    if (!row) throw notFound(input.userId);
    if (input.active) {
      // Bringing a user back must not make two active users of one name.
      if (await nameTaken(db, row.name, input.userId)) throw new Error(NAME_TAKEN);
    } else if (row.role === "owner" && row.active === 1 && (await activeOwnerCount(db)) <= 1) {
      throw new Error("the last active owner cannot be deactivated");
    }
    await db.run("UPDATE users SET active = ? WHERE id = ?", [input.active ? 1 : 0, input.userId]);
    await writeAudit(db, input.byUserId, input.active ? "ACTIVATE_USER" : "DEACTIVATE_USER", "users", input.userId, "");
  });
}

export interface EditUserInput {
  userId: number;
  name?: string | null;
  role?: string | null;
  byUserId: number;
}

/** Renames and/or changes the role; absent values keep the stored ones. */
export async function editUser(db: DbAdapter, input: EditUserInput): Promise<{ renamed: boolean; roleChanged: boolean }> {
  if ((await userRole(db, input.byUserId)) !== "owner") throw new Error("only an owner can change a user");
  if (input.role != null && !isRole(input.role)) throw new Error("unknown role");
  return withTransaction(db, async () => {
    const row = await db.get<{ id: number; name: string; role: Role; active: number }>(
      "SELECT id, name, role, active FROM users WHERE id = ?",
      [input.userId],
    );
    if (!row) throw notFound(input.userId);
    const name = input.name != null ? input.name.trim() : row.name;
    const role = input.role ?? row.role;
    if (name === "") throw new Error("user needs a name");
    const renamed = name !== row.name;
    const roleChanged = role !== row.role;
    if (renamed && (await nameTaken(db, name, row.id))) throw new Error(NAME_TAKEN);
    if (roleChanged && row.role === "owner" && row.active === 1 && (await activeOwnerCount(db)) <= 1) {
      throw new Error("the last active owner cannot be given another role");
    }
    if (!renamed && !roleChanged) return { renamed, roleChanged };

    await db.run("UPDATE users SET name = ?, role = ? WHERE id = ?", [name, role, row.id]);
    const at = nowIso();
    if (renamed) await writeAudit(db, input.byUserId, "RENAME_USER", "users", row.id, `${row.name} -> ${name}`, at);
    if (roleChanged) await writeAudit(db, input.byUserId, "CHANGE_ROLE", "users", row.id, `${name}: ${row.role} -> ${role}`, at);
    if (role === "owner") await markAllResetsSeenInside(db, row.id);
    return { renamed, roleChanged };
  });
}
