import { describe, expect, it } from "vitest";
import { amountProblem, parseAmount, parseWholeNumber, type AmountKind } from "./amount";

// One reader serves every money field; the same text can mean different
// amounts in a dollar and a riel field, so each row names both.
describe("reading a typed amount", () => {
  const CENTS = "amount_riel_cents";
  it.each<[string, number | string, number | string]>([
    // typed, in a dollar field, in a riel field (a number, or the problem's key)
    ["2.50", 2.5, CENTS],
    ["2,50", 2.5, CENTS],
    ["45,5", 45.5, CENTS],
    ["1,000", 1000, 1000],
    ["10.000", 10000, 10000],
    ["1.234.500", 1234500, 1234500],
    ["1.", 1, CENTS],
    [".5", 0.5, CENTS],
    ["0,5", 0.5, CENTS],
    [" $1,234.50 ", 1234.5, CENTS],
    ["1.234,50", 1234.5, CENTS],
    ["1,234,567", 1234567, 1234567],
    ["1.234.567,8", 1234567.8, CENTS],
    ["12 500 ៛", 12500, 12500],
    ["12\u00a0500", 12500, 12500],
    ["12\u202f500", 12500, 12500],
    ["0", 0, 0],
    ["1,2,3", "amount_unclear", CENTS],
    ["1.234,5.6", "amount_unclear", CENTS],
    ["1.2345", "amount_unclear", CENTS],
    ["0,125", "amount_unclear", CENTS],
    ["0.500,25", "amount_unclear", CENTS],
    ["1234,567", "amount_unclear", CENTS],
    ["1,234.500", "amount_unclear", CENTS],
    [".", "amount_unclear", CENTS],
    ["12abc", "amount_letters", "amount_letters"],
    ["1e3", "amount_letters", "amount_letters"],
    // A Khmer keyboard's digits, alone and mixed with ASCII ones.
    ["៥", 5, 5],
    ["១២៣", 123, 123],
    ["១០.០០០", 10000, 10000],
    ["1០,០០០ ៛", 10000, 10000],
    ["៣,៥០", 3.5, CENTS],
    ["-៥", "amount_negative", "amount_negative"],
    ["-3", "amount_negative", "amount_negative"],
    // All ten, grouped by points as a Khmer screen writes riel.
    ["៩.៨៧៦.៥៤៣.២១០", 9876543210, 9876543210],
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
    ["១២", 12],
    ["0៧", 7],
    ["១.៥", NaN],
    ["០១២៣៤៥៦៧៨៩", 123456789],
    // Past 2^53 a count no longer holds the digits typed: far too large, whatever the digits.
    ["9007199254740993", Infinity],
    ["៩".repeat(18), Infinity],
  ])("%j → %s", (text, expected) => {
    expect(parseWholeNumber(text)).toBe(expected);
  });
});
