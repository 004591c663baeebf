// One chain per adapter: transactions, and the single writes that must not
// land inside someone else's transaction, take their turn on it in call order.
import type { DbAdapter } from "./adapter";

export const TRANSACTION_WAIT_MS = 30_000;
export const TRANSACTION_BUSY = "another database transaction did not finish; try again";

// The tail fires once every turn taken so far on that adapter has ended.
const tails = new WeakMap<DbAdapter, Promise<void>>();

/** Waits for this call's turn; answers the function that ends the turn. */
async function takeTurn(db: DbAdapter): Promise<() => void> {
  const before = tails.get(db) ?? Promise.resolve();
  let done!: () => void;
  const mine = new Promise<void>((resolve) => (done = resolve));
  // Set at once, before any waiting, so the chain keeps the order of calls.
  tails.set(db, before.then(() => mine));

  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<true>((resolve) => {
    timer = setTimeout(() => resolve(true), TRANSACTION_WAIT_MS);
  });
  const late = await Promise.race([before.then(() => false), timedOut]);
  clearTimeout(timer);
  if (late) {
    // Our own turn ends now; the tail still waits for the one that hangs.
    done();
    throw new Error(TRANSACTION_BUSY);
  }
  return done;
}

// The engine's answer to a ROLLBACK when nothing is left to roll back.
const NOTHING_TO_ROLL_BACK = "cannot rollback - no transaction is active";

/**
 * Sends ROLLBACK after a failure inside a transaction. On a full disk or an
 * I/O error the engine has already rolled the transaction back itself, so the
 * ROLLBACK finds none: that is no news, and the caller's failure is the one
 * to report. Any other failure of the ROLLBACK is thrown.
 */
export async function rollBack(db: DbAdapter): Promise<void> {
  try {
    await db.run("ROLLBACK");
  } catch (e) {
    if (!(e instanceof Error && e.message.includes(NOTHING_TO_ROLL_BACK))) throw e;
  }
}

/**
 * Runs `fn` inside one BEGIN IMMEDIATE transaction, after every earlier turn
 * on `db` has ended. Not re-entrant: a call from inside `fn` waits for the
 * outer transaction and fails after the wait.
 */
export async function withTransaction<T>(db: DbAdapter, fn: () => Promise<T>): Promise<T> {
  const done = await takeTurn(db);
  try {
    await db.run("BEGIN IMMEDIATE");
    let result: T;
    try {
      result = await fn();
      await db.run("COMMIT");
    } catch (err) {
      await rollBack(db);
      throw err;
    }
    return result;
  } finally {
    done();
  }
}

/**
 * Runs `fn` (single statements that write, each in auto-commit) between
 * transactions: it waits its turn like `withTransaction` but sends no BEGIN
 * or COMMIT, so its writes never join, or die with, another's transaction.
 */
export async function runBetweenTransactions<T>(db: DbAdapter, fn: () => Promise<T>): Promise<T> {
  const done = await takeTurn(db);
  try {
    return await fn();
  } finally {
    done();
  }
}
