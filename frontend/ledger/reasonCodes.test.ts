import { afterEach, describe, expect, it, vi } from "vitest";
import { translate, translateWith, type Lang } from "../i18n";
import { adjustmentReasons, localDateFromToday, reasonText, reasonWithNote, translateReasonCodes } from "./reasonCodes";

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

describe("reasonText", () => {
  // A count's adjustment is headed by the count in the screen's language, also inside a line that quotes it.
  it.each([
    ["en", "count #12: r_count", "stock count #12: Counting difference"],
    ["en", "count #12: r_damaged: shelf 2", "stock count #12: Damaged: shelf 2"],
    ["en", "count #3: count", "stock count #3"],
    ["en", "Amoxicillin · -3 (count #1: r_count)", "Amoxicillin · -3 (stock count #1: Counting difference)"],
    ["en", "Amoxicillin · 2 (count #2: count)", "Amoxicillin · 2 (stock count #2)"],
    ["en", "Discount #4 · -1 (r_lost: in transit)", "Discount #4 · -1 (Lost or stolen: in transit)"],
    ["en", null, ""],
    ["km", "count #12: r_count", "ការរាប់ស្តុក #12: ភាពខុសគ្នាពេលរាប់"],
    ["km", "Amoxicillin · -3 (count #1: r_count)", "Amoxicillin · -3 (ការរាប់ស្តុក #1: ភាពខុសគ្នាពេលរាប់)"],
    ["km", "count #3: count", "ការរាប់ស្តុក #3"],
    ["km", "r_damaged: dropped", "ខូច: dropped"],
  ] as const)("in %s %j reads %j", (lang: Lang, text, shown) => {
    expect(reasonText((k) => translate(lang, k), (k, v) => translateWith(lang, k, v), text)).toBe(shown);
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
