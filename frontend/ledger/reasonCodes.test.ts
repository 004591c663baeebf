import { afterEach, describe, expect, it, vi } from "vitest";
import { translate } from "../i18n";
import { adjustmentReasons, localDateFromToday, reasonWithNote, translateReasonCodes } from "./reasonCodes";

describe("reason codes", () => {
  it("lists the five codes in order, each a dictionary key", () => {
    expect(adjustmentReasons).toEqual(["r_count", "r_damaged", "r_expired", "r_lost", "r_other"]);
    expect(adjustmentReasons.map((c) => translate("en", c))).toEqual([
      "Counting difference",
      "Damaged",
      "Expired",
      "Lost or stolen",
      "Other",
    ]);
  });

  it.each([
    ["r_damaged", undefined, "r_damaged"],
    ["r_damaged", "   ", "r_damaged"],
    ["r_damaged", "  box crushed  ", "r_damaged: box crushed"],
    ["r_expired", "", "r_expired"],
  ])("reasonWithNote(%j, %j) is %j", (code, note, stored) => {
    expect(reasonWithNote(code, note)).toBe(stored);
  });

  const en = (key: string) => translate("en", key);
  it.each([
    ["Paracetamol · -2 (r_expired: leaking)", "Paracetamol · -2 (Expired: leaking)"],
    ["count #12: r_damaged: r_lost in transit", "count #12: Damaged: Lost or stolen in transit"],
    ["xr_lost r_lost_2 r_lostx 2r_lost r_lostខ", "xr_lost r_lost_2 r_lostx 2r_lost r_lostខ"],
    ["r_count,r_other.", "Counting difference,Other."],
    ["r_unknown", "r_unknown"],
    ["", ""],
  ])("translateReasonCodes(%j) in English", (text, shown) => {
    expect(translateReasonCodes(en, text)).toBe(shown);
  });

  it("reads a missing text as empty and uses the given look-up", () => {
    expect(translateReasonCodes(en, null)).toBe("");
    expect(translateReasonCodes(en, undefined)).toBe("");
    expect(translateReasonCodes((k) => translate("km", k), "r_damaged: dropped")).toBe("ខូច: dropped");
  });
});

describe("localDateFromToday", () => {
  afterEach(() => vi.useRealTimers());

  it("counts local calendar days, across the UTC date line", () => {
    // 17:30 UTC is already the next day in Phnom Penh.
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2024-02-28T17:30:00.000Z") });
    expect([localDateFromToday(), localDateFromToday(-1), localDateFromToday(1), localDateFromToday(366)]).toEqual([
      "2024-02-29",
      "2024-02-28",
      "2024-03-01",
      "2025-03-01",
    ]);
  });
});
