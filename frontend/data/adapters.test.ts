import { describe, expect, it, vi } from "vitest";
import { RecoveryNeeded } from "./openErrors";
import { describeEachAdapter } from "../test/adapters";
import { STAND_IN_OPEN_INFO } from "../test/standInBackend";
import { createBrowserAdapter } from "./browserAdapter";
import { createDesktopAdapter, type Invoke } from "./desktopAdapter";
import type { Row } from "./adapter";
import JS_NUMBERS from "../test/jsNumberCases.json";

describeEachAdapter("DbAdapter", (suite) => {
  it("binds parameters, reads rows by column name, and answers empty results", async () => {
    const db = await suite.open();
    await db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, flag INTEGER, n INTEGER, label TEXT, note TEXT)");
    await db.run("INSERT INTO t(flag, n, label, note) VALUES(?,?,?,?)", [true, 7, "ថ្នាំ", null]);
    await db.run("INSERT INTO t(flag, n, label, note) VALUES(?,?,?,?)", [false, -2.5, "b", "x"]);
    expect(await db.all("SELECT flag, n, label AS name, note FROM t ORDER BY id")).toEqual([
      { flag: 1, n: 7, name: "ថ្នាំ", note: null },
      { flag: 0, n: -2.5, name: "b", note: "x" },
    ]);
    expect(await db.get("SELECT label FROM t WHERE id = ?", [2])).toEqual({ label: "b" });
    expect(await db.get("SELECT * FROM t WHERE id = 99")).toBeUndefined();
    expect(await db.all("SELECT * FROM t WHERE id = 99")).toEqual([]);
  });

  it("gives the last INSERT's id after a later UPDATE, and keeps it when a statement fails", async () => {
    const db = await suite.open();
    await db.run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    await db.run("INSERT INTO t(id, v) VALUES(41, 'a')");
    expect(await db.lastId()).toBe(41);
    await db.run("UPDATE t SET v = 'b'");
    expect(await db.lastId()).toBe(41);
    await expect(db.run("INSERT INTO t(v) VALUES(NULL)")).rejects.toThrow(/NOT NULL constraint failed: t\.v/);
    suite.expectRefused("SQLITE_CONSTRAINT_NOTNULL: INSERT INTO t(v) VALUES(NULL)");
    expect(await db.lastId()).toBe(41);
  });

  it("writes a real in js_number as the page's String() does, an integer as its digits, anything else as null", async () => {
    const db = await suite.open();
    const bits = new DataView(new ArrayBuffer(8));
    // The named cases are the backend's C++ test's too; their texts are String()'s own.
    const named = JS_NUMBERS.reals as [number, string][];
    expect(named.filter(([x, text]) => String(x) !== text)).toEqual([]);
    const reals = named.map(([x]) => x);
    for (let e = -1074; e <= 1023; e += 7) reals.push(2 ** e, -(2 ** e));
    while (reals.length < 20_000) {
      bits.setUint32(0, (Math.random() * 2 ** 32) >>> 0);
      bits.setUint32(4, (Math.random() * 2 ** 32) >>> 0);
      const x = bits.getFloat64(0);
      if (Number.isFinite(x)) reals.push(x);
    }
    await db.run("CREATE TABLE t (x REAL)");
    // A whole double comes through JSON as an integer: CAST gives it back as a real.
    for (let i = 0; i < reals.length; i += 4000) {
      const part = reals.slice(i, i + 4000);
      await db.run(`INSERT INTO t(x) VALUES ${part.map(() => "(CAST(? AS REAL))").join(", ")}`, part);
    }
    const rows = await db.all<{ x: number; text: string }>("SELECT x, js_number(x) AS text FROM t WHERE typeof(x) = 'real'");
    expect(rows).toHaveLength(reals.length);
    expect(rows.filter((r) => r.text !== String(r.x)).map((r) => [String(r.x), r.text])).toEqual([]);
    const values = JS_NUMBERS.values as [string, string | null][];
    const answered = await db.get<Row>(`SELECT ${values.map(([sql], i) => `js_number(${sql}) AS v${i}`).join(", ")}`);
    expect(values.map(([sql], i) => [sql, answered?.[`v${i}`]])).toEqual(values);
  }, 60_000);

  it("throws the engine's message for a statement that fails", async () => {
    const db = await suite.open();
    await expect(db.all("SELECT * FROM missing")).rejects.toThrow(/^no such table: missing/);
    await expect(db.run("SELECT ?, ?", [1])).rejects.toThrow(
      "Wrong number of parameters passed to query. Got 1, needed 2",
    );
  });
});

