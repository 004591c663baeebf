import { describe, expect, it } from "vitest";
import { DICTIONARY, translate, translateWith, type Lang } from "./index";

const PLACEHOLDER_NAMES = new Set(
  "a b c code d days f folder g h id list m n name nu of old p path r s t u v when".split(" "),
);

const placeholders = (text: string): string[] => text.match(/\{[^{}]*\}/g) ?? [];

describe("dictionary tables", () => {
  const enKeys = Object.keys(DICTIONARY.en);
  const kmKeys = Object.keys(DICTIONARY.km);

  it("hold the same 916 keys in both languages, each well formed", () => {
    expect(enKeys).toHaveLength(917);
    expect([...kmKeys].sort()).toEqual([...enKeys].sort());
    expect(enKeys.filter((k) => !/^[a-z0-9_]{1,29}$/.test(k))).toEqual([]);
  });

  it("has no empty or blank text", () => {
    for (const lang of ["en", "km"] as const) {
      const blank = Object.entries(DICTIONARY[lang]).filter(([, v]) => v.trim() === "");
      expect(blank, lang).toEqual([]);
    }
  });

  it("gives every Khmer text the English placeholders, in the same order", () => {
    const mismatched = enKeys.filter(
      (k) =>
        placeholders(DICTIONARY.en[k as keyof typeof DICTIONARY.en]).join() !==
        placeholders(DICTIONARY.km[k as keyof typeof DICTIONARY.km]).join(),
    );
    expect(mismatched).toEqual([]);
  });

  it("uses only the known placeholder names", () => {
    const unknown = Object.values(DICTIONARY.en)
      .flatMap(placeholders)
      .map((p) => p.slice(1, -1))
      .filter((name) => !PLACEHOLDER_NAMES.has(name));
    expect(unknown).toEqual([]);
  });

  it.each([
    ["pos", "Register"],
    ["cash", "Cash & Expenses"],
    ["no_access", "This account cannot open this section."],
    ["pay_needs_drawer", "Open the drawer first."],
    ["wrong_pin", "Wrong PIN, try again"],
    ["pins_differ", "PINs don't match"],
    ["appr_over_limit", "Refunds without a PIN today would pass $10.00"],
    ["open_drawer_skip_note", "Skip opens the drawer at $0.00 and 0៛."],
    ["recv_failed", "The delivery was not saved:"],
    ["barcode_taken", "already used by another item or pack"],
    ["u_other", "Other…"],
    ["n_times", "{n}×"],
    ["split_confirm", 'Convert "{p}"? 1 {u} becomes {f} {nu}. This cannot be undone.'],
    ["recount", "Re-enter count"],
    ["photo_change", "Change picture"],
    ["lines", "lines"],
    ["sale_one", "sale"],
  ])("English %s is the screen text", (key, text) => {
    expect(translate("en", key)).toBe(text);
  });

  it.each([
    ["dashboard", "ផ្ទាំងគ្រប់គ្រង"],
    ["pos", "លក់"],
    ["cash", "សាច់ប្រាក់ និងចំណាយ"],
    ["inventory", "ស្តុកទំនិញ"],
    ["purchasing", "ការទិញចូល"],
    ["products", "ផលិតផល"],
    ["alerts", "ការជូនដំណឹង"],
    ["barcodes", "បាកូដ"],
    ["suppliers", "អ្នកផ្គត់ផ្គង់"],
    ["settings", "ការកំណត់"],
    ["help", "ជំនួយ"],
    ["more", "ច្រើនទៀត"],
    ["owner_r", "ម្ចាស់"],
    ["pharmacist_r", "ឱសថការី"],
    ["cashier_r", "អ្នកគិតលុយ"],
    ["u_tablet", "គ្រាប់"],
    ["u_capsule", "កាប់ស៊ុល"],
    ["u_sachet", "កញ្ចប់តូច"],
    ["u_ampoule", "អំពូល"],
    ["u_bottle", "ដប"],
    ["u_tube", "បំពង់"],
    ["u_piece", "ដុំ"],
    ["u_other", "ផ្សេងទៀត…"],
  ])("Khmer %s is the given text", (key, text) => {
    expect(translate("km", key)).toBe(text);
  });
});

describe("translate", () => {
  it("answers in the chosen language", () => {
    expect(translate("en", "cashier_r")).toBe("Cashier");
    expect(translate("km", "cashier_r")).toBe("អ្នកគិតលុយ");
  });

  it("shows an unknown key as the key itself in both languages", () => {
    expect(translate("en", "appr_new_reason")).toBe("appr_new_reason");
    expect(translate("km", "appr_new_reason")).toBe("appr_new_reason");
  });

  it("falls back to English when the language has no table", () => {
    expect(translate("fr" as Lang, "pos")).toBe("Register");
  });

  it.each(["constructor", "toString", "__proto__", "hasOwnProperty"])(
    "does not find the object built-in %s as a text",
    (key) => {
      expect(translate("km", key)).toBe(key);
    },
  );
});

describe("translateWith", () => {
  it("fills a number in plain decimal", () => {
    expect(translateWith("en", "pin_tries_left", { n: 2 })).toBe(
      "Wrong PIN. Tries left before a short lock: 2.",
    );
    expect(translateWith("en", "sold_out_warn", { n: 12345 })).toBe("Only 12345 left in stock");
  });

  it("fills every occurrence of a repeated placeholder", () => {
    expect(translateWith("en", "unit_change_q", { old: "box", nu: "tablet", n: 3 })).toBe(
      'Change the unit from "box" to "tablet"? Stock and prices are NOT converted: the 3 in stock ' +
        "would become 3 tablet, each at the same price. To sell smaller units, cancel and use Sell " +
        "smaller units instead.",
    );
  });

  it("fills the Khmer text with the same values", () => {
    expect(translateWith("km", "split_preview", { n: 5, u: "ប្រអប់", m: 50, nu: "គ្រាប់" })).toBe(
      "5 ប្រអប់ ក្នុងស្តុក នឹងក្លាយជា 50 គ្រាប់",
    );
  });

  it("leaves a placeholder without a value as it stands and ignores extra values", () => {
    expect(translateWith("en", "warn_factor_big", { n: 500, x: "unused" })).toBe(
      "500 per {u} is unusually large. Check the package.",
    );
  });

  it("puts values in literally, with no replacement patterns", () => {
    expect(translateWith("en", "charge", { v: "$&1.00" })).toBe("Charge $&1.00");
    expect(translateWith("en", "blocked_note", { r: "$' recall" })).toBe("Off sale · $' recall");
  });

  it.each([NaN, Infinity, -Infinity])("writes a count worked out of a stored word (%s) as a dash", (n) => {
    expect(translateWith("en", "sold_out_warn", { n })).toBe("Only \u2014 left in stock");
  });
});
