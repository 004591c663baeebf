import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addStaff, addUser, auditRows, STAFF_PINS } from "../test/ledgerFixtures";
import { ApprovalFailed, approversFor, NeedsApproval, requireApproval, roleAtLeast, userRole } from "./approvals";

describe("approval errors and roles", () => {
  it("builds NeedsApproval's message from the role and the reasons in order", () => {
    const one = new NeedsApproval("owner", ["recount"]);
    expect([one.message, one.minRole, one.reasons]).toEqual(["needs owner approval: recount", "owner", ["recount"]]);
    const many = new NeedsApproval("pharmacist", ["dispose", "other_user", "non_cash", "over_limit", "old_sale"]);
    expect(many.message).toBe("needs pharmacist approval: dispose, other_user, non_cash, over_limit, old_sale");
    expect(many).toBeInstanceOf(Error);
  });

  it("words ApprovalFailed by its reason", () => {
    expect(
      [
        new ApprovalFailed("role"),
        new ApprovalFailed("locked", "2024-03-01T02:01:00.000Z"),
        new ApprovalFailed("inactive"),
        new ApprovalFailed("wrong"),
      ].map((e) => [e.reason, e.lockedUntil, e.message]),
    ).toEqual([
      ["role", null, "that account cannot approve this"],
      ["locked", "2024-03-01T02:01:00.000Z", "too many wrong PINs; locked until 2024-03-01T02:01:00.000Z"],
      ["inactive", null, "that account is not active"],
      ["wrong", null, "wrong PIN"],
    ]);
  });

  it.each([
    ["owner", "pharmacist", true],
    ["pharmacist", "pharmacist", true],
    ["cashier", "pharmacist", false],
    ["pharmacist", "owner", false],
    ["cashier", "cashier", true],
    ["admin", "cashier", false],
    ["toString", "cashier", false],
  ] as const)("roleAtLeast(%s, %s) is %s", (role, lowest, want) => {
    expect(roleAtLeast(role, lowest)).toBe(want);
  });

  it("answers null for userRole(null) without a query", async () => {
    const db = { get: () => Promise.reject(new Error("queried")) } as unknown as DbAdapter;
    expect(await userRole(db, null)).toBeNull();
  });
});

const failure = (p: Promise<unknown>) => p.then(() => undefined, (e: unknown) => e);

describeEachAdapter("requireApproval", (suite) => {
  it("throws NeedsApproval without an approval, and answers the approver for a right PIN", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const none = await failure(requireApproval(db, null, "owner", ["recount"], s.cashier));
    expect(none).toBeInstanceOf(NeedsApproval);
    expect(none).toMatchObject({ minRole: "owner", reasons: ["recount"] });
    expect(await requireApproval(db, { userId: s.pharmacist, pin: STAFF_PINS.pharmacist }, "pharmacist", ["dispose"], s.cashier)).toEqual({
      id: s.pharmacist, name: "Vanna", role: "pharmacist",
    });
    // An owner may confirm their own step.
    expect(await requireApproval(db, { userId: s.owner, pin: STAFF_PINS.owner }, "owner", ["change_float"], s.owner)).toMatchObject({
      id: s.owner,
    });
    expect(await auditRows(db)).toEqual([]);
  });

  it("refuses a role too low only after the PIN check, which still clears the asker's count", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    await db.run("UPDATE users SET failed_pins = 2 WHERE id = ?", [s.cashier]);
    const err = await failure(requireApproval(db, { userId: s.pharmacist, pin: STAFF_PINS.pharmacist }, "owner", ["recount"], s.cashier));
    expect(err).toBeInstanceOf(ApprovalFailed);
    expect(err).toMatchObject({ reason: "role", message: "that account cannot approve this" });
    expect(await db.get("SELECT failed_pins FROM users WHERE id = ?", [s.cashier])).toEqual({ failed_pins: 0 });
  });

  it("refuses an inactive approver without counting, and locks the asker on the 5th wrong PIN", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    const gone = await addUser(db, { name: "Old", role: "owner", pin: "470261", active: false });
    expect(await failure(requireApproval(db, { userId: gone, pin: "470261" }, "owner", ["recount"], s.cashier))).toMatchObject({
      reason: "inactive", message: "that account is not active",
    });
    expect(await auditRows(db)).toEqual([]);

    const wrong = () => failure(requireApproval(db, { userId: s.owner, pin: "000000" }, "pharmacist", ["discount_over_cap"], s.cashier));
    for (let i = 0; i < 4; i++) expect(await wrong()).toMatchObject({ reason: "wrong", message: "wrong PIN", lockedUntil: null });
    const fifth = (await wrong()) as ApprovalFailed;
    expect(fifth.reason).toBe("locked");
    expect(fifth.message).toBe(`too many wrong PINs; locked until ${fifth.lockedUntil}`);
    const cashier = await db.get<{ failed_pins: number; locked_until: string }>(
      "SELECT failed_pins, locked_until FROM users WHERE id = ?",
      [s.cashier],
    );
    expect(cashier!.failed_pins).toBe(5);
    expect(cashier!.locked_until > new Date().toISOString()).toBe(true);
    // The asker's own lock now stops any further approval they ask for.
    expect(await failure(requireApproval(db, { userId: s.pharmacist, pin: STAFF_PINS.pharmacist }, "pharmacist", ["dispose"], s.cashier))).toMatchObject({
      reason: "locked", lockedUntil: cashier!.locked_until,
    });
  });

  it("lists the active approvers of a role in id order", async () => {
    const db = await openMigrated(suite);
    const s = await addStaff(db);
    await addUser(db, { name: "Old", role: "owner", active: false });
    const second = await addUser(db, { name: "Chenda", role: "pharmacist" });
    expect((await approversFor(db, "pharmacist")).map((u) => u.id)).toEqual([s.owner, s.pharmacist, second]);
    expect(await approversFor(db, "owner")).toEqual([
      { id: s.owner, name: "Sophea", role: "owner", pin_hash: expect.stringMatching(/^v1:/), active: 1 },
    ]);
    await db.run("UPDATE users SET active = 0 WHERE role = 'owner'");
    expect(await approversFor(db, "owner")).toEqual([]);
    expect(await userRole(db, s.cashier)).toBe("cashier");
    expect(await userRole(db, 99)).toBeNull();
  });
});
