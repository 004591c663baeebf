import { describe, expect, it } from "vitest";
import { errText } from "./errText";

describe("errText", () => {
  const named = new Error("");
  named.name = "TypeError";
  it.each([
    [new Error("disk full"), "disk full"],
    [named, "TypeError"],
    ["refused", "refused"],
    ["", "unknown error"],
    [{ code: 5 }, '{"code":5}'],
    [undefined, "undefined"],
    [10n, "10"],
  ])("%s", (error, text) => {
    expect(errText(error)).toBe(text);
  });
});