describe("browser adapter", () => {
  it("refuses an absent parameter instead of storing NULL", async () => {
    const db = await createBrowserAdapter();
    await db.run("CREATE TABLE t (v TEXT)");
    await expect(db.run("INSERT INTO t VALUES(?)", [undefined as unknown as null])).rejects.toThrow(/pass null/);
    expect(await db.all("SELECT * FROM t")).toEqual([]);
  });

  it("exports the database as an SQLite file image", async () => {
    const db = await createBrowserAdapter();
    await db.run("CREATE TABLE t (v TEXT)");
    const bytes = db.exportBytes!();
    expect(new TextDecoder().decode(bytes.slice(0, 15))).toBe("SQLite format 3");
    expect(db.backup).toBeUndefined();
    expect(db.openInfo).toBeUndefined();
  });
});

describe("desktop adapter", () => {
  it("opens with the local stamp and keeps the answer as openInfo; lastId starts at 0", async () => {
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2024-01-31T02:05:09.000Z") });
    const invoke = vi.fn<Invoke>(async (name) => (name === "db_open" ? STAND_IN_OPEN_INFO : null));
    const db = await createDesktopAdapter(invoke);
    vi.useRealTimers();
    expect(invoke).toHaveBeenCalledWith("db_open", { stamp: "2024-01-31-090509" });
    expect(db.openInfo).toEqual(STAND_IN_OPEN_INFO);
    expect(await db.lastId()).toBe(0);
    expect(db.exportBytes).toBeUndefined();
    await db.backup!("quenby-backup-2024-01-31-090509-pre-update.db");
    expect(invoke).toHaveBeenLastCalledWith("db_backup", { name: "quenby-backup-2024-01-31-090509-pre-update.db" });
  });

  it.each([
    ["RECOVERY_NEEDED: key-mismatch", RecoveryNeeded, "the recovery key is needed (key-mismatch)"],
    [new Error("RECOVERY_NEEDED: no-key"), RecoveryNeeded, "the recovery key is needed (no-key)"],
    ["Quenby is already open on this computer.", Error, "Quenby is already open on this computer."],
  ])("turns the opening failure %j into an error", async (failure, type, message) => {
    const invoke: Invoke = async () => {
      throw failure;
    };
    const err = await createDesktopAdapter(invoke).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(type);
    expect((err as Error).message).toBe(message);
  });

  it.each([
    ["database is not open", "database is not open"],
    [new TypeError("bridge gone"), "bridge gone"],
    [{ code: 5 }, '{"code":5}'],
    [undefined, "unknown error"],
  ])("throws the command failure %j as an error with message %j", async (failure, message) => {
    const invoke: Invoke = async (name) => {
      if (name === "db_open") return STAND_IN_OPEN_INFO;
      throw failure;
    };
    const db = await createDesktopAdapter(invoke);
    const err = await db.all("SELECT 1").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(message);
  });

  it("sends parameters unchanged and refuses to start outside the window shell", async () => {
    const invoke = vi.fn<Invoke>(async (name) =>
      name === "db_open" ? STAND_IN_OPEN_INFO : { rows_affected: 1, last_insert_id: 9 },
    );
    const db = await createDesktopAdapter(invoke);
    await db.run("INSERT INTO t VALUES(?,?,?)", [true, null, "x"]);
    expect(invoke).toHaveBeenLastCalledWith("db_execute", { sql: "INSERT INTO t VALUES(?,?,?)", params: [true, null, "x"] });
    expect(await db.lastId()).toBe(9);
    await expect(createDesktopAdapter()).rejects.toThrow("the desktop window shell is not present");
  });
});
