import { describe, expect, it } from "vitest";
import { localStamp, parseOpenError, RecoveryNeeded } from "./openErrors";

describe("parseOpenError", () => {
  it.each([
    ["RECOVERY_NEEDED: no-key", "no-key", ""],
    ["RECOVERY_NEEDED: key-mismatch", "key-mismatch", ""],
    ["RECOVERY_NEEDED: key-unreadable: permission denied", "key-unreadable", "permission denied"],
    ["RECOVERY_NEEDED: key-unreadable: line one\nline two\n", "key-unreadable", "line one\nline two\n"],
    [new Error("RECOVERY_NEEDED: key-mismatch"), "key-mismatch", ""],
  ])("reads %j as a RecoveryNeeded", (failure, reason, detail) => {
    const r = parseOpenError(failure);
    expect(r).toBeInstanceOf(RecoveryNeeded);
    expect(r).toMatchObject({ name: "RecoveryNeeded", reason, detail, message: `the recovery key is needed (${reason})` });
  });

  it.each([
    "Quenby is already open on this computer.",
    "RECOVERY_NEEDED: lost-key",
    "RECOVERY_NEEDED:no-key",
    "RECOVERY_NEEDED: no-key trailing",
    "RECOVERY_NEEDED: no-key\n",
    " RECOVERY_NEEDED: no-key",
    "recovery_needed: no-key",
    null,
    42,
  ])("answers null for %j", (failure) => {
    expect(parseOpenError(failure)).toBeNull();
  });
});

describe("localStamp", () => {
  it("writes the local time with two-digit parts and no separators inside the time", () => {
    // 2024-01-31T02:05:09Z is 09:05:09 in Phnom Penh; a single-digit month too.
    expect(localStamp(new Date("2024-01-31T02:05:09.000Z"))).toBe("2024-01-31-090509");
    expect(localStamp(new Date("2024-03-04T17:00:00.000Z"))).toBe("2024-03-05-000000");
  });
});
