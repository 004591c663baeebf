import { describe, expect, it } from "vitest";
import { waitText, waitUntilText } from "./waitText";

describe("waitText", () => {
  it.each([
    [90, "2 min"],
    [60, "1 min"],
    [59.1, "1 min"],
    [59, "59 s"],
    [30, "30 s"],
    [0.2, "1 s"],
    [0, "1 s"],
    [-5, "1 s"],
    [900, "15 min"],
    [Number.NaN, "1 s"],
  ])("%s seconds read %s", (seconds, text) => {
    expect(waitText(seconds)).toBe(text);
  });

  it("speaks Khmer and counts to a deadline", () => {
    expect(waitText(90, "km")).toBe("2 នាទី");
    expect(waitUntilText("2025-01-01T00:00:30.000Z", "en", Date.parse("2025-01-01T00:00:00.500Z"))).toBe("30 s");
  });
});
