import { vi } from "vitest";
import type { DbAdapter, SqlParam } from "../data/adapter";
import { migrate } from "../data/migrate";
import { MIGRATIONS } from "../data/migrations";
import { TOAST_MS } from "../shell/ui";
import type { AdapterSuite } from "./adapters";

/** A fresh database brought to the current schema. */
export async function openMigrated(suite: AdapterSuite): Promise<DbAdapter> {
  const db = await suite.open();
  await migrate(db);
  return db;
}

/** A database of the shape an older build left: migrations 1..k and their rows. */
export async function buildAtMigration(db: DbAdapter, k: number): Promise<void> {
  await db.run(
    "CREATE TABLE IF NOT EXISTS schema_migrations (id INTEGER PRIMARY KEY, name TEXT NOT NULL, applied_at TEXT NOT NULL)",
  );
  for (const m of MIGRATIONS.slice(0, k)) {
    for (const sql of m.up) await db.run(sql);
    await db.run("INSERT INTO schema_migrations(id, name, applied_at) VALUES(?,?,?)", [
      m.id,
      m.name,
      "2023-06-01T00:00:00.000Z",
    ]);
  }
}

/** The same adapter, with every statement sent through `run` written down. */
export function recording(db: DbAdapter, fail?: (sql: string, params?: readonly SqlParam[]) => Error | undefined): { db: DbAdapter; sent: string[] } {
  const sent: string[] = [];
  return {
    sent,
    db: {
      ...db,
      async run(sql, params) {
        sent.push(sql);
        const injected = fail?.(sql, params);
        if (injected) throw injected;
        return db.run(sql, params);
      },
    },
  };
}

/**
 * The same adapter on a disk that fails the statements `at` picks, as SQLite
 * fails on a full disk: the engine rolls the open transaction back itself and
 * answers `text`, so the caller's own ROLLBACK then finds no transaction.
 */
export function failingDisk(db: DbAdapter, at: (sql: string) => boolean, text = "database or disk is full"): DbAdapter {
  return {
    ...db,
    async run(sql, params) {
      if (!at(sql)) return db.run(sql, params);
      // Outside a transaction the engine has nothing to roll back.
      await db.run("ROLLBACK").catch(() => undefined);
      throw new Error(text);
    },
  };
}

/** Lets real I/O progress while fake timers hold setTimeout; gives up after 10 s of real time. */
export async function until(cond: () => boolean): Promise<void> {
  const start = process.hrtime.bigint();
  while (!cond()) {
    if (process.hrtime.bigint() - start > 10_000_000_000n) throw new Error("condition never came true");
    await new Promise((r) => setImmediate(r));
  }
}

export const settle = <T>(p: Promise<T>): Promise<{ ok: T } | { err: Error }> =>
  p.then(
    (ok) => ({ ok }),
    (err: Error) => ({ err }),
  );

/**
 * Fake timers for a test that checks nothing happens later: they run with real
 * time, and `settled` runs them on at once.
 */
export const LATER_TIMERS = {
  shouldAdvanceTime: true,
  toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"],
} satisfies Parameters<typeof vi.useFakeTimers>[0];

/**
 * The same adapter, telling when the work on it is over: `quiet` waits until
 * no statement is in flight and none started for a whole turn of the event
 * loop, so a chain of awaits that goes on to its next statement is waited for.
 * `settled` is quiet, then runs the page's clock on at once by a little less
 * than a toast stays and waits again: what a timer would do a little later has
 * happened too, and a warning it raised is still shown (it needs LATER_TIMERS
 * installed).
 */
export function watched(db: DbAdapter): { db: DbAdapter; quiet(): Promise<void>; settled(): Promise<void> } {
  let inFlight = 0;
  let started = 0;
  const track =
    <A extends unknown[], R>(call: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      inFlight++;
      started++;
      try {
        return await call(...args);
      } finally {
        inFlight--;
      }
    };
  const quiet = async () => {
    for (;;) {
      const seen = started;
      await new Promise((r) => setTimeout(r, 0));
      if (inFlight === 0 && started === seen) return;
    }
  };
  return {
    db: {
      ...db,
      run: track((sql, params) => db.run(sql, params)),
      all: track((sql, params) => db.all(sql, params)) as DbAdapter["all"],
      get: track((sql, params) => db.get(sql, params)) as DbAdapter["get"],
      lastId: track(() => db.lastId()),
    },
    quiet,
    async settled() {
      if (!vi.isFakeTimers()) throw new Error("settled() runs the page's clock on: install LATER_TIMERS first");
      await quiet();
      await vi.advanceTimersByTimeAsync(TOAST_MS - 100);
      await quiet();
    },
  };
}

/** Of the statements a spied `all` ran, those that read products' pictures: every column of products, or the picture's own (asking only whether there is one with typeof() reads none; IS NULL reads it whole). */
export const pictureReads = (calls: readonly (readonly unknown[])[]): string[] =>
  calls.map(([sql]) => String(sql)).filter((sql) => /FROM products\b/.test(sql) && /SELECT \*|(?<!typeof\((?:\w+\.)?)\bimage\b/.test(sql));

/**
 * Watches `db` for products' pictures in its answers, whichever query brought
 * them: the id of each product whose stored picture came back, once for every
 * time it did. A list that reads more pictures than it shows (or one twice)
 * costs megabytes on a large catalogue.
 */
export function picturesRead(db: DbAdapter): number[] {
  const read: number[] = [];
  const note = (row: unknown) => {
    const r = row as { id?: unknown; image?: unknown } | undefined;
    if (typeof r?.image === "string" && r.image !== "") read.push(Number(r.id));
  };
  const all = db.all.bind(db);
  const get = db.get.bind(db);
  vi.spyOn(db, "all").mockImplementation((async (sql: string, params?: readonly SqlParam[]) => {
    const rows = await all(sql, params);
    rows.forEach(note);
    return rows;
  }) as DbAdapter["all"]);
  vi.spyOn(db, "get").mockImplementation((async (sql: string, params?: readonly SqlParam[]) => {
    const row = await get(sql, params);
    note(row);
    return row;
  }) as DbAdapter["get"]);
  return read;
}
