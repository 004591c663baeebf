import { describe, expect, it } from "vitest";
import { DICTIONARY } from "../i18n";
import { packBreakdown, packLabel, pluralUnit, qtyText, unitWord } from "./units";

const km = DICTIONARY.km;

describe("unit words", () => {
  it.each([
    ["  strip of 10 ", "en", "strip of 10"],
    ["Tablet", "en", "Tablet"],
    [" Tablet ", "km", km.u_tablet],
    ["BOTTLE", "km", km.u_bottle],
    ["piece", "km", km.u_piece],
    ["other", "km", "other"],
    ["tablets", "km", "tablets"],
    ["strip of 10", "km", "បន្ទះមាន 10"],
    ["bottle 100 ml", "km", "ដប 100 ml"],
    ["strip of ten", "km", "strip of ten"],
    ["blister of 10", "km", "blister of 10"],
  ] as const)("unitWord(%j, %s) is %j", (unit, lang, word) => {
    expect(unitWord(unit, lang)).toBe(word);
  });

  it.each([
    [{ name_en: "strip of 10", name_km: "បន្ទះ 10 គ្រាប់" }, "km", "បន្ទះ 10 គ្រាប់"],
    [{ name_en: "strip of 10", name_km: "បន្ទះ 10 គ្រាប់" }, "en", "strip of 10"],
    // Without a Khmer name of its own, the word table names what it knows.
    [{ name_en: "strip of 10", name_km: null }, "km", "បន្ទះមាន 10"],
    [{ name_en: "Box", name_km: "  " }, "km", km.u_box],
    [{ name_en: "box of 10 strips" }, "km", "box of 10 strips"],
    [{ name_en: "Box", name_km: null }, "en", "Box"],
  ] as const)("packLabel(%j, %s) is %j", (pack, lang, name) => {
    expect(packLabel(pack, lang)).toBe(name);
  });

  it.each([
    ["box", 1, "box"],
    ["box", 3, "boxes"],
    ["box", 0, "boxes"],
    ["bottle 100 ml", 2, "bottles 100 ml"],
    ["  strip   of 10 ", 2, "strips of 10"],
    ["tablets", 5, "tablets"],
    ["glass", 2, "glasses"],
    ["Pouch", 2, "Pouches"],
    ["dish", 2, "dishes"],
    ["quiz", 2, "quizes"],
    ["Bus", 2, "Bus"],
    ["BOTTY", 2, "BOTTies"],
    ["tray", 2, "trays"],
    ["y", 2, "ys"],
    ["s", 2, "ses"],
    ["", 2, ""],
    ["  ", 3, ""],
  ])("pluralUnit(%j, en, %i) is %j", (word, n, plural) => {
    expect(pluralUnit(word, "en", n)).toBe(plural);
  });

  it("keeps the Khmer word whatever the count", () => {
    expect([1, 2, 7].map((n) => pluralUnit("tablet", "km", n))).toEqual([km.u_tablet, km.u_tablet, km.u_tablet]);
    expect(pluralUnit(" box ", "km", 3)).toBe(km.u_box);
    expect(pluralUnit("box")).toBe("boxes");
  });
});

describe("packBreakdown", () => {
  const box = { name_en: "box of 100", name_km: "ប្រអប់", factor: 100 };
  const strip = { name_en: "strip of 10", name_km: null, factor: 10 };

  it.each([
    [234, [strip, box], "en", "2 boxes of 100 + 3 strips of 10 + 4"],
    [100, [box, strip], "en", "1 box of 100"],
    [110, [box, strip], "en", "1 box of 100 + 1 strip of 10"],
    [105, [box, strip], "en", "1 box of 100 + 5"],
    [35, [box, strip], "en", "3 strips of 10 + 5"],
    [234, [box, strip], "km", "2 ប្រអប់ + 3 បន្ទះមាន 10 + 4"],
    [9, [box, strip], "en", null],
    [0, [box, strip], "en", null],
    [-20, [box, strip], "en", null],
    [50, [], "en", null],
  ] as const)("%i with %j in %s", (qty, packs, lang, text) => {
    expect(packBreakdown(qty, packs, lang)).toBe(text);
  });

  it("keeps the given order among packs of equal factor", () => {
    const a = { name_en: "card", factor: 10 };
    const b = { name_en: "strip", factor: 10 };
    expect(packBreakdown(25, [a, b])).toBe("2 cards + 5");
    expect(packBreakdown(25, [b, a])).toBe("2 strips + 5");
  });
});

describe("qtyText", () => {
  it.each<[unknown, string]>([
    [1250, "1,250"],
    [-3, "-3"],
    [0, "0"],
    // A stored quantity that is a word shows as it stands; nothing at all as a dash.
    ["ten", "ten"],
    ["", "\u2014"],
    [null, "\u2014"],
    [NaN, "\u2014"],
    [Infinity, "\u2014"],
  ])("%s is %j", (n, text) => {
    expect(qtyText(n as number)).toBe(text);
  });
});
