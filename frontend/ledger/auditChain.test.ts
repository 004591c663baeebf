import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import type { DbAdapter, SqlParam } from "../data/adapter";
import { withTransaction } from "../data/transactions";
import { writeAudit } from "./audit";
import { closeDrawer, openDrawer, recountDrawer } from "./cash";
import { signIn } from "./pins";
import { BULK_FIXTURE_MS, describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addStaff, addUser, STAFF_PINS } from "../test/ledgerFixtures";
import {
  type ChainRow,
  entryHash,
  GENESIS_LABEL,
  hashedText,
  recentSeals,
  sealAuditLog,
  sealCode,
  sealForClose,
  verifyAuditLog,
} from "./auditChain";

const AT = (n: number) => `2024-01-31T09:0${n}:00.000Z`;

describe("entryHash", () => {
  it("hashes the fixed text of a row", async () => {
    expect(
      await entryHash("x", {
        id: 1,
        at: "2024-01-31T09:05:00.000Z",
        user_id: null,
        action: "LOGIN",
        entity: "users",
        entity_id: 1,
        detail: "",
      }),
    ).toBe("9ddcb3cc2b73ddf52e269d84dc51351f4fa880a7efa1f788c265daf1646056fa");
  });

  it("chains rows with coerced ids, absent members and every escape", async () => {
    const rows = [
      { id: 1, user_id: 1, action: "SETUP_OWNER", entity: "users", entity_id: 1, detail: "Dara (owner)" },
      { id: 2, user_id: null, action: "LOGIN_FAILED", entity: "users", entity_id: 1, detail: "wrong PIN for Dara (#1) #1" },
      { id: 3, user_id: "1", action: "EXPORT_CSV", entity: "export", entity_id: "007", detail: 'a"b\\c\n\t/ខ្មែរ\u0001\u007f' },
      { id: 4, user_id: "x1", action: "APP_START", entity: null, entity_id: null, detail: null },
    ];
    const want = [
      "b5698c4ac7549023c3b6f4110f589f4aee0b6c53ccc2ddcdda54eabcd9639d4d",
      "5190b5c85092ea27e076a61f143de6040a324777749e6c4d3d89203d257264a7",
      "5d68f0c5e20b56a6878a2a28e5adc9137a935e9fabea857539518ddfd9d7cab7",
      "d3d24ffbc7782e8ebd15cf3a6ba1740fd06939c9c9bed1eb09f67527e61b75c1",
    ];
    let prev = "QUENBY-TEST-GENESIS-LABEL-0001";
    const got: string[] = [];
    for (const [i, row] of rows.entries()) {
      prev = await entryHash(prev, { ...row, at: AT(5 + i) });
      got.push(prev);
    }
    expect(got).toEqual(want);
    expect([sealCode(got[0]), sealCode(got[3])]).toEqual(["B569-8C4A-C754", "D3D2-4FFB-C778"]);
  });

  it("writes lone surrogates and the slash raw, absent entity and detail as null", () => {
    const text = hashedText("p", { id: 9, at: "t", user_id: 1.5, action: "A", entity_id: "", detail: "\ud800/" });
    expect(text).toBe('["p",9,"t",null,"A",null,null,"\ud800/"]');
  });

  it("keeps a genesis label of 30 ASCII characters", () => {
    expect(GENESIS_LABEL).toMatch(/^[\x20-\x7e]{30}$/);
  });
});

/** Rows in the log, inserted straight, unsealed. */
async function addRows(db: DbAdapter, n: number, action = "LOGIN"): Promise<void> {
  await db.run(
    `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?)
     INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail)
     SELECT '2024-02-01T00:00:00.000Z', 1, ?, 'users', i, 'row ' || i FROM k`,
    [n, action],
  );
}

/** The adapter with the parameter count of every UPDATE of audit_log written down. */
function countingUpdates(db: DbAdapter): { db: DbAdapter; updates: number[] } {
  const updates: number[] = [];
  return {
    updates,
    db: {
      ...db,
      run(sql: string, params?: readonly SqlParam[]) {
        if (sql.startsWith("UPDATE audit_log")) updates.push(params?.length ?? 0);
        return db.run(sql, params);
      },
    },
  };
}

