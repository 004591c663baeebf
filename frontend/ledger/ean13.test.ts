import { describe, expect, it } from "vitest";
import { ean13CheckDigit, ean13Svg, internalBarcode, isEan13 } from "./ean13";

describe("EAN-13 numbers", () => {
  it.each([
    ["590123412345", 7],
    ["400638133393", 1],
    ["200000000001", 5],
    ["000000000000", 0],
  ])("check digit of %s is %i", (digits, check) => {
    expect(ean13CheckDigit(digits)).toBe(check);
  });

  it.each(["59012341234", "5901234123457", "59012341234a", " 590123412345", "５９０１２３４１２３４５"])(
    "refuses %j as twelve digits",
    (digits) => {
      expect(() => ean13CheckDigit(digits)).toThrow("need exactly 12 digits");
    },
  );

  it.each([
    ["5901234123457", true],
    ["4006381333931", true],
    ["5901234123458", false],
    ["590123412345", false],
    ["59012341234570", false],
    ["590123412345x", false],
    ["5901234-23457", false],
  ])("isEan13(%j) is %s", (code, ok) => {
    expect(isEan13(code)).toBe(ok);
  });

  it.each([
    [1, "2000000000015"],
    [42, "2000000000428"],
    [9_999_999_999, "2099999999998"],
  ])("in-store number of product %i is %s", (id, code) => {
    expect(internalBarcode(id)).toBe(code);
    expect(isEan13(code)).toBe(true);
  });

  it.each([0, -5, 2.5, 10_000_000_000, Number.NaN])("refuses product id %s", (id) => {
    expect(() => internalBarcode(id)).toThrow("bad product id");
  });
});

// The symbology's tables, written out here on their own so that a slip in the
// drawing code cannot hide behind the same slip in its tables.
const L = ["0001101", "0011001", "0010011", "0111101", "0100011", "0110001", "0101111", "0111011", "0110111", "0001011"];
const G = ["0100111", "0110011", "0011011", "0100001", "0011101", "0111001", "0000101", "0010001", "0001001", "0010111"];
const R = ["1110010", "1100110", "1101100", "1000010", "1011100", "1001110", "1010000", "1000100", "1001000", "1110100"];
const PARITY = ["LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG", "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"];

interface Bar {
  x: number;
  width: number;
  height: number;
}

function parse(svg: string) {
  const bars: Bar[] = [...svg.matchAll(/<rect x="([\d.]+)" y="0" width="([\d.]+)" height="([\d.]+)"\/>/g)].map((m) => ({
    x: Number(m[1]),
    width: Number(m[2]),
    height: Number(m[3]),
  }));
  const viewBox = /viewBox="0 0 ([\d.]+) ([\d.]+)"/.exec(svg)!;
  const text = /<text x="([\d.]+)" y="([\d.]+)"[^>]*>([^<]*)<\/text>/.exec(svg)!;
  return { bars, width: Number(viewBox[1]), height: Number(viewBox[2]), text: { x: Number(text[1]), y: Number(text[2]), body: text[3] } };
}

/** Reads the drawn bars back into 95 modules and decodes them as a scanner would. */
function decode(svg: string, w: number): { modules: string; digits: string } {
  const { bars } = parse(svg);
  const cells = Array<string>(95).fill("0");
  for (const bar of bars) {
    const first = (bar.x - 6 * w) / w;
    for (let i = 0; i < bar.width / w; i++) cells[first + i] = "1";
  }
  const modules = cells.join("");
  expect(modules.length).toBe(95);
  expect([modules.slice(0, 3), modules.slice(45, 50), modules.slice(92)]).toEqual(["101", "01010", "101"]);
  let parity = "";
  let digits = "";
  for (let k = 0; k < 6; k++) {
    const chunk = modules.slice(3 + 7 * k, 10 + 7 * k);
    const l = L.indexOf(chunk);
    const g = G.indexOf(chunk);
    expect(l >= 0 || g >= 0, `left chunk ${k}: ${chunk}`).toBe(true);
    parity += l >= 0 ? "L" : "G";
    digits += l >= 0 ? l : g;
  }
  for (let k = 0; k < 6; k++) {
    const r = R.indexOf(modules.slice(50 + 7 * k, 57 + 7 * k));
    expect(r).toBeGreaterThanOrEqual(0);
    digits += r;
  }
  const first = PARITY.indexOf(parity);
  expect(first).toBeGreaterThanOrEqual(0);
  return { modules, digits: first + digits };
}

describe("ean13Svg", () => {
  const guard = (i: number) => i <= 2 || (i >= 45 && i <= 49) || i >= 92;

  it.each(["5901234123457", "4006381333931", "0000000000000", "9780201379624", internalBarcode(1), internalBarcode(987_654_321)])(
    "draws %s so that it decodes to the same digits",
    (code) => {
      const svg = ean13Svg(code);
      expect(decode(svg, 2).digits).toBe(code);
      expect(svg).toContain(`aria-label="${code}"`);
    },
  );

  it("gives every in-store number the left-half parity of 2", () => {
    const { modules } = decode(ean13Svg(internalBarcode(42)), 2);
    const sets = Array.from({ length: 6 }, (_, k) => (L.includes(modules.slice(3 + 7 * k, 10 + 7 * k)) ? "L" : "G"));
    expect(sets.join("")).toBe("LLGGLG");
  });

  it("lays out the default symbol: view box, guard bars reaching lower, text line", () => {
    const svg = ean13Svg("5901234123457");
    expect(svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 214 82" role="img"')).toBe(true);
    expect(svg).not.toMatch(/<svg[^>]* (width|height)=/);
    expect(svg).toContain('<g fill="#000"><rect');
    const { bars, text } = parse(svg);
    expect(text).toEqual({ x: 107, y: 79, body: "5 901234 123457" });
    expect(svg).toMatch(/font-family="ui-monospace, monospace" font-size="12"/);
    // The first and last bars are guard bars; every bar lies wholly in a guard or wholly in a digit.
    expect(bars[0]).toEqual({ x: 12, width: 2, height: 68 });
    expect(bars.at(-1)).toEqual({ x: 12 + 94 * 2, width: 2, height: 68 });
    for (const bar of bars) {
      const first = (bar.x - 12) / 2;
      const last = first + bar.width / 2 - 1;
      expect(guard(first)).toBe(guard(last));
      expect(bar.height).toBe(guard(first) ? 68 : 60);
    }
  });

  it("scales with the module width and height given", () => {
    const svg = ean13Svg("4006381333931", { moduleWidth: 3, height: 40 });
    const { width, height, text, bars } = parse(svg);
    expect([width, height, text.x, text.y]).toEqual([95 * 3 + 36, 62, (95 * 3 + 36) / 2, 59]);
    expect(bars[0]).toEqual({ x: 18, width: 3, height: 48 });
    expect(decode(svg, 3).digits).toBe("4006381333931");
  });

  it.each(["5901234123458", "12345", "abcdefghijklm"])("refuses to draw %j", (code) => {
    expect(() => ean13Svg(code)).toThrow(`not a valid EAN-13: ${code}`);
  });
});
