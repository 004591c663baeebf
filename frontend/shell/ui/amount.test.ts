import { describe, expect, it } from "vitest";
import { amountProblem, parseAmount, parseWholeNumber, type AmountKind } from "./amount";

// One reader serves every money field; the same text can mean different
// amounts in a dollar and a riel field, so each row names both.
describe("reading a typed amount", () => {
  it.each<[string, number | string, number | string]>([
    // typed, in a dollar field, in a riel field (a number, or the problem's key)
    ["2.50", 2.5, 250],
    ["2,50", 2.5, 250],
    ["45,5", 45.5, 455],
    ["1,000", 1000, 1000],
    ["10.000", 10000, 10000],
    ["1.", 1, 1],
    [".5", 0.5, 5],
    [" $1,234.50 ", 1234.5, 123450],
    ["1.234,50", 1234.5, 123450],
    ["1,234,567", 1234567, 1234567],
    ["1.234.567,8", 1234567.8, 12345678],
    ["12 500 ៛", 12500, 12500],
    ["12\u00a0500", 12500, 12500],
    ["12\u202f500", 12500, 12500],
    ["0", 0, 0],
    ["1,2,3", "amount_unclear", 123],
    ["1.234,5.6", "amount_unclear", 123456],
    ["1.2345", "amount_unclear", 12345],
    ["0,125", "amount_unclear", 125],
    ["1234,567", "amount_unclear", 1234567],
    [".", "amount_unclear", "amount_unclear"],
    ["12abc", "amount_letters", "amount_letters"],
    ["1e3", "amount_letters", "amount_letters"],
    ["១២៣", "amount_letters", "amount_letters"],
    ["-3", "amount_negative", "amount_negative"],
    ["\u22123", "amount_negative", "amount_negative"],
    ["9".repeat(400), "amount_unclear", "amount_unclear"],
  ])("%j reads %j in dollars and %j in riel", (typed, usd, riel) => {
    const expectRead = (kind: AmountKind, want: number | string) => {
      if (typeof want === "number") {
        expect([parseAmount(typed, kind), amountProblem(typed, kind)]).toEqual([want, null]);
      } else {
        expect(parseAmount(typed, kind)).toBeNaN();
        expect(amountProblem(typed, kind)).toBe(want);
      }
    };
    expectRead("usd", usd);
    expectRead("khr", riel);
  });

  it("an empty field reads as nothing and names no problem", () => {
    for (const kind of ["usd", "khr"] as const) {
      expect(parseAmount("  ", kind)).toBeNaN();
      expect(amountProblem("", kind)).toBeNull();
    }
  });
});

describe("parseWholeNumber", () => {
  it.each([
    [" 12 ", 12],
    ["007", 7],
    ["0", 0],
    ["1.5", NaN],
    ["1,000", NaN],
    ["-2", NaN],
    ["", NaN],
    ["១២", NaN],
    ["9007199254740993", NaN],
  ])("%j → %s", (text, expected) => {
    expect(parseWholeNumber(text)).toBe(expected);
  });
});
