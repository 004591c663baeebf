import { pbkdf2Sync } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { hostUnavailable, startHost } from "../test/hostInvoke";
import { addStaff, addUser, auditRows, STAFF_PINS } from "../test/ledgerFixtures";
import { testDesk } from "../test/supportDesk";
import {
  activeUserCount,
  approverLockSeconds,
  checkPin,
  confirmPin,
  hashPin,
  isTrivialPin,
  listActiveUsers,
  listUsers,
  lockoutSeconds,
  needsIdleLock,
  noPinChoiceOk,
  pinFitsRole,
  pinRuleMessage,
  readApprovalGuard,
  signIn,
  signOut,
  verifyPin,
} from "./pins";

const T0 = new Date("2024-03-01T02:00:00.000Z");
const plus = (s: number) => new Date(T0.getTime() + s * 1000);
const iso = (s: number) => plus(s).toISOString();

// One table for both readers of the stored form, the page's verifyPin and the
// backend's owner_confirm: they must take and refuse the same texts.
const FORM_PIN = "470261";
const formHash = (saltHex: string) => pbkdf2Sync(FORM_PIN, Buffer.from(saltHex, "hex"), 60_000, 32, "sha256").toString("hex");
const S = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const H = formHash(S);
const S8 = "0011223344556677";
const STORED_FORM_CASES: [string, string, boolean][] = [
  [`v1:${S}:${H}`, FORM_PIN, true],
  [`v1:${S}:${H}`, "470262", false],
  [`v1:${S}:${H}`, "", false],
  ["", "", true],
  ["", FORM_PIN, false],
  [`v1:${S}:${H}:extra`, FORM_PIN, false],
  [`v1:${S}:${H}:`, FORM_PIN, false],
  [`v1:${S}:${H.toUpperCase()}`, FORM_PIN, false],
  [`v1:${S.toUpperCase()}:${H}`, FORM_PIN, false],
  [`V1:${S}:${H}`, FORM_PIN, false],
  [`v2:${S}:${H}`, FORM_PIN, false],
  [`v1:${S8}:${formHash(S8)}`, FORM_PIN, false],
  [`v1:${S}:${H.slice(2)}`, FORM_PIN, false],
  [`v1:${S}:${H}00`, FORM_PIN, false],
  [` v1:${S}:${H}`, FORM_PIN, false],
  [`v1:${S}:${H}\n`, FORM_PIN, false],
  [`v1::${H}`, FORM_PIN, false],
  ["garbage", FORM_PIN, false],
];

describe("PIN hash text", () => {
  it("is v1, a 16-byte salt and PBKDF2-HMAC-SHA-256 at 60,000 iterations, all lower-case hex", async () => {
    const stored = await hashPin("4821");
    expect(stored).toMatch(/^v1:[0-9a-f]{32}:[0-9a-f]{64}$/);
    const [, salt, hash] = stored.split(":");
    expect(pbkdf2Sync("4821", Buffer.from(salt, "hex"), 60_000, 32, "sha256").toString("hex")).toBe(hash);
    expect(await hashPin("4821")).not.toBe(stored);
  });

  it("verifies only the right PIN, and only in exactly the written form", async () => {
    for (const [stored, pin, want] of STORED_FORM_CASES) expect([stored, pin, await verifyPin(stored, pin)]).toEqual([stored, pin, want]);
    expect(await verifyPin(null, "")).toBe(true);
    expect(await verifyPin(null, "0000")).toBe(false);
    expect(await verifyPin(await hashPin("4821"), "4821")).toBe(true);
  });
});

