import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { describeEachAdapter } from "../test/adapters";
import { failingDisk, recording, settle, until } from "../test/db";
import { runBetweenTransactions, TRANSACTION_BUSY, withTransaction } from "./transactions";

describeEachAdapter("withTransaction", (suite) => {
  async function withTable() {
    const db = await suite.open();
    await db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    return db;
  }
  const values = async (db: Awaited<ReturnType<typeof withTable>>) =>
    (await db.all<{ v: string }>("SELECT v FROM t ORDER BY id")).map((r) => r.v);

  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs calls made together one after another, in call order", async () => {
    const { db, sent } = recording(await withTable());
    const step = (name: string, fail = false) =>
      withTransaction(db, async () => {
        await db.run("INSERT INTO t(v) VALUES(?)", [`${name} start`]);
        await db.all("SELECT * FROM t");
        await db.run("INSERT INTO t(v) VALUES(?)", [`${name} end`]);
        if (fail) throw new Error(`${name} failed`);
        return name;
      });
    const results = await Promise.all([settle(step("a")), settle(step("b", true)), settle(step("c"))]);
    expect(results).toEqual([{ ok: "a" }, { err: new Error("b failed") }, { ok: "c" }]);
    expect(await values(db)).toEqual(["a start", "a end", "c start", "c end"]);
    const control = sent.filter((s) => !s.startsWith("INSERT"));
    expect(control).toEqual(["BEGIN IMMEDIATE", "COMMIT", "BEGIN IMMEDIATE", "ROLLBACK", "BEGIN IMMEDIATE", "COMMIT"]);
  });

  it("rolls back a failing COMMIT and reports the COMMIT's error", async () => {
    const { db, sent } = recording(await suite.open());
    await db.run("PRAGMA foreign_keys = ON");
    await db.run("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
    await db.run(
      "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)",
    );
    await expect(withTransaction(db, () => db.run("INSERT INTO child(parent_id) VALUES(7)"))).rejects.toThrow(
      /FOREIGN KEY constraint failed/,
    );
    expect(sent.slice(-2)).toEqual(["COMMIT", "ROLLBACK"]);
    suite.expectRefused("SQLITE_CONSTRAINT_FOREIGNKEY: COMMIT");
    expect(await db.all("SELECT * FROM child")).toEqual([]);
  });

  it("rolls back a failing statement; a failing ROLLBACK's error wins", async () => {
    const plain = await withTable();
    await expect(
      withTransaction(plain, async () => {
        await plain.run("INSERT INTO t(v) VALUES('gone')");
        await plain.run("INSERT INTO nowhere VALUES(1)");
      }),
    ).rejects.toThrow(/no such table: nowhere/);
    expect(await values(plain)).toEqual([]);

    const { db } = recording(plain, (sql) => (sql === "ROLLBACK" ? new Error("rollback broke") : undefined));
    await expect(
      withTransaction(db, async () => {
        throw new Error("fn broke");
      }),
    ).rejects.toThrow("rollback broke");
  });

  it.each([
    ["a statement", (sql: string) => sql.includes("'second'")],
    ["the COMMIT", (sql: string) => sql === "COMMIT"],
  ])("reports the disk's own failure at %s, which the engine has already rolled back", async (_where, at) => {
    const plain = await withTable();
    const db = failingDisk(plain, at);
    const write = withTransaction(db, async () => {
      await db.run("INSERT INTO t(v) VALUES('first')");
      await db.run("INSERT INTO t(v) VALUES('second')");
    });
    await expect(write).rejects.toThrow(/^database or disk is full$/);
    // Its own ROLLBACK then finds no transaction, and that failure is not the one told.
    suite.expectRefused("SQLITE_ERROR: ROLLBACK");
    expect(await values(plain)).toEqual([]);
    // The turn has ended and the connection takes the next transaction.
    await withTransaction(plain, () => plain.run("INSERT INTO t(v) VALUES('later')"));
    expect(await values(plain)).toEqual(["later"]);
  });

  it("gives up after 30 seconds behind a transaction that hangs, then runs again once it ends", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { db, sent } = recording(await withTable());
    let release!: () => void;
    const stuck = withTransaction(db, async () => {
      await db.run("INSERT INTO t(v) VALUES('slow')");
      await new Promise<void>((r) => (release = r));
    });
    await until(() => release !== undefined);

    const late = settle(withTransaction(db, () => db.run("INSERT INTO t(v) VALUES('late')")));
    const lateSingle = settle(runBetweenTransactions(db, () => db.run("INSERT INTO t(v) VALUES('single')")));
    // Reads are not queued: they still answer while the transaction is open.
    expect(await db.get("SELECT COUNT(*) AS n FROM t")).toEqual({ n: 1 });

    let lateDone = false;
    void late.then(() => (lateDone = true));
    await vi.advanceTimersByTimeAsync(29_999);
    await new Promise((r) => setImmediate(r));
    expect(lateDone).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await late).toEqual({ err: new Error(TRANSACTION_BUSY) });
    expect(await lateSingle).toEqual({ err: new Error(TRANSACTION_BUSY) });
    expect(sent.filter((s) => s === "BEGIN IMMEDIATE")).toHaveLength(1);

    release();
    await stuck;
    await withTransaction(db, () => db.run("INSERT INTO t(v) VALUES('after')"));
    expect(await values(db)).toEqual(["slow", "after"]);
  });

  it("refuses a transaction nested in another: the inner one times out and the outer rolls back", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { db, sent } = recording(await withTable());
    let innerCalled = false;
    const outer = settle(
      withTransaction(db, async () => {
        await db.run("INSERT INTO t(v) VALUES('outer')");
        const inner = withTransaction(db, () => db.run("INSERT INTO t(v) VALUES('inner')"));
        innerCalled = true;
        await inner;
      }),
    );
    await until(() => innerCalled);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await outer).toEqual({ err: new Error(TRANSACTION_BUSY) });
    expect(sent.filter((s) => s === "BEGIN IMMEDIATE")).toHaveLength(1);
    expect(await values(db)).toEqual([]);
  });
});

describeEachAdapter("runBetweenTransactions", (suite) => {
  it("holds a write sent during a transaction until it ends, so the write survives its rollback", async () => {
    const db = await suite.open();
    await db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    let between: Promise<void> | undefined;
    const tx = withTransaction(db, async () => {
      await db.run("INSERT INTO t(v) VALUES('in transaction')");
      const id = await db.lastId();
      between = runBetweenTransactions(db, () => db.run("INSERT INTO t(v) VALUES('between')"));
      // Round trips in which a write that was not held back would have landed.
      await db.all("SELECT * FROM t");
      await db.all("SELECT * FROM t");
      expect(await db.lastId()).toBe(id);
      expect(await db.all("SELECT v FROM t")).toEqual([{ v: "in transaction" }]);
      throw new Error("changed my mind");
    });
    await expect(tx).rejects.toThrow("changed my mind");
    await between;
    expect(await db.all("SELECT v FROM t")).toEqual([{ v: "between" }]);
  });

  it("sends no transaction control and answers its function's result", async () => {
    const { db, sent } = recording(await suite.open());
    const answer = await runBetweenTransactions(db, async () => {
      await db.run("CREATE TABLE t (id INTEGER PRIMARY KEY)");
      return 42;
    });
    expect(answer).toBe(42);
    expect(sent).toEqual(["CREATE TABLE t (id INTEGER PRIMARY KEY)"]);
  });
});

beforeEach(() => {
  vi.useRealTimers();
});
