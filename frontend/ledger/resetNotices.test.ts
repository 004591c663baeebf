import { expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import { addUser } from "../test/ledgerFixtures";
import { markAllResetsSeen, markResetNoticesRead, resetBannerEvents, resetNoticesFor } from "./resetNotices";

async function reset(db: DbAdapter, userId: number, at = "2025-03-01T02:00:00.000Z"): Promise<number> {
  await db.run("INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) VALUES(?,NULL,'RESET_PIN','users',?,'')", [
    at,
    userId,
  ]);
  return db.lastId();
}

const settings = (db: DbAdapter) => db.all<{ key: string; value: string }>("SELECT key, value FROM settings ORDER BY key");
const ids = (events: { id: number }[]) => events.map((e) => e.id);

/** The local dates 2025-04-01, 2025-04-02, ... */
const day = (i: number) => new Date(Date.UTC(2025, 3, 1 + i)).toISOString().slice(0, 10);

describeEachAdapter("owner PIN reset notices", (suite) => {
  it("answers nothing and writes nothing without resets", async () => {
    const db = await openMigrated(suite);
    const owner = await addUser(db, { name: "Sophea", role: "owner" });
    await db.run("INSERT INTO audit_log(at, action, entity, entity_id) VALUES('2025-03-01T00:00:00.000Z','RESET_PIN_FAILED','users',1)");
    expect([await resetNoticesFor(db, owner, day(0)), await resetBannerEvents(db, day(0))]).toEqual([[], []]);
    await markResetNoticesRead(db, owner, [], day(0));
    await markAllResetsSeen(db, owner);
    expect(await settings(db)).toEqual([]);
  });

  it("shows another owner's reset until it is acknowledged once, naming a missing user by id", async () => {
    const db = await openMigrated(suite);
    const sophea = await addUser(db, { name: "Sophea", role: "owner" });
    const vanna = await addUser(db, { name: "Vanna", role: "owner" });
    const first = await reset(db, vanna, "2025-03-01T02:00:00.000Z");
    const gone = await reset(db, 99, "2025-03-02T02:00:00.000Z");
    const notices = await resetNoticesFor(db, sophea, day(0));
    expect(notices).toEqual([
      { id: first, at: "2025-03-01T02:00:00.000Z", userId: vanna, name: "Vanna" },
      { id: gone, at: "2025-03-02T02:00:00.000Z", userId: 99, name: "#99" },
    ]);
    await markResetNoticesRead(db, sophea, notices, day(0));
    expect(await resetNoticesFor(db, sophea, day(1))).toEqual([]);
    // Only the acknowledging owner's mark moves; a later reset is new to her.
    expect(ids(await resetNoticesFor(db, vanna, day(0)))).toEqual([first, gone]);
    const later = await reset(db, vanna);
    expect(ids(await resetNoticesFor(db, sophea, day(1)))).toEqual([later]);
    expect(await settings(db)).toEqual([{ key: `reset_notice_seen:${sophea}`, value: String(gone) }]);
  });

  it("brings an owner's own reset back on three different days, counting each day once", async () => {
    const db = await openMigrated(suite);
    const owner = await addUser(db, { name: "Sophea", role: "owner" });
    const own = await reset(db, owner);
    for (const [i, d] of [0, 0, 3, 7].entries()) {
      const notices = await resetNoticesFor(db, owner, day(d));
      // The second look on day 0 comes after that day was acknowledged.
      expect(ids(notices)).toEqual(i === 1 ? [] : [own]);
      await markResetNoticesRead(db, owner, i === 1 ? [{ id: own, at: "", userId: owner, name: "Sophea" }] : notices, day(d));
    }
    expect(await resetNoticesFor(db, owner, day(8))).toEqual([]);
    expect(await settings(db)).toEqual([
      { key: `reset_notice_own:${owner}:${own}`, value: `3|${day(7)}` },
      { key: `reset_notice_seen:${owner}`, value: String(own) },
    ]);
  });

  it("reads unreadable marks and counters as nothing", async () => {
    const db = await openMigrated(suite);
    const owner = await addUser(db, { name: "Sophea", role: "owner" });
    const own = await reset(db, owner);
    const other = await reset(db, 5);
    await db.run("INSERT INTO settings(key, value) VALUES(?,?),(?,?)", [
      `reset_notice_seen:${owner}`,
      `${own}x`,
      `reset_notice_own:${owner}:${own}`,
      "2",
    ]);
    // Seen up to the own reset (leading digits); its counter of 2 has no day, so it is still due.
    expect(ids(await resetNoticesFor(db, owner, day(0)))).toEqual([own, other]);
    await db.run("UPDATE settings SET value = 'junk' WHERE key LIKE 'reset_notice_seen:%'");
    expect(ids(await resetNoticesFor(db, owner, day(0)))).toEqual([own, other]);
  });

  it("starts a new owner past every earlier reset", async () => {
    const db = await openMigrated(suite);
    const owner = await addUser(db, { name: "Sophea", role: "owner" });
    await reset(db, owner);
    const latest = await reset(db, 42);
    const promoted = await addUser(db, { name: "Dara", role: "owner" });
    await markAllResetsSeen(db, promoted);
    expect(await resetNoticesFor(db, promoted, day(0))).toEqual([]);
    expect(ids(await resetBannerEvents(db, day(0)))).toHaveLength(2);
    // A mark already past the latest stays.
    await db.run("UPDATE settings SET value = ? WHERE key = ?", [String(latest + 5), `reset_notice_seen:${promoted}`]);
    await markAllResetsSeen(db, promoted);
    expect((await settings(db)).find((s) => s.key === `reset_notice_seen:${promoted}`)?.value).toBe(String(latest + 5));
  });

  it("shows the frame line for a reset on thirty distinct days, for the latest fifty resets", async () => {
    const db = await openMigrated(suite);
    const first = await reset(db, 1);
    for (let d = 0; d < 30; d++) {
      expect(ids(await resetBannerEvents(db, day(d)))).toEqual([first]);
      expect(ids(await resetBannerEvents(db, day(d)))).toEqual([first]);
    }
    expect((await settings(db)).map((s) => s.value)).toEqual([`30|${day(29)}`]);
    expect(await resetBannerEvents(db, day(30))).toEqual([]);
    expect(await resetBannerEvents(db, day(31))).toEqual([]);
    expect((await settings(db)).map((s) => s.value)).toEqual([`31|${day(30)}`]);

    const more: number[] = [];
    for (let i = 0; i < 51; i++) more.push(await reset(db, 1));
    expect(ids(await resetBannerEvents(db, day(40)))).toEqual(more.slice(1));
  });
});