describe("PIN rules", () => {
  it.each([
    ["11", true], ["0000", true], ["1234", true], ["7890", true], ["89012", true], ["4321", true],
    ["2109", true], ["1098765", true], ["1235", false], ["1243", false], ["11112", false], ["1", false],
    ["", false], ["12a4", false], ["１２３４", false],
  ])("isTrivialPin(%j) is %s", (pin, want) => {
    expect(isTrivialPin(pin)).toBe(want);
  });

  it("fits the role's length and digits only", () => {
    const cases: [string, string, boolean][] = [
      ["owner", "4821", false], ["owner", "482193", true], ["owner", "48219305", true], ["owner", "482193051", false],
      ["cashier", "482", false], ["cashier", "4821", true], ["pharmacist", "48219305", true],
      ["cashier", "48 1", false], ["cashier", "48a1", false], ["cashier", "٤٨٢١", false],
    ];
    for (const [role, pin, want] of cases) expect([role, pin, pinFitsRole(role, pin)]).toEqual([role, pin, want]);
    expect(pinRuleMessage("owner")).toBe("an owner PIN must be 6 to 8 digits");
    expect(pinRuleMessage("cashier")).toBe("PIN must be 4 to 8 digits");
  });

  it("asks an owner who chooses no PIN to tick the box; nobody else", () => {
    expect(noPinChoiceOk("owner", true, false)).toBe(false);
    expect(noPinChoiceOk("owner", true, true)).toBe(true);
    expect(noPinChoiceOk("owner", false, false)).toBe(true);
    expect(noPinChoiceOk("cashier", true, false)).toBe(true);
  });

  it("locks from the 5th miss, doubling to 15 minutes (account) and 4 hours (approver)", () => {
    const n = [1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 40];
    expect(n.map(lockoutSeconds)).toEqual([0, 0, 30, 60, 120, 240, 480, 900, 900, 900, 900, 900]);
    expect(n.map(approverLockSeconds)).toEqual([0, 0, 60, 120, 240, 480, 960, 1920, 3840, 7680, 14400, 14400]);
  });
});

const account = (db: DbAdapter, id: number) =>
  db.get("SELECT failed_pins, locked_until FROM users WHERE id = ?", [id]);

