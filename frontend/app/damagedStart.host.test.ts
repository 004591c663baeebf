// The start on an encrypted database with one damaged page, against the real
// backend: the engine only answers "SQL logic error" for a page that fails its
// check, and the start must still say the file is damaged and where the
// backups to restore from are.
import { closeSync, fstatSync, mkdtempSync, openSync, readSync, rmSync, writeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { createDesktopAdapter } from "../data/desktopAdapter";
import { DamagedDatabase, migrate } from "../data/migrate";
import { hostDataFolder, hostUnavailable, shellOverHost, startHost } from "../test/hostInvoke";
import { addProduct } from "../test/ledgerFixtures";
import { bootDesktop, startFailureDetails } from "./boot";

const hostSkip = await hostUnavailable();

/**
 * Flips one byte inside the file's last page, which the last inserts wrote:
 * never a page of the schema, which the open itself reads (the middle page
 * is one of them once the schema outgrows its first page).
 */
function damageOnePage(file: string): void {
  const PAGE = 4096;
  const fd = openSync(file, "r+");
  try {
    const pages = Math.floor(fstatSync(fd).size / PAGE);
    const at = (pages - 1) * PAGE + 200;
    const byte = Buffer.alloc(1);
    readSync(fd, byte, 0, 1, at);
    byte[0] ^= 0xff;
    writeSync(fd, byte, 0, 1, at);
  } finally {
    closeSync(fd);
  }
}

afterEach(() => {
  delete (globalThis as { window?: unknown }).window;
});

describe.skipIf(hostSkip !== undefined)(`a damaged database at the start${hostSkip ? ` [skipped: ${hostSkip}]` : ""}`, () => {
  it("says the file is damaged and names the backups folder by its full path", async () => {
    const home = mkdtempSync(join(tmpdir(), "quenby-damaged-"));
    let host = startHost({}, home);
    try {
      const db = await createDesktopAdapter(host.invoke);
      await migrate(db);
      for (let i = 0; i < 200; i++) await addProduct(db, { name: `Medicine ${i} ${"x".repeat(100)}` });
      await db.close();
      await host.stop();
      const folder = hostDataFolder(home);
      damageOnePage(join(folder, "quenby.db"));

      host = startHost({}, home);
      // The check's reports are heard as at a real start; the refusal stands all the same.
      const invoke = shellOverHost(host, folder);

      const failure = await bootDesktop(invoke).then(
        () => null,
        (e: unknown) => e,
      );
      expect(failure).toBeInstanceOf(DamagedDatabase);
      expect(startFailureDetails(failure, "en")).toBe(
        "The database file is damaged (SQL logic error). " +
          `The backups in ${join(folder, "backups")} can be restored by hand (docs/RESTORE-MANUAL.md).`,
      );
    } finally {
      await host.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
});