const chainCols = (db: DbAdapter) =>
  db.all<{ id: number; prev_hash: string | null; hash: string | null }>("SELECT id, prev_hash, hash FROM audit_log ORDER BY id");

describeEachAdapter("sealing the audit log", (suite) => {
  it("seals an empty log to nothing and leaves a session without a seal", async () => {
    const db = await openMigrated(suite);
    await db.run("INSERT INTO cash_sessions(day, opening_cents) VALUES('2024-02-01', 0)");
    expect(await sealAuditLog(db)).toEqual({ sealed: 0, head: null, headId: null, entries: 0 });
    expect(await sealForClose(db, "2024-02-01")).toBeNull();
    expect(await db.get("SELECT close_seal, close_seal_id, close_seal_hash FROM cash_sessions")).toEqual({
      close_seal: null,
      close_seal_id: null,
      close_seal_hash: null,
    });
    expect(await verifyAuditLog(db)).toEqual({
      ok: true, entries: 0, sealed: 0, unsealed: 0, brokenAt: null, head: null, daysChecked: 0, badDays: [],
    });
  });

  it("writes 251 rows with two statements and chains them from the genesis label", async () => {
    const base = await openMigrated(suite);
    await addRows(base, 251);
    const { db, updates } = countingUpdates(base);
    const first = await sealAuditLog(db);
    expect(updates).toEqual([1250, 5]);
    const rows = await chainCols(base);
    expect(rows[0].prev_hash).toBe(GENESIS_LABEL);
    for (let i = 1; i < rows.length; i++) expect(rows[i].prev_hash).toBe(rows[i - 1].hash);
    expect(first).toEqual({ sealed: 251, head: rows[250].hash, headId: 251, entries: 251 });

    expect(await sealAuditLog(db)).toEqual({ sealed: 0, head: rows[250].hash, headId: 251, entries: 251 });
    expect(updates).toHaveLength(2);
    expect(await verifyAuditLog(db)).toMatchObject({ ok: true, sealed: 251, unsealed: 0, head: rows[250].hash });
  });

  it("seals a long backlog in runs of 5,000 with other work between runs", async () => {
    const db = await openMigrated(suite);
    await addRows(db, 12_001);
    const begins: string[] = [];
    const watched: DbAdapter = {
      ...db,
      run(sql, params) {
        if (sql === "BEGIN IMMEDIATE") begins.push("begin");
        return db.run(sql, params);
      },
    };
    const sealing = sealAuditLog(watched);
    // Queued behind the first run: it sees that run committed and nothing more.
    const between = withTransaction(watched, async () => {
      begins.push("other");
      return (await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM audit_log WHERE hash IS NOT NULL"))?.n;
    });
    const result = await sealing;
    expect(await between).toBe(5000);
    // First run, the queued transaction, then the last two runs.
    expect(begins).toEqual(["begin", "begin", "other", "begin", "begin"]);
    const last = await db.get<{ hash: string }>("SELECT hash FROM audit_log WHERE id = 12001");
    expect(result).toEqual({ sealed: 12_001, head: last?.hash, headId: 12_001, entries: 12_001 });
    // The same chain as one run would give, read back in three pages.
    expect(await verifyAuditLog(db)).toMatchObject({ ok: true, entries: 12_001, sealed: 12_001, head: last?.hash });
  }, BULK_FIXTURE_MS);

  it("keeps a real chain that a separate serialiser recomputes", async () => {
    const db = await openMigrated(suite);
    const owner = await addUser(db, { name: "Sophea", role: "owner", pin: STAFF_PINS.owner });
    await writeAudit(db, owner, "SETUP_OWNER", "users", owner, "Sophea (owner)");
    const cashier = await addUser(db, { name: "Dara", role: "cashier", pin: STAFF_PINS.cashier });
    await writeAudit(db, owner, "ADD_USER", "users", cashier, "Dara (cashier)");
    await signIn(db, cashier, "0000");
    await signIn(db, cashier, "1111");
    expect((await signIn(db, cashier, STAFF_PINS.cashier)).ok).toBe(true);
    await sealAuditLog(db);

    const rows = await db.all<Record<string, unknown>>("SELECT * FROM audit_log ORDER BY id");
    expect(rows.map((r) => r.action)).toEqual(["SETUP_OWNER", "ADD_USER", "LOGIN_FAILED", "LOGIN_FAILED", "LOGIN"]);
    let prev = GENESIS_LABEL;
    for (const r of rows) {
      // JSON.stringify agrees with the chain's escapes for this text (no lone surrogates).
      const text = JSON.stringify([prev, r.id, r.at, r.user_id, r.action, r.entity ?? null, r.entity_id, r.detail ?? null]);
      const hash = createHash("sha256").update(text, "utf8").digest("hex");
      expect(r.prev_hash).toBe(prev);
      expect(r.hash).toBe(hash);
      prev = hash;
    }
  });
});

describeEachAdapter("verifying the audit log", (suite) => {
  async function tenSealed(): Promise<DbAdapter> {
    const db = await openMigrated(suite);
    await addRows(db, 10);
    await sealAuditLog(db);
    return db;
  }

  it.each([
    ["detail of row 5 changed", "UPDATE audit_log SET detail = 'x' WHERE id = 5", { ok: false, brokenAt: 5, sealed: 4 }],
    ["at of row 5 changed", "UPDATE audit_log SET at = '2024-02-02T00:00:00.000Z' WHERE id = 5", { ok: false, brokenAt: 5 }],
    ["entity_id of row 5 changed", "UPDATE audit_log SET entity_id = 99 WHERE id = 5", { ok: false, brokenAt: 5 }],
    ["a note added", "UPDATE audit_log SET note = 'checked' WHERE id = 5", { ok: true, brokenAt: null, sealed: 10 }],
    ["row 5 deleted", "DELETE FROM audit_log WHERE id = 5", { ok: false, brokenAt: 6, entries: 9 }],
  ])("%s", async (_, sql, want) => {
    const db = await tenSealed();
    await db.run(sql);
    expect(await verifyAuditLog(db)).toMatchObject(want);
  });

  it("counts a cleared hash as unsealed, breaks at the next row, and never seals it again", async () => {
    const db = await tenSealed();
    await db.run("UPDATE audit_log SET hash = NULL, prev_hash = NULL WHERE id = 5");
    const want = { ok: false, unsealed: 1, brokenAt: 6, sealed: 4, entries: 10 };
    expect(await verifyAuditLog(db)).toMatchObject(want);
    await addRows(db, 2);
    expect((await sealAuditLog(db)).sealed).toBe(2);
    expect(await db.get("SELECT hash FROM audit_log WHERE id = 5")).toEqual({ hash: null });
    expect(await verifyAuditLog(db)).toMatchObject({ ...want, entries: 12 });
  });

  it("reports an unsealed row written between sealed ones, though the chain around it holds", async () => {
    const db = await openMigrated(suite);
    await addRows(db, 4);
    const row = (id: number) =>
      db.run("INSERT INTO audit_log(id, at, user_id, action, entity, entity_id, detail) VALUES(?,?,?,?,?,?,?)", [
        id, "2024-02-01T00:00:00.000Z", 1, "LOGIN", "users", id, `row ${id}`,
      ]);
    await row(6);
    await sealAuditLog(db);
    // Row 6 chains straight to row 4; row 5 comes in later, below the sealed head.
    await row(5);
    expect(await sealAuditLog(db)).toMatchObject({ sealed: 0 });
    expect(await verifyAuditLog(db)).toMatchObject({ ok: false, unsealed: 1, brokenAt: 6, sealed: 4, entries: 6 });
  });

  it("only counts unsealed rows at the end", async () => {
    const db = await tenSealed();
    const head = (await db.get<{ hash: string }>("SELECT hash FROM audit_log WHERE id = 10"))?.hash;
    await addRows(db, 3);
    expect(await verifyAuditLog(db)).toMatchObject({ ok: true, unsealed: 3, sealed: 10, entries: 13, head });
  });
});

describeEachAdapter("close seals", (suite) => {
  async function closedDrawer() {
    const db = await openMigrated(suite);
    const staff = await addStaff(db);
    await openDrawer(db, { openingCents: 5000, userId: staff.cashier });
    const { key } = await closeDrawer(db, { countedCents: 5000, userId: staff.cashier });
    const code = await sealForClose(db, key);
    return { db, staff, key, code };
  }
  const sessionSeal = (db: DbAdapter, key: string) =>
    db.get<{ close_seal: string; close_seal_id: number; close_seal_hash: string }>(
      "SELECT close_seal, close_seal_id, close_seal_hash FROM cash_sessions WHERE day = ?",
      [key],
    );

  it("stores the chain head's code, id and hash in the closed session", async () => {
    const { db, key, code } = await closedDrawer();
    const head = await db.get<{ id: number; hash: string }>("SELECT id, hash FROM audit_log ORDER BY id DESC LIMIT 1");
    expect(head?.hash).toMatch(/^[0-9a-f]{64}$/);
    expect(code).toBe(sealCode(head!.hash));
    expect(await sessionSeal(db, key)).toEqual({ close_seal: code, close_seal_id: head!.id, close_seal_hash: head!.hash });
    expect(await recentSeals(db)).toEqual([{ day: key, code, ok: true }]);
    expect(await verifyAuditLog(db)).toMatchObject({ ok: true, daysChecked: 1, badDays: [] });
  });

  it("replaces the seal on a recount", async () => {
    const { db, staff, key, code } = await closedDrawer();
    const approval = { userId: staff.owner, pin: STAFF_PINS.owner };
    await recountDrawer(db, { key, countedCents: 4900, userId: staff.owner, approval });
    const again = await sealForClose(db, key);
    expect(again).not.toBe(code);
    const head = await db.get<{ id: number }>("SELECT MAX(id) AS id FROM audit_log");
    expect((await sessionSeal(db, key))?.close_seal_id).toBe(head?.id);
    expect(await recentSeals(db)).toEqual([{ day: key, code: again, ok: true }]);
  });

  it("shows a rewritten chain in badDays and in a code that differs from the cash book", async () => {
    const { db, key, code } = await closedDrawer();
    // Rewrite the first row and recompute every later hash: the chain alone looks whole.
    await db.run("UPDATE audit_log SET detail = 'rewritten' WHERE id = 1");
    const rows = await db.all<ChainRow & { id: number }>("SELECT * FROM audit_log ORDER BY id");
    let prev = GENESIS_LABEL;
    for (const r of rows) {
      const hash = await entryHash(prev, r);
      await db.run("UPDATE audit_log SET prev_hash = ?, hash = ? WHERE id = ?", [prev, hash, r.id]);
      prev = hash;
    }
    expect(await verifyAuditLog(db)).toMatchObject({ ok: false, brokenAt: null, badDays: [key], daysChecked: 1 });
    const [seal] = await recentSeals(db);
    expect(seal.ok).toBe(false);
    expect(seal.code).not.toBe(code);
    expect(seal.code).toBe(sealCode(prev));
  });

  it("shows a dash for a deleted seal row", async () => {
    const { db, key } = await closedDrawer();
    await db.run("DELETE FROM audit_log WHERE id = (SELECT close_seal_id FROM cash_sessions WHERE day = ?)", [key]);
    expect(await recentSeals(db)).toEqual([{ day: key, code: "—", ok: false }]);
    expect((await verifyAuditLog(db)).badDays).toEqual([key]);
  });

  it("lists the newest sessions first, at most n", async () => {
    const db = await openMigrated(suite);
    await addRows(db, 3);
    for (const day of ["2024-02-01", "2024-02-03", "2024-02-02"]) {
      await db.run("INSERT INTO cash_sessions(day, opening_cents) VALUES(?, 0)", [day]);
      await sealForClose(db, day);
    }
    expect((await recentSeals(db, 2)).map((s) => s.day)).toEqual(["2024-02-03", "2024-02-02"]);
  });
});
