import { describe, expect, it } from "vitest";
import { DICTIONARY, translate, translateWith, type Lang, type TextValues } from "../i18n";
import { countSentence, countText, packBreakdown, packLabel, pluralUnit, qtyText, unitCount, unitWord } from "./units";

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

describe("counts and their words", () => {
  const t = (lang: Lang) => (key: string) => translate(lang, key);
  const tf = (lang: Lang) => (key: string, values: TextValues) => translateWith(lang, key, values);

  // A count meets its word grouped, with the singular for exactly one; Khmer words never change.
  it.each([
    [1, "en", "1 item", "1 sale", "1 box of 100"],
    [0, "en", "0 items", "0 sales", "0 boxes of 100"],
    [1027, "en", "1,027 items", "1,027 sales", "1,027 boxes of 100"],
    [1, "km", "1 មុខ", "1 ការលក់", "1 ប្រអប់មាន 100"],
    [1027, "km", "1,027 មុខ", "1,027 ការលក់", "1,027 ប្រអប់មាន 100"],
  ] as const)("%i in %s: %j, %j, %j", (n, lang, items, sales, boxes) => {
    expect(countText(t(lang), n, "item_one", "items")).toBe(items);
    expect(countText(t(lang), n, "sale_one", "sales_word")).toBe(sales);
    expect(unitCount(n, "box of 100", lang)).toBe(boxes);
  });

  it.each([
    ["held_action", 1, "1 returned item waiting for a decision", "ទំនិញប្រគល់វិញ 1 មុខ រង់ចាំការសម្រេច", {}, "n"],
    ["held_action", 1200, "1,200 returned items waiting for a decision", "ទំនិញប្រគល់វិញ 1,200 មុខ រង់ចាំការសម្រេច", {}, "n"],
    ["total_labels", 1, "1 label", "ស្លាក 1", {}, "n"],
    ["total_labels", 2, "2 labels", "ស្លាក 2", {}, "n"],
    ["write_off_q", 1, "Write off remaining 1 unit of batch B7?", "កាត់ចេញពីស្តុកនូវ 1 ឯកតាដែលនៅសល់ក្នុងឡូត៍ B7 មែនទេ?", { b: "B7" }, "n"],
    ["write_off_q", 30, "Write off remaining 30 units of batch B7?", "កាត់ចេញពីស្តុកនូវ 30 ឯកតាដែលនៅសល់ក្នុងឡូត៍ B7 មែនទេ?", { b: "B7" }, "n"],
    ["restore_check_ok", 1, "File checked: 1 product, last activity 9 Mar.", "បានពិនិត្យឯកសារ៖ ផលិតផល 1 សកម្មភាពចុងក្រោយ 9 Mar។", { d: "9 Mar" }, "n"],
    ["restore_check_ok", 1500, "File checked: 1,500 products, last activity 9 Mar.", "បានពិនិត្យឯកសារ៖ ផលិតផល 1,500 សកម្មភាពចុងក្រោយ 9 Mar។", { d: "9 Mar" }, "n"],
    ["runs_out", 1, "may run out in about 1 day", "អាចអស់ក្នុងរយៈពេលប្រហែល 1 ថ្ងៃ", {}, "d"],
    ["runs_out", 0, "may run out in about 0 days", "អាចអស់ក្នុងរយៈពេលប្រហែល 0 ថ្ងៃ", {}, "d"],
    ["days_left", 1, "~1 day of stock left", "ស្តុកនៅសល់ប្រហែល 1 ថ្ងៃ", {}, "d"],
    ["days_left", 1200, "~1,200 days of stock left", "ស្តុកនៅសល់ប្រហែល 1,200 ថ្ងៃ", {}, "d"],
    ["last_counted", 1, "Counted 1 day ago", "បានរាប់កាលពី 1 ថ្ងៃមុន", {}, "d"],
    ["last_counted", 9, "Counted 9 days ago", "បានរាប់កាលពី 9 ថ្ងៃមុន", {}, "d"],
    [
      "chain_ok",
      1,
      "Audit log checked: 1 sealed entry in an unbroken chain, and the closing seals of 2 day(s) still match. Latest seal AB.",
      translateWith("km", "chain_ok", { n: 1, d: 2, code: "AB" }),
      { d: 2, code: "AB" },
      "n",
    ],
  ] as const)("%s of %i says %j and %j", (key, n, en, kmText, values, slot) => {
    expect(countSentence(tf("en"), key, n, values, slot)).toBe(en);
    expect(countSentence(tf("km"), key, n, values, slot)).toBe(kmText);
  });

  // Only exactly one is singular: 11, 21, 101 and 1,001 end in a 1 but count many.
  it.each([
    [0, "en", "0 returned items waiting for a decision", "File checked: 0 products, last activity 9 Mar.", "0 tablets", "0 items"],
    [1, "en", "1 returned item waiting for a decision", "File checked: 1 product, last activity 9 Mar.", "1 tablet", "1 item"],
    [2, "en", "2 returned items waiting for a decision", "File checked: 2 products, last activity 9 Mar.", "2 tablets", "2 items"],
    [11, "en", "11 returned items waiting for a decision", "File checked: 11 products, last activity 9 Mar.", "11 tablets", "11 items"],
    [21, "en", "21 returned items waiting for a decision", "File checked: 21 products, last activity 9 Mar.", "21 tablets", "21 items"],
    [101, "en", "101 returned items waiting for a decision", "File checked: 101 products, last activity 9 Mar.", "101 tablets", "101 items"],
    [1001, "en", "1,001 returned items waiting for a decision", "File checked: 1,001 products, last activity 9 Mar.", "1,001 tablets", "1,001 items"],
    [0, "km", "ទំនិញប្រគល់វិញ 0 មុខ រង់ចាំការសម្រេច", "បានពិនិត្យឯកសារ៖ ផលិតផល 0 សកម្មភាពចុងក្រោយ 9 Mar។", "0 គ្រាប់", "0 មុខ"],
    [1, "km", "ទំនិញប្រគល់វិញ 1 មុខ រង់ចាំការសម្រេច", "បានពិនិត្យឯកសារ៖ ផលិតផល 1 សកម្មភាពចុងក្រោយ 9 Mar។", "1 គ្រាប់", "1 មុខ"],
    [2, "km", "ទំនិញប្រគល់វិញ 2 មុខ រង់ចាំការសម្រេច", "បានពិនិត្យឯកសារ៖ ផលិតផល 2 សកម្មភាពចុងក្រោយ 9 Mar។", "2 គ្រាប់", "2 មុខ"],
    [11, "km", "ទំនិញប្រគល់វិញ 11 មុខ រង់ចាំការសម្រេច", "បានពិនិត្យឯកសារ៖ ផលិតផល 11 សកម្មភាពចុងក្រោយ 9 Mar។", "11 គ្រាប់", "11 មុខ"],
    [21, "km", "ទំនិញប្រគល់វិញ 21 មុខ រង់ចាំការសម្រេច", "បានពិនិត្យឯកសារ៖ ផលិតផល 21 សកម្មភាពចុងក្រោយ 9 Mar។", "21 គ្រាប់", "21 មុខ"],
    [101, "km", "ទំនិញប្រគល់វិញ 101 មុខ រង់ចាំការសម្រេច", "បានពិនិត្យឯកសារ៖ ផលិតផល 101 សកម្មភាពចុងក្រោយ 9 Mar។", "101 គ្រាប់", "101 មុខ"],
    [1001, "km", "ទំនិញប្រគល់វិញ 1,001 មុខ រង់ចាំការសម្រេច", "បានពិនិត្យឯកសារ៖ ផលិតផល 1,001 សកម្មភាពចុងក្រោយ 9 Mar។", "1,001 គ្រាប់", "1,001 មុខ"],
  ] as const)("%i in %s: %j", (n, lang, held, checked, tablets, items) => {
    expect(countSentence(tf(lang), "held_action", n)).toBe(held);
    expect(countSentence(tf(lang), "restore_check_ok", n, { d: "9 Mar" })).toBe(checked);
    expect(unitCount(n, "tablet", lang)).toBe(tablets);
    expect(countText(t(lang), n, "item_one", "items")).toBe(items);
  });

  it("gives each sentence's form for one the same values, and in Khmer the same words", () => {
    const en = DICTIONARY.en as Readonly<Record<string, string>>;
    // Sentences only: "item_one" is the word beside "items", not a form of the column head "item".
    const ones = Object.keys(en).filter((k) => k.endsWith("_one") && /\{[nd]\}/.test(en[k]));
    expect(ones.length).toBeGreaterThanOrEqual(10);
    const holes = (text: string) => (text.match(/\{[a-z]+\}/g) ?? []).join();
    const kmTable = DICTIONARY.km as Readonly<Record<string, string>>;
    const unlike = ones.filter((k) => holes(en[k]) !== holes(en[k.slice(0, -4)]) || kmTable[k] !== kmTable[k.slice(0, -4)]);
    expect(unlike).toEqual([]);
  });
});
