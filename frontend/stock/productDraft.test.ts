// The editor's rules that need no screen: unit choice, typed amounts, reorder
// points, look-up filling, suggestions, and the list's search and stock badge.
import { describe, expect, it } from "vitest";
import { centsFromTyped } from "./DualCurrencyInput";
import { thumbSize } from "./image";
import {
  fillFromLookup,
  joinWithOr,
  previewTitle,
  readReorder,
  uniqueSuggestions,
  unitFromLookup,
  unitKindOf,
  draftFrom,
} from "./productDraft";
import { packRowFrom } from "./packSizes";
import { productMatches, stockTone } from "./ProductsView";

describe("unit choice of a stored unit", () => {
  it.each([
    ["tablet", "tablet"],
    ["Tablet", "tablet"],
    ["  TUBE ", "tube"],
    ["strip of 10", "other"],
    ["", "tablet"],
    ["   ", "tablet"],
  ])("%j opens as %s", (unit, kind) => expect(unitKindOf(unit)).toBe(kind));
});

describe("typed amounts and reorder points", () => {
  it.each([
    ["12,500", "khr", 4100, 305],
    ["12500", "khr", 4100, 305],
    ["1.25", "usd", 4100, 125],
    ["1,234.5", "usd", 4100, 123450],
    ["abc", "usd", 4100, 0],
    ["", "khr", 4100, 0],
    ["1.2.3", "usd", 4100, 0],
    ["2,50", "khr", 4100, 0],
    ["១២.៥០០", "khr", 4100, 305],
  ] as const)("%j in %s at %i is %i cents", (text, currency, rate, cents) =>
    expect(centsFromTyped(text, currency, rate)).toBe(cents),
  );

  it.each([
    ["abc", 0],
    ["-5", 0],
    ["", 0],
    ["12 boxes", 12],
    [" 7", 7],
    ["3.9", 3],
    ["១២", 12],
  ])("reorder %j stores %i", (text, n) => expect(readReorder(text)).toBe(n));

  it.each<[unknown, string]>([
    [1250, "12.50"],
    [0, "0.00"],
    // A stored price that is no number opens as an empty field to type into, never "NaN".
    ["abc", ""],
    [null, ""],
  ])("a stored price of %j opens in the editor and a pack row as %j", (price, text) => {
    const row = { id: 1, name: "Stored", unit: "tablet", price_cents: price, reorder_point: 5 } as unknown as Parameters<typeof draftFrom>[0];
    expect(draftFrom(row).price).toBe(text);
    const pack = { id: 2, name_en: "box", name_km: null, factor: 10, price_cents: price, sellable: 1, purchasable: 1, barcode: null };
    expect(packRowFrom(pack as unknown as Parameters<typeof packRowFrom>[0]).price).toBe(text);
  });
});

describe("what a look-up result fills", () => {
  const result = { name: "Found", brand: "FBrand", generic: "FGen", strength: "5 mg", form: "Tablet", source: "local" };

  it("fills blank fields only and never the dosage form", () => {
    const draft = { ...draftFrom(null), name: "Typed", generic: " ", strength: "10 mg" };
    const out = fillFromLookup(draft, result);
    expect(out).toMatchObject({ name: "Typed", brand: "FBrand", generic: "FGen", strength: "10 mg", form: "" });
  });

  it.each([
    ["other", "", " Tube ", { kind: "tube", otherText: "" }],
    ["other", "", "box of 20 ", { kind: "other", otherText: "box of 20 " }],
    ["other", "strip", "tube", null],
    ["tablet", "", "tube", null],
    ["other", "", "", null],
  ] as const)("kind %s with text %j and result unit %j", (kind, text, unit, want) =>
    expect(unitFromLookup(kind, text, { name: "x", unit, source: "local" })).toEqual(want),
  );
});

describe("name suggestions", () => {
  it("keeps at most 8 names, none twice in any letter case", () => {
    const names = ["Aspirin", "ASPIRIN", "aspirin 100", "B", "C", "D", "E", "F", "G", "H", "I"];
    const kept = uniqueSuggestions(names.map((name, i) => ({ code: String(i), name })));
    expect(kept.map((s) => s.name)).toEqual(["Aspirin", "aspirin 100", "B", "C", "D", "E", "F", "G"]);
  });
});

describe("preview texts", () => {
  it.each([
    ["", "500 mg", "Medicine name"],
    ["Paracetamol", " 500 mg ", "Paracetamol 500 mg"],
    ["Paracetamol 500 MG", "500 mg", "Paracetamol 500 MG"],
    ["  Cream ", "", "Cream"],
  ])("name %j with strength %j", (name, strength, title) => expect(previewTitle(name, strength, "Medicine name")).toBe(title));

  it.each([
    [["tablet"], "tablet"],
    [["tablet", "strip"], "tablet or strip"],
    [["tablet", "strip", "box"], "tablet, strip or box"],
  ])("%j", (items, text) => expect(joinWithOr(items, "or")).toBe(text));
});

describe("products list", () => {
  const p = { name: "Ibuprofen 400 mg", generic: "Ibuprofen", brand: null, barcode: "8851234500031" };
  it.each([
    ["  IBU ", true],
    ["", true],
    ["mg ibuprofen", true],
    ["ibuprofen  8851", true],
    ["8851234500017", false],
    ["paracetamol", false],
  ])("search %j finds it: %s", (q, found) => expect(productMatches(p, q)).toBe(found));

  it.each([
    [0, 10, "bad"],
    [-2, 0, "bad"],
    [9, 10, "warn"],
    [10, 10, "good"],
    [1, 0, "good"],
  ] as const)("stock %i against reorder %i is %s", (s, r, tone) => expect(stockTone(s, r)).toBe(tone));
});

describe("thumbnail size", () => {
  it.each([
    [1024, 512, 256, 128],
    [100, 80, 100, 80],
    [3000, 1, 256, 1],
    [1, 3000, 1, 256],
    [256, 256, 256, 256],
  ])("%i×%i gives %i×%i", (w, h, tw, th) => expect(thumbSize(w, h)).toEqual({ width: tw, height: th }));
});
