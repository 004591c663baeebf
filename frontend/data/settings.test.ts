import { describe, expect, it } from "vitest";
import { describeEachAdapter } from "../test/adapters";
import { openMigrated } from "../test/db";
import {
  approvalGuardKey,
  getSetting,
  parseApprovalGuard,
  parseDayCounter,
  parseDiscountCap,
  parseLang,
  parseRate,
  parseSeenMark,
  parseTermsAccepted,
  parseUpdateChannel,
  putSetting,
  resetNoticeDaysKey,
  resetNoticeOwnKey,
  resetNoticeSeenKey,
} from "./settings";

describe("settings readers", () => {
  it.each([
    [undefined, 4100],
    ["4000", 4000],
    ["abc", 4100],
    ["0", 4100],
  ])("khr_rate %j reads as %i", (value, rate) => {
    expect(parseRate(value)).toBe(rate);
  });

  it.each([
    ["15", 15],
    ["150", 10],
    ["-5", 10],
    ["ten", 10],
    ["", 0],
    ["12.5", 12.5],
    [undefined, 10],
  ])("discount cap %j reads as %d", (value, cap) => {
    expect(parseDiscountCap(value, 10)).toBe(cap);
  });

  it.each([
    [undefined, { n: 0, until: null }],
    ["not json", { n: 0, until: null }],
    ['{"n":1.5,"until":null}', { n: 0, until: null }],
    ['{"n":"2"}', { n: 0, until: null }],
    ['{"n":3,"until":"2024-01-31T09:20:00.000Z"}', { n: 3, until: "2024-01-31T09:20:00.000Z" }],
    ['{"n":2}', { n: 2, until: null }],
  ])("approval guard %j reads as %j", (value, guard) => {
    expect(parseApprovalGuard(value)).toEqual(guard);
  });

  it.each([
    [undefined, { count: 0, day: null }],
    ["2|2024-01-31", { count: 2, day: "2024-01-31" }],
    ["x|2024-01-31", { count: 0, day: "2024-01-31" }],
    ["7", { count: 7, day: null }],
  ])("day counter %j reads as %j", (value, counter) => {
    expect(parseDayCounter(value)).toEqual(counter);
  });

  it.each([
    [undefined, false],
    ['{"v":4,"at":"2024-01-31T09:05:00.000Z"}', true],
    ['{"v":5}', true],
    ['{"v":3}', false],
    ["{}", false],
    ["accepted", false],
  ])("terms_accepted %j reads as %s", (value, accepted) => {
    expect(parseTermsAccepted(value)).toBe(accepted);
  });

  it("reads the small keys by their exact values", () => {
    expect([parseSeenMark("12"), parseSeenMark("1e3"), parseSeenMark(undefined)]).toEqual([12, 0, 0]);
    expect([parseLang("km"), parseLang("en"), parseLang("fr")]).toEqual(["km", "en", undefined]);
    expect([parseUpdateChannel("beta"), parseUpdateChannel("Beta"), parseUpdateChannel(undefined)]).toEqual([
      "beta",
      "stable",
      "stable",
    ]);
    expect([approvalGuardKey(3), resetNoticeSeenKey(3), resetNoticeOwnKey(3, 41), resetNoticeDaysKey(41)]).toEqual([
      "approval_guard:3",
      "reset_notice_seen:3",
      "reset_notice_own:3:41",
      "reset_notice_days:41",
    ]);
  });
});

describeEachAdapter("settings store", (suite) => {
  it("answers undefined for a missing key and upserts one row a key", async () => {
    const db = await openMigrated(suite);
    expect(await getSetting(db, "khr_rate")).toBeUndefined();
    await putSetting(db, "khr_rate", "4000");
    await putSetting(db, "khr_rate", "4050");
    expect(await getSetting(db, "khr_rate")).toBe("4050");
    expect(await db.all("SELECT key, value FROM settings")).toEqual([{ key: "khr_rate", value: "4050" }]);
  });
});
