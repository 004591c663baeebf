// The in-memory engine (SQLite compiled for the web) writes each statement it
// refused to the console as a warning. In the unit tests those warnings come
// here instead: a test that makes a statement fail on purpose reads them and
// says which it expected, and whatever no test read is written out at the
// test's end as before, for a person to see.

const said: string[] = [];

/** Sends the engine's warnings here; must run before the engine starts (the unit setup). */
export function routeEngineWarnings(): void {
  // Read once by the engine as it starts, then removed by it.
  (globalThis as { sqlite3ApiConfig?: object }).sqlite3ApiConfig = {
    warn: (...parts: unknown[]) => said.push(parts.map(String).join(" ")),
  };
}

/**
 * The statements the engine refused since the last look, each as its result
 * code's name and its SQL on one line ("SQLITE_ERROR: ROLLBACK"), and forgets
 * them. A warning of another kind comes whole.
 */
export function engineRefusals(): string[] {
  return said.splice(0).map((w) => {
    const m = /^sqlite3_step\(\) rc= \d+ (\S+) SQL = (.*)$/su.exec(w);
    return m ? `${m[1]}: ${m[2]!.replace(/\s+/gu, " ").trim()}` : w;
  });
}

/** Writes out the warnings no test read. */
export function flushEngineWarnings(): void {
  for (const w of said.splice(0)) console.warn(w);
}

/**
 * What the engine refuses after a full disk (see failingDisk): it rolled the
 * write back itself, so the caller's own ROLLBACK finds no transaction.
 */
export const ROLLBACK_AFTER_FULL_DISK = "SQLITE_ERROR: ROLLBACK";
