import { describe, expect, it } from "vitest";
import { diskErrorKey } from "./diskErrors";

describe("disk failures", () => {
  it.each([
    ["the backend's full disk", new Error("database or disk is full"), "disk_full"],
    ["the in-browser engine's full disk", new Error("SQLITE_FULL: sqlite3 result code 13: database or disk is full"), "disk_full"],
    ["a migration that met a full disk", new Error("migration 9 (Audit log hash chain, close-of-day seal) failed: database or disk is full"), "disk_full"],
    ["a backup file with no room", "writing the backup: No space left on device", "disk_full"],
    ["a read-only database", new Error("attempt to write a readonly database"), "disk_read_only"],
    ["a read-only file system", new Error("moving the backup: Read-only file system"), "disk_read_only"],
    ["a failing disk", new Error("disk I/O error"), "disk_failed"],
    ["a failing disk under the system", new Error("flushing the key file: Input/output error"), "disk_failed"],
    ["a refusal of the ledger", new Error("no drawer is open"), null],
    ["the engine's own other failure", new Error("CHECK constraint failed: qty > 0"), null],
  ])("%s", (_case, failure, key) => {
    expect(diskErrorKey(failure)).toBe(key);
  });
});
