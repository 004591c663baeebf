import { describe, expect, it } from "vitest";
import {
  centsFor,
  centsForRiel,
  changeFromRiel,
  formatMillicents,
  formatRiel,
  formatSigned,
  formatUsd,
  rielCovers,
  rielFieldText,
  rielFor,
  toCashAmounts,
  toCents,
} from "./money";

describe("converting between dollars and riel", () => {
  it.each([
    [100, 4100, 4100],
    [1234, 4100, 50600],
    [50, 4100, 2100], // 20.5 hundreds rounds up
    [-50, 4100, -2000], // -20.5 rounds toward +infinity
    [115, 3000, 3400], // 1.15 × 3000 is just below 3,450 in doubles
    [0, 4100, 0],
  ])("rielFor(%i, %i) is %i", (cents, rate, riel) => {
    expect(rielFor(cents, rate)).toBe(riel);
  });

  it.each([
    [41000, 4100, 1000],
    [50000, 4100, 1220],
    [100, 4100, 2],
  ])("centsForRiel(%i, %i) is %i", (riel, rate, cents) => {
    expect(centsForRiel(riel, rate)).toBe(cents);
  });

  it.each([
    [41000, 1000, 4100, true],
    [40900, 1000, 4100, false],
    [0, 0, 4100, true],
    [0, -500, 4100, true],
  ])("rielCovers(%i, %i, %i) is %s", (riel, cents, rate, covers) => {
    expect(rielCovers(riel, cents, rate)).toBe(covers);
  });

  it.each([
    [50000, 1000, 4100, 220],
    [45000, 1001, 4100, 98], // the total rounds to 41,000 riel first
    [40000, 1000, 4100, 0], // short: no negative change
  ])("changeFromRiel(%i, %i, %i) is %i", (riel, cents, rate, change) => {
    expect(changeFromRiel(riel, cents, rate)).toBe(change);
  });
});

describe("dollars to cents", () => {
  // The amount as written decides, never the double stored for it: 1.005 is
  // held as 1.00499999…, so × 100 alone would round it down.
  it.each([
    [1.005, 101],
    [1.015, 102],
    [10.075, 1008],
    [35.855, 3586],
    [0.29, 29], // × 100 is 28.999999999999996
    [19.99, 1999], // × 100 is 1998.9999999999998
    [4.35, 435],
    [8.345, 835], // × 100 lies above the half already
    [0.1 + 0.2, 30], // 0.30000000000000004
    [0.005, 1],
    [0, 0],
    [99999.99, 9999999],
    [100000, 10000000], // the cash ceiling itself
    [100000.01, 10000001],
    [-0.29, -29],
    [-1.005, -100], // a half goes toward +infinity, as every rounding here
    [1e21, 1e23], // written with an exponent: there is no point to shift
  ])("%d dollars are %d cents", (dollars, cents) => {
    expect(toCents(dollars)).toBe(cents);
  });

  it("a value that is no number stays no number", () => {
    expect([toCents(NaN), toCents(Infinity)]).toEqual([NaN, Infinity]);
  });

  it.each([
    [1.005, "usd", 101],
    [1.005, "USD", 101],
    [41000, "khr", 1000],
    [50000, "KHR", 1220],
  ] as const)("%d in %s at 4,100 is %d cents", (amount, currency, cents) => {
    expect(centsFor(amount, currency, 4100)).toBe(cents);
  });
});

describe("writing amounts", () => {
  it.each([
    [formatUsd(123456), "$1,234.56"],
    [formatUsd(-5), "\u2212\u2060$0.05"],
    [formatUsd(0), "$0.00"],
    [formatUsd(100000000), "$1,000,000.00"],
    [formatMillicents(1250000), "$12.50"],
    [formatMillicents(12345), "$0.123"],
    [formatMillicents(12350), "$0.124"],
    [formatRiel(4100), "4,100\u17DB"],
    [formatRiel(41000, "en"), "41,000\u17DB"],
    [formatRiel(4100, "km"), "4.100\u17DB"],
    [formatRiel(1234567.5, "km"), "1.234.567,5\u17DB"],
    [formatRiel(-4100, "km"), "-4.100\u17DB"],
    // Past whole cents or riel (an edited file) a figure takes its short form, one word however large.
    [formatUsd(5.2e302), "$5.2e+300"],
    [formatUsd(-5.2e302), "\u2212\u2060$5.2e+300"],
    [formatMillicents(1.2345e303), "$1.23e+298"],
    [formatUsd(1e16), "$1e+14"],
    [formatRiel(4e300, "km"), "4e+300\u17DB"],
    // A riel field's text, grouped the screen's way.
    [rielFieldText(19600, "km"), "19.600"],
    [rielFieldText(19600, "en"), "19,600"],
    [rielFieldText(NaN, "km"), ""],
  ])("%s is %s", (text, expected) => {
    expect(text).toBe(expected);
  });
});

describe("values that are not amounts", () => {
  // What a restored or older file may hold where an amount belongs.
  const notAmounts: unknown[] = ["abc", "", null, undefined, NaN, Infinity, -Infinity, {}, [], "12"];
  it.each(notAmounts)("%s is written as a dash by every money formatter", (value) => {
    const v = value as number;
    expect([formatUsd(v), formatMillicents(v), formatRiel(v), formatRiel(v, "km"), formatSigned(v, "usd"), formatSigned(v, "khr")]).toEqual(
      Array(6).fill("\u2014"),
    );
  });
});

describe("signed amounts", () => {
  // U+2212 and "+" are joined to the figure by U+2060, so no line breaks between sign and "$".
  const MINUS = "\u2212\u2060";
  const PLUS = "+\u2060";
  it.each<[string, string]>([
    [formatSigned(150, "usd"), `${PLUS}$1.50`],
    [formatSigned(-375, "usd"), `${MINUS}$3.75`],
    [formatSigned(-375, "usd", { plus: false }), `${MINUS}$3.75`],
    [formatSigned(375, "usd", { plus: false }), "$3.75"],
    // A zero discount or expense is not negative, whichever zero it is.
    [formatSigned(-0, "usd"), "$0.00"],
    [formatSigned(0, "usd"), "$0.00"],
    [formatSigned(-0.4, "usd"), "$0.00"],
    [formatUsd(-0.4), "$0.00"],
    [formatSigned(-0, "khr"), "0\u17DB"],
    [formatSigned(-3800, "khr"), `${MINUS}3,800\u17DB`],
    [formatSigned(3800, "khr", { lang: "km" }), `${PLUS}3.800\u17DB`],
    [formatSigned(-123456789, "usd"), `${MINUS}$1,234,567.89`],
  ])("%s is %s", (text, expected) => {
    expect(text).toBe(expected);
  });
});

describe("toCashAmounts", () => {
  it.each([
    [12.5, 41050, undefined, { cents: 1250, khr: 41100 }],
    [12.5, undefined, undefined, null],
    [12.5, NaN, { cents: 1, khr: 8000 }, { cents: 1250, khr: 8000 }],
    [null, 4049.9, { cents: 300, khr: 0 }, { cents: 300, khr: 4000 }],
    [undefined, undefined, { cents: 1, khr: 2 }, null],
    [NaN, Infinity, { cents: 1, khr: 2 }, null],
  ])("(%s, %s, %j) gives %j", (dollars, riel, fallback, expected) => {
    expect(toCashAmounts(dollars, riel, fallback)).toEqual(expected);
  });
});