describeEachAdapter("PIN checks", (suite) => {
  it("runs the sign-in ladder: 4 free misses, 30 s, then doubling to 900 s, with exact audit rows", async () => {
    const db = await openMigrated(suite);
    const id = await addUser(db, { name: "Dara", role: "cashier", pin: "2958" });
    const answers = [];
    for (let i = 0; i < 5; i++) answers.push(await signIn(db, id, "1111", plus(i)));
    expect(answers).toEqual([
      { ok: false, reason: "wrong", attemptsLeft: 4 },
      { ok: false, reason: "wrong", attemptsLeft: 3 },
      { ok: false, reason: "wrong", attemptsLeft: 2 },
      { ok: false, reason: "wrong", attemptsLeft: 1 },
      { ok: false, reason: "locked", lockedUntil: iso(4 + 30) },
    ]);
    const rows = await auditRows(db);
    expect(rows.map((r) => [r.at, r.user_id, r.action, r.entity, r.entity_id, r.detail])).toEqual([
      [iso(0), null, "LOGIN_FAILED", "users", id, `wrong PIN for Dara (#${id}) #1`],
      [iso(1), null, "LOGIN_FAILED", "users", id, `wrong PIN for Dara (#${id}) #2`],
      [iso(2), null, "LOGIN_FAILED", "users", id, `wrong PIN for Dara (#${id}) #3`],
      [iso(3), null, "LOGIN_FAILED", "users", id, `wrong PIN for Dara (#${id}) #4`],
      [iso(4), null, "LOGIN_FAILED", "users", id, `wrong PIN for Dara (#${id}) #5, account locked 30s`],
    ]);

    // Locked: even the right PIN is refused, before any hashing, and nothing is written.
    expect(await signIn(db, id, "2958", plus(20))).toEqual({ ok: false, reason: "locked", lockedUntil: iso(34) });
    expect(await auditRows(db)).toHaveLength(5);

    // After the lock runs out the count stands: the next miss locks again at once, for longer.
    expect(await signIn(db, id, "1111", plus(40))).toEqual({ ok: false, reason: "locked", lockedUntil: iso(100) });
    let t = 100;
    const seconds = [];
    for (let n = 7; n <= 11; n++) {
      const r = await signIn(db, id, "1111", plus(t));
      if (r.ok || r.reason !== "locked") throw new Error("expected a lock");
      seconds.push((Date.parse(r.lockedUntil) - plus(t).getTime()) / 1000);
      t += 1000;
    }
    expect(seconds).toEqual([120, 240, 480, 900, 900]);
    expect((await auditRows(db)).at(-1)!.detail).toBe(`wrong PIN for Dara (#${id}) #11, account locked 900s`);

    // The right PIN once the lock is over clears the account and signs in.
    const ok = await signIn(db, id, "2958", plus(t + 1000));
    expect(ok).toEqual({ ok: true, user: { id, name: "Dara", role: "cashier" }, noPin: false, weakPin: false });
    expect(await account(db, id)).toEqual({ failed_pins: 0, locked_until: null });
    expect((await auditRows(db)).at(-1)).toEqual({
      at: iso(t + 1000), user_id: id, action: "LOGIN", entity: "users", entity_id: id, detail: "",
    });
  });

  it("signs in a user without a PIN by the empty PIN only; digits are wrong and cost nothing", async () => {
    const db = await openMigrated(suite);
    const id = await addUser(db, { name: "Kosal", role: "pharmacist" });
    expect(await signIn(db, id, "1234", T0)).toEqual({ ok: false, reason: "wrong" });
    expect(await auditRows(db)).toEqual([]);
    expect(await account(db, id)).toEqual({ failed_pins: 0, locked_until: null });
    expect(await signIn(db, id, "", T0)).toEqual({
      ok: true, user: { id, name: "Kosal", role: "pharmacist" }, noPin: true, weakPin: false,
    });
    expect((await auditRows(db)).map((r) => [r.action, r.detail])).toEqual([["LOGIN", "no PIN"]]);
  });

  it("counts the empty PIN of a user with a PIN, and lets an older 4-digit owner PIN in as weak", async () => {
    const db = await openMigrated(suite);
    const owner = await addUser(db, { name: "Sophea", role: "owner", pin: "4821" });
    expect(await signIn(db, owner, "", T0)).toEqual({ ok: false, reason: "wrong", attemptsLeft: 4 });
    expect(await signIn(db, owner, "4821", T0)).toMatchObject({ ok: true, weakPin: true, noPin: false });
  });

  it("answers inactive for a missing or inactive user and writes nothing", async () => {
    const db = await openMigrated(suite);
    const gone = await addUser(db, { name: "Old", role: "cashier", pin: "2958", active: false });
    expect(await checkPin(db, gone, "2958", "LOGIN", T0)).toEqual({ ok: false, reason: "inactive" });
    expect(await checkPin(db, 999, "2958", "APPROVAL", T0, { chargeTo: gone })).toEqual({ ok: false, reason: "inactive" });
    expect(await auditRows(db)).toEqual([]);
  });

  it("charges a wrong approver PIN to the asker and guards the approver, with exact details", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    const { owner, cashier } = staff;
    const approve = (pin: string, s: number) => checkPin(db, owner, pin, "APPROVAL", plus(s), { chargeTo: cashier });
    const answers = [];
    for (let i = 0; i < 5; i++) answers.push(await approve("000000", i));
    expect(answers.slice(0, 4).map((a) => !a.ok && a.reason === "wrong" && a.attemptsLeft)).toEqual([4, 3, 2, 1]);
    // Both locks set: the approver's (60 s) is later than the asker's (30 s).
    expect(answers[4]).toEqual({ ok: false, reason: "locked", lockedUntil: iso(4 + 60) });
    expect(await account(db, cashier)).toEqual({ failed_pins: 5, locked_until: iso(34) });
    expect(await account(db, owner)).toEqual({ failed_pins: 0, locked_until: null });
    expect(await readApprovalGuard(db, owner)).toEqual({ n: 5, until: iso(64) });
    expect(await db.get("SELECT value FROM settings WHERE key = ?", [`approval_guard:${owner}`])).toEqual({
      value: `{"n":5,"until":"${iso(64)}"}`,
    });
    const rows = await auditRows(db);
    expect(rows[0]).toEqual({
      at: iso(0), user_id: cashier, action: "APPROVAL_FAILED", entity: "users", entity_id: owner,
      detail: `wrong PIN for Sophea (#${owner}), asked by Dara (#${cashier}) #1; 1 wrong in a row for this approver`,
    });
    expect(rows[4].detail).toBe(
      `wrong PIN for Sophea (#${owner}), asked by Dara (#${cashier}) #5, asker locked 30s; ` +
        "5 wrong in a row for this approver, their approvals locked 60s",
    );

    // The asker is locked out of signing in; the owner still signs in, which lifts the guard.
    expect(await signIn(db, cashier, STAFF_PINS.cashier, plus(10))).toEqual({ ok: false, reason: "locked", lockedUntil: iso(34) });
    expect(await checkPin(db, owner, STAFF_PINS.owner, "APPROVAL", plus(40), { chargeTo: staff.pharmacist })).toEqual({
      ok: false, reason: "locked", lockedUntil: iso(64),
    });
    expect(await signIn(db, owner, STAFF_PINS.owner, plus(41))).toMatchObject({ ok: true });
    expect(await readApprovalGuard(db, owner)).toEqual({ n: 0, until: null });
    expect(await checkPin(db, owner, STAFF_PINS.owner, "APPROVAL", plus(42), { chargeTo: staff.pharmacist })).toMatchObject({ ok: true });
  });

  it("clears the asker's count and the guard on a right approver PIN, leaving the approver's own count", async () => {
    const db = await openMigrated(suite);
    const { owner, cashier } = await addStaff(db);
    await signIn(db, owner, "999999", T0);
    await checkPin(db, owner, "000000", "APPROVAL", plus(1), { chargeTo: cashier });
    await checkPin(db, owner, "000000", "APPROVAL", plus(2), { chargeTo: cashier });
    const third = await checkPin(db, owner, "000000", "APPROVAL", plus(3), { chargeTo: cashier });
    // The guard's 3 beats the asker's 3 only in a tie; both say 2 left.
    expect(third).toEqual({ ok: false, reason: "wrong", attemptsLeft: 2 });
    expect(await checkPin(db, owner, STAFF_PINS.owner, "APPROVAL", plus(4), { chargeTo: cashier })).toEqual({
      ok: true, user: { id: owner, name: "Sophea", role: "owner" },
    });
    expect(await account(db, cashier)).toEqual({ failed_pins: 0, locked_until: null });
    expect(await account(db, owner)).toEqual({ failed_pins: 1, locked_until: null });
    expect(await db.get("SELECT COUNT(*) AS n FROM settings WHERE key LIKE 'approval_guard:%'")).toEqual({ n: 0 });
  });

  it("charges an owner confirming their own step to their own account, with no guard", async () => {
    const db = await openMigrated(suite);
    const { owner } = await addStaff(db);
    expect(await checkPin(db, owner, "000000", "APPROVAL", T0, { chargeTo: owner })).toEqual({
      ok: false, reason: "wrong", attemptsLeft: 4,
    });
    expect(await confirmPin(db, owner, "000001")).toBe(false);
    expect(await account(db, owner)).toMatchObject({ failed_pins: 2 });
    expect(await readApprovalGuard(db, owner)).toEqual({ n: 0, until: null });
    expect((await auditRows(db)).map((r) => [r.user_id, r.action, r.detail])).toEqual([
      [null, "APPROVAL_FAILED", `wrong PIN for Sophea (#${owner}) #1`],
      [null, "PIN_CONFIRM_FAILED", `wrong PIN for Sophea (#${owner}) #2`],
    ]);
    expect(await confirmPin(db, owner, STAFF_PINS.owner)).toBe(true);
  });

  it("counts every one of several wrong PINs checked at once", async () => {
    const db = await openMigrated(suite);
    const { owner, cashier } = await addStaff(db);
    await Promise.all([1, 2, 3].map((s) => checkPin(db, owner, "000000", "APPROVAL", plus(s), { chargeTo: cashier })));
    expect(await account(db, cashier)).toMatchObject({ failed_pins: 3 });
    expect(await readApprovalGuard(db, owner)).toMatchObject({ n: 3 });
    expect((await auditRows(db)).map((r) => r.detail.match(/ #(\d)/)![1]).sort()).toEqual(["1", "2", "3"]);
  });

  it("reads a broken guard as none, and the next miss writes a well-formed one", async () => {
    const db = await openMigrated(suite);
    const { owner, cashier } = await addStaff(db);
    for (const bad of ["not json", '{"n":"4"}', '{"n":2.5,"until":"x"}']) {
      await db.run("INSERT OR REPLACE INTO settings(key, value) VALUES(?,?)", [`approval_guard:${owner}`, bad]);
      expect(await readApprovalGuard(db, owner)).toEqual({ n: 0, until: null });
    }
    await checkPin(db, owner, "000000", "APPROVAL", T0, { chargeTo: cashier });
    expect(await db.get("SELECT value FROM settings WHERE key = ?", [`approval_guard:${owner}`])).toEqual({
      value: '{"n":1,"until":null}',
    });
  });

  it("signs out, lists users and tells whom the idle timer locks", async () => {
    const db = await openMigrated(suite);
    expect(await activeUserCount(db)).toBe(0);
    const staff = await addStaff(db);
    const free = await addUser(db, { name: "Free", role: "cashier" });
    const gone = await addUser(db, { name: "Gone", role: "cashier", active: false });
    expect((await listUsers(db)).map((u) => u.id)).toEqual([staff.owner, staff.pharmacist, staff.cashier, free, gone]);
    expect((await listActiveUsers(db)).map((u) => u.name)).toEqual(["Sophea", "Vanna", "Dara", "Free"]);
    expect(await activeUserCount(db)).toBe(4);
    expect([await needsIdleLock(db, free), await needsIdleLock(db, staff.cashier), await needsIdleLock(db, gone), await needsIdleLock(db, 99)]).toEqual([
      false, true, true, true,
    ]);
    await signOut(db, { id: staff.cashier });
    expect(await auditRows(db)).toEqual([
      expect.objectContaining({ user_id: staff.cashier, action: "LOGOUT", entity: "users", entity_id: staff.cashier, detail: "manual" }),
    ]);
  });
});

const hostSkip = await hostUnavailable();

describe.skipIf(hostSkip !== undefined)(`PIN hashes shared with the backend${hostSkip ? ` [skipped: ${hostSkip}]` : ""}`, () => {
  it("a hashPin hash passes the backend's owner_confirm", async () => {
    const host = startHost();
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      const owner = await addUser(db, { name: "Sophea", role: "owner", pin: "470261" });
      await expect(host.invoke("owner_confirm", { userId: owner, pin: "470261" })).resolves.toBeNull();
      await expect(host.invoke("owner_confirm", { userId: owner, pin: "470262" })).rejects.toBe("wrong owner PIN");
    } finally {
      await host.stop();
    }
  });

  it("owner_confirm takes and refuses the stored forms verifyPin does", async () => {
    const host = startHost();
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      const owner = await addUser(db, { name: "Sophea", role: "owner", pin: FORM_PIN });
      const good = `v1:${S}:${H}`;
      const confirm = async (stored: string, pin: string) => {
        await db.run("UPDATE users SET pin_hash = ? WHERE id = ?", [stored, owner]);
        return host.invoke("owner_confirm", { userId: owner, pin }).then(
          () => true,
          (e) => (e === "wrong owner PIN" ? false : e),
        );
      };
      for (const [stored, pin, want] of STORED_FORM_CASES) {
        expect([stored, pin, await confirm(stored, pin)]).toEqual([stored, pin, want]);
        // A right PIN clears the run of misses before the gate would lock.
        expect(await confirm(good, FORM_PIN)).toBe(true);
      }
    } finally {
      await host.stop();
    }
  });

  it("a PIN set by the backend's reset passes verifyPin and signs in", async () => {
    const desk = testDesk(0x61);
    const keysDir = mkdtempSync(join(tmpdir(), "quenby-keys-"));
    const keysFile = join(keysDir, "keys.conf");
    writeFileSync(keysFile, `# test keys\n${desk.keyLine}`, { mode: 0o600 });
    const host = startHost({ QUENBY_KEYS_CONFIG_FOR_TESTS: keysFile });
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      const owner = await addUser(db, { name: "Sophea", role: "owner", pin: "470261" });
      const at = new Date().toISOString();
      const request = (await host.invoke("owner_reset_request", { userId: owner, made: "2024-05-01", at })) as {
        text: string;
      };
      const code = desk.resetCodeFor(request.text);
      await expect(host.invoke("owner_reset_apply", { userId: owner, code, newPin: "582914", at })).resolves.toBeNull();

      const row = await db.get<{ pin_hash: string }>("SELECT pin_hash FROM users WHERE id = ?", [owner]);
      expect(row!.pin_hash).toMatch(/^v1:[0-9a-f]{32}:[0-9a-f]{64}$/);
      expect(await verifyPin(row!.pin_hash, "582914")).toBe(true);
      expect(await verifyPin(row!.pin_hash, "470261")).toBe(false);
      expect(await signIn(db, owner, "582914")).toMatchObject({ ok: true, weakPin: false });
    } finally {
      await host.stop();
      rmSync(keysDir, { recursive: true, force: true });
    }
  });
});
