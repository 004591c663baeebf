import { describe, expect, it } from "vitest";
import { parseAmount, parseWholeNumber } from "./amount";

describe("parseAmount", () => {
  it.each([
    [" $1,234.50 ", 1234.5],
    ["1.", 1],
    [".5", 0.5],
    ["0", 0],
    ["12 500 ៛", 12500],
    ["1,500,000៛", 1500000],
    ["\t7\n", 7],
    ["", NaN],
    ["   ", NaN],
    ["-3", NaN],
    ["−3", NaN],
    ["1.2.3", NaN],
    [".", NaN],
    ["១២៣", NaN],
    ["1e3", NaN],
    ["12abc", NaN],
    ["9".repeat(400), NaN],
  ])("%j → %s", (text, expected) => {
    expect(parseAmount(text)).toBe(expected);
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
