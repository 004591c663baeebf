// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import {
  RECOVERY_ALPHABET,
  differingGroups,
  groupsMatch,
  groupsOf4,
  normalizeRecoveryInput,
  pickGroups,
  recoveryKeyLooksRight,
  recoveryKeyOf,
  recoverySheetHtml,
  requestLines,
  suggestCorrections,
} from "./recoveryKey";
import { HOSTILE, markupShape, printedText } from "../test/markup";

const ZERO = recoveryKeyOf(new Uint8Array(32));
const COUNTING = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => i));
const COUNTING_TEXT = "000G 40R4 0M30 E209 185G R38E 1W81 24GK 2GAH C5RR 34D1 P70X 3RFG J4K7";

describe("recovery key form", () => {
  it("encodes the known keys and accepts them", () => {
    expect(ZERO).toBe("0000".repeat(13) + "3455");
    expect(groupsOf4(COUNTING).join(" ")).toBe(COUNTING_TEXT);
    expect(recoveryKeyLooksRight(ZERO)).toBe(true);
    expect(recoveryKeyLooksRight(COUNTING)).toBe(true);
  });

  it("refuses wrong length, foreign symbols, non-zero pad bits and a wrong check group", () => {
    // Symbol 52 carries the last key bit and the four pad bits: "1" sets a pad bit.
    const padSet = ZERO.slice(0, 51) + "1" + ZERO.slice(52);
    expect(recoveryKeyLooksRight(padSet)).toBe(false);
    expect(recoveryKeyLooksRight(ZERO.slice(1))).toBe(false);
    expect(recoveryKeyLooksRight(ZERO.slice(0, 55) + "U")).toBe(false);
    expect(recoveryKeyLooksRight(ZERO.slice(0, 52) + "3456")).toBe(false);
  });

  it("normalises typing: ASCII letters upper-cased, O/I/L read, other characters kept as bad", () => {
    expect(normalizeRecoveryInput("o l-i.U#")).toEqual({ symbols: "011", bad: ["U", "#"] });
    expect(normalizeRecoveryInput("aß\tı\u00a0b")).toEqual({ symbols: "AB", bad: ["ß", "ı"] });
  });
});

describe("suggestCorrections", () => {
  it("finds the key behind one deletion, insertion or neighbour swap", () => {
    for (let i = 0; i < 56; i++) {
      expect(suggestCorrections(COUNTING.slice(0, i) + COUNTING.slice(i + 1))).toEqual([COUNTING]);
      const swapped = COUNTING.slice(0, i) + (COUNTING[i + 1] ?? "") + COUNTING[i] + COUNTING.slice(i + 2);
      if (i < 55 && swapped !== COUNTING) expect(suggestCorrections(swapped)).toEqual([COUNTING]);
    }
    for (let i = 0; i <= 56; i++) {
      expect(suggestCorrections(COUNTING.slice(0, i) + "Z" + COUNTING.slice(i))).toEqual([COUNTING]);
    }
  });

  // Some 1,700 searches: ten seconds on an idle machine, over ninety beside a loaded one;
  // how fast they are is for the benchmarks to judge.
  it("finds it behind every substitution; only two also fit another key", () => {
    const ambiguous: string[] = [];
    for (let i = 0; i < 56; i++) {
      for (const ch of RECOVERY_ALPHABET) {
        if (ch === COUNTING[i]) continue;
        const found = suggestCorrections(COUNTING.slice(0, i) + ch + COUNTING.slice(i + 1));
        expect(found).toContain(COUNTING);
        if (found.length > 1) ambiguous.push(`${i + 1}:${COUNTING[i]}>${ch}`);
      }
    }
    expect(ambiguous).toEqual(["42:4>B", "53:J>P"]);
  }, 300_000);

  it("gives one candidate for a deleted zero and none at impossible lengths", () => {
    expect(suggestCorrections(ZERO.slice(1))).toEqual([ZERO]);
    expect(suggestCorrections(ZERO.slice(2))).toEqual([]);
    expect(suggestCorrections(ZERO + "00")).toEqual([]);
  });
});

describe("groups and the paper check", () => {
  it("cuts, compares and picks groups", () => {
    expect(groupsOf4("")).toEqual([]);
    expect(groupsOf4("ABCD EF\nGHJ")).toEqual(["ABCD", "EFGH", "J"]);
    expect(differingGroups("AAAABBBBCCCC", "AAAAXBBB")).toEqual([2]);
    expect(pickGroups(() => 0)).toEqual([1, 2, 3]);
    expect(pickGroups(() => 0.9999999)).toEqual([12, 13, 14]);
  });

  it.each([
    ["lower case, blanks and dashes", ["000g", "40 r4", "0-m30"], true],
    ["O for 0", ["OOOG", "4OR4", "OM3O"], true],
    ["five symbols", ["000G4", "40R4", "0M30"], false],
    ["a missing input", ["000G", "40R4"], false],
  ])("groupsMatch: %s", (_name, inputs, ok) => {
    expect(groupsMatch(COUNTING_TEXT, [1, 2, 3], inputs)).toBe(ok);
  });

  it("breaks a request into lines of six words", () => {
    const text = "QNB2 " + Array.from({ length: 38 }, () => "ABCD").join(" ");
    expect(requestLines(`  ${text} `).map((l) => l.split(" ").length)).toEqual([6, 6, 6, 6, 6, 6, 3]);
  });
});

describe("recoverySheetHtml", () => {
  it.each(["pharmacy", "printedAt"] as const)("the sheet's %s adds no element or attribute and prints as written", (field) => {
    const sheet = (p: { pharmacy?: string; printedAt?: string }) =>
      recoverySheetHtml({ code: ZERO, t: (k) => k, pharmacy: p.pharmacy ?? "Lotus", printedAt: p.printedAt ?? "1/2" });
    const hostile = sheet({ [field]: HOSTILE });
    expect(markupShape(hostile)).toEqual(markupShape(sheet({})));
    expect(printedText(hostile)).toContain(HOSTILE);
  });

  it("escapes every text put in and lays out the key's groups", () => {
    const html = recoverySheetHtml({ code: ZERO, t: (k) => (k === "recovery_sheet_title" ? `T"'` : k), pharmacy: "A&B <x>", printedAt: "1/2" });
    expect(html).toContain("<b>A&amp;B &lt;x&gt;</b>");
    expect(html).toContain("<h1>T&quot;&#39;</h1>");
    expect(html.split("\n")).toHaveLength(7);
    expect(html).toContain('<div class="key"><span><small>1</small> 0000</span><span><small>2</small> 0000</span>');
    expect(html).toContain("<small>14</small> 3455</span></div>");
  });
});
