import { expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { verifyPin } from "./pins";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addStaff, addUser as addFixtureUser, auditRows, STAFF_PINS, type Staff } from "../test/ledgerFixtures";
import { addUser, editUser, nameTaken, setupOwner, setUserActive, setUserPin } from "./users";

const setting = async (db: DbAdapter, key: string) =>
  (await db.get<{ value: string }>("SELECT value FROM settings WHERE key = ?", [key]))?.value;
const user = (db: DbAdapter, id: number) =>
  db.get<{ name: string; role: string; active: number; pin_hash: string | null; failed_pins: number; locked_until: string | null }>(
    "SELECT name, role, active, pin_hash, failed_pins, locked_until FROM users WHERE id = ?",
    [id],
  );

describeEachAdapter("user operations", (suite) => {
  it("sets up the first owner once, keeping a stored rate and writing only the names given", async () => {
    const db = await openMigrated(suite);
    await db.run("INSERT INTO settings(key, value) VALUES('khr_rate', '4050')");
    const owner = await setupOwner(db, { name: "  Sophea ", pin: null, pharmacyEn: " Lotus Pharmacy ", pharmacyKm: "  " });
    expect(owner).toEqual({ id: owner.id, name: "Sophea", role: "owner" });
    expect(await user(db, owner.id)).toMatchObject({ name: "Sophea", role: "owner", active: 1, pin_hash: null });
    expect([await setting(db, "pharmacy_name_en"), await setting(db, "pharmacy_name_km"), await setting(db, "khr_rate")]).toEqual([
      "Lotus Pharmacy",
      undefined,
      "4050",
    ]);
    expect(await auditRows(db)).toEqual([
      expect.objectContaining({ user_id: owner.id, action: "SETUP_OWNER", entity: "users", entity_id: owner.id, detail: "Sophea (owner), no PIN" }),
    ]);

    await expect(setupOwner(db, { name: "Vanna", pin: "470261", pharmacyEn: "Other", pharmacyKm: "ផ្សេង" })).rejects.toThrow(
      /^setup already completed$/,
    );
    expect([await setting(db, "pharmacy_name_en"), await setting(db, "pharmacy_name_km"), await setting(db, "khr_rate")]).toEqual([
      "Lotus Pharmacy",
      undefined,
      "4050",
    ]);
    expect(await auditRows(db)).toHaveLength(1);
  });

  it("gives a fresh database the rate 4100 and stores a PIN hash that verifies", async () => {
    const db = await openMigrated(suite);
    const owner = await setupOwner(db, { name: "Sophea", pin: "470261", pharmacyEn: "Lotus", pharmacyKm: " ឡូតុស " });
    expect([await setting(db, "khr_rate"), await setting(db, "pharmacy_name_km")]).toEqual(["4100", "ឡូតុស"]);
    expect(await verifyPin((await user(db, owner.id))!.pin_hash, "470261")).toBe(true);
    expect((await auditRows(db))[0].detail).toBe("Sophea (owner)");
  });

  // Each refusal writes nothing: the audit log and the users stay as the staff fixture left them.
  const refusals: [string, (db: DbAdapter, s: Staff) => Promise<unknown>, string][] = [
    ["setup without a name", (db) => setupOwner(db, { name: "  ", pin: null, pharmacyEn: "x" }), "owner needs a name"],
    ["a 4-digit owner PIN at setup", (db) => setupOwner(db, { name: "A", pin: "4702", pharmacyEn: "x" }), "an owner PIN must be 6 to 8 digits"],
    ["a 4-digit owner PIN", (db, s) => addUser(db, { name: "Bopha", role: "owner", pin: "4702", byUserId: s.owner }), "an owner PIN must be 6 to 8 digits"],
    ["a 9-digit cashier PIN", (db, s) => addUser(db, { name: "Bopha", role: "cashier", pin: "470261385", byUserId: s.owner }), "PIN must be 4 to 8 digits"],
    ["a 9-digit owner PIN", (db, s) => setUserPin(db, { userId: s.owner, pin: "470261385", byUserId: s.owner }), "an owner PIN must be 6 to 8 digits"],
    ["a nameless user", (db, s) => addUser(db, { name: " ", role: "cashier", pin: null, byUserId: s.owner }), "user needs a name"],
    ["a PIN for nobody", (db, s) => setUserPin(db, { userId: 99, pin: null, byUserId: s.owner }), "user 99 not found"],
    ["deactivating the last owner", (db, s) => setUserActive(db, { userId: s.owner, active: false, byUserId: s.owner }), "the last active owner cannot be deactivated"],
    ["activating nobody", (db, s) => setUserActive(db, { userId: 99, active: true, byUserId: s.owner }), "user 99 not found"],
    ["demoting the last owner", (db, s) => editUser(db, { userId: s.owner, role: "pharmacist", byUserId: s.owner }), "the last active owner cannot be given another role"],
    ["a cashier's edit", (db, s) => editUser(db, { userId: s.cashier, name: "Dara K", byUserId: s.cashier }), "only an owner can change a user"],
    ["an unknown role", (db, s) => editUser(db, { userId: s.cashier, role: "boss", byUserId: s.owner }), "unknown role"],
    ["editing nobody", (db, s) => editUser(db, { userId: 99, name: "X", byUserId: s.owner }), "user 99 not found"],
    ["a blank new name", (db, s) => editUser(db, { userId: s.cashier, name: "  ", byUserId: s.owner }), "user needs a name"],
    ["another active user's name in other case", (db, s) => editUser(db, { userId: s.cashier, name: " vANNA ", byUserId: s.owner }), "there is already a user with this name"],
  ];
  it.each(refusals)("refuses %s and writes nothing", async (_, act, message) => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    const before = await db.all("SELECT * FROM users ORDER BY id");
    await expect(act(db, staff)).rejects.toThrow(new RegExp(`^${message}$`));
    expect(await auditRows(db)).toEqual([]);
    expect(await db.all("SELECT * FROM users ORDER BY id")).toEqual(before);
  });

  it("renames and changes a role with one time, and writes nothing when nothing changes", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    const sok = await addFixtureUser(db, { name: "Sok", role: "cashier" });
    const change = { userId: sok, name: " Sokha ", role: "pharmacist", byUserId: staff.owner };
    expect(await editUser(db, change)).toEqual({ renamed: true, roleChanged: true });
    const rows = await auditRows(db);
    expect(rows).toEqual([
      expect.objectContaining({ user_id: staff.owner, action: "RENAME_USER", entity_id: sok, detail: "Sok -> Sokha" }),
      expect.objectContaining({ user_id: staff.owner, action: "CHANGE_ROLE", entity_id: sok, detail: "Sokha: cashier -> pharmacist" }),
    ]);
    expect(rows[0].at).toBe(rows[1].at);
    expect(await editUser(db, change)).toEqual({ renamed: false, roleChanged: false });
    expect(await editUser(db, { userId: sok, byUserId: staff.owner })).toEqual({ renamed: false, roleChanged: false });
    // A change of letter case alone is a rename; nobody else bears the name.
    expect(await editUser(db, { userId: sok, name: "SOKHA", byUserId: staff.owner })).toEqual({ renamed: true, roleChanged: false });
    expect(await auditRows(db)).toHaveLength(3);
  });

  it("lets the second of two owners go, then keeps the last one", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    const second = await addUser(db, { name: "Bopha", role: "owner", pin: "582914", byUserId: staff.owner });
    await editUser(db, { userId: second, role: "pharmacist", byUserId: staff.owner });
    await editUser(db, { userId: second, role: "owner", byUserId: staff.owner });
    await setUserActive(db, { userId: staff.owner, active: false, byUserId: second });
    await expect(setUserActive(db, { userId: second, active: false, byUserId: second })).rejects.toThrow(
      "the last active owner cannot be deactivated",
    );
    // An inactive owner may be given any role.
    expect(await editUser(db, { userId: staff.owner, role: "cashier", byUserId: second })).toEqual({ renamed: false, roleChanged: true });
  });

  it("removing a PIN ends the wrong-PIN lock and the approval guard", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    await db.run("UPDATE users SET failed_pins = 6, locked_until = '2099-01-01T00:00:00.000Z' WHERE id = ?", [staff.pharmacist]);
    await db.run("INSERT INTO settings(key, value) VALUES(?, '{\"n\":5,\"until\":null}')", [`approval_guard:${staff.pharmacist}`]);
    await setUserPin(db, { userId: staff.pharmacist, pin: null, byUserId: staff.owner });
    expect(await user(db, staff.pharmacist)).toMatchObject({ pin_hash: null, failed_pins: 0, locked_until: null });
    expect(await setting(db, `approval_guard:${staff.pharmacist}`)).toBeUndefined();
    await setUserPin(db, { userId: staff.pharmacist, pin: "9137", byUserId: staff.owner });
    expect((await auditRows(db)).map((r) => [r.action, r.entity_id, r.detail])).toEqual([
      ["REMOVE_PIN", staff.pharmacist, ""],
      ["SET_PIN", staff.pharmacist, ""],
    ]);
    expect(await verifyPin((await user(db, staff.pharmacist))!.pin_hash, "9137")).toBe(true);
  });

  it("starts a new or promoted owner past the newest owner PIN reset", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    let newest = 0;
    for (const at of ["2025-03-01T02:00:00.000Z", "2025-03-02T02:00:00.000Z"]) {
      await db.run("INSERT INTO audit_log(at, action, entity, entity_id, detail) VALUES(?,'RESET_PIN','users',?, '')", [at, staff.owner]);
      newest = await db.lastId();
    }
    await editUser(db, { userId: staff.pharmacist, role: "owner", byUserId: staff.owner });
    const added = await addUser(db, { name: "Bopha", role: "owner", pin: null, byUserId: staff.owner });
    const cashier = await addUser(db, { name: "Kosal", role: "cashier", pin: "2958", byUserId: staff.owner });
    expect([
      await setting(db, `reset_notice_seen:${staff.pharmacist}`),
      await setting(db, `reset_notice_seen:${added}`),
      await setting(db, `reset_notice_seen:${cashier}`),
    ]).toEqual([String(newest), String(newest), undefined]);
    expect((await auditRows(db)).filter((r) => r.action === "ADD_USER").map((r) => r.detail)).toEqual([
      "Bopha (owner), no PIN",
      "Kosal (cashier)",
    ]);
  });

  it("finds a name another active user bears, in any case and with blanks, leaving out the user renamed", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    await setUserActive(db, { userId: staff.cashier, active: false, byUserId: staff.owner });
    const asked: [string, number | null, boolean][] = [
      [" vANNA ", null, true],
      ["Vanna", staff.pharmacist, false],
      ["Vanna", staff.owner, true],
      ["Dara", null, false],
      ["Bopha", null, false],
    ];
    for (const [name, exceptId, taken] of asked) expect([name, exceptId, await nameTaken(db, name, exceptId)]).toEqual([name, exceptId, taken]);
  });

  it("brings a user back only while no active user bears the name", async () => {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    await setUserActive(db, { userId: staff.cashier, active: false, byUserId: staff.owner });
    const newDara = await addUser(db, { name: "dara ", role: "cashier", pin: STAFF_PINS.cashier, byUserId: staff.owner });
    await expect(setUserActive(db, { userId: staff.cashier, active: true, byUserId: staff.owner })).rejects.toThrow(
      /^there is already a user with this name$/,
    );
    await setUserActive(db, { userId: newDara, active: false, byUserId: staff.owner });
    await setUserActive(db, { userId: staff.cashier, active: true, byUserId: staff.owner });
    // Activating an active user is written all the same.
    await setUserActive(db, { userId: staff.cashier, active: true, byUserId: staff.owner });
    expect((await auditRows(db)).map((r) => [r.action, r.entity_id])).toEqual([
      ["DEACTIVATE_USER", staff.cashier],
      ["ADD_USER", newDara],
      ["DEACTIVATE_USER", newDara],
      ["ACTIVATE_USER", staff.cashier],
      ["ACTIVATE_USER", staff.cashier],
    ]);
    expect((await user(db, staff.cashier))!.active).toBe(1);
  });
});
