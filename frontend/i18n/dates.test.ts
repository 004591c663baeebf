// Dates and times as people read them, and the rule that no screen writes one
// by itself: a screen that asks the browser's locale data instead falls back
// to English where that data has no Khmer (Debian's chromium).
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it, vi } from "vitest";
import { clockTime, dayMonth, daysUntil, dayTime, localDayOf, monthYear, todayText } from "./dates";

// Tests run in Asia/Phnom_Penh, UTC+7.
describe("dates", () => {
  it.each([
    ["dayMonth", () => dayMonth("2027-03-05", "en"), "5 Mar"],
    ["dayMonth with year", () => dayMonth("2027-09-12", "en", true), "12 Sep 2027"],
    ["monthYear", () => monthYear("2027-12-31", "en"), "Dec 2027"],
    ["no-expiry year", () => monthYear("9999-12-31", "en"), "Dec 9999"],
    ["dayTime", () => dayTime("2027-01-05T06:22:00Z", "en"), "5 Jan, 13:22"],
    ["dayTime past local midnight", () => dayTime("2027-01-05T17:05:00Z", "en", true), "6 Jan 2027, 00:05"],
    ["clockTime", () => clockTime(new Date("2027-01-05T06:02:00Z")), "13:02"],
    ["localDayOf", () => localDayOf("2027-01-05T17:05:00Z"), "2027-01-06"],
    ["todayText", () => todayText("en", "2026-12-14"), "14 Dec 2026"],
    ["Khmer dayMonth", () => dayMonth("2027-01-05", "km"), "5 មករា"],
    ["Khmer with year", () => dayMonth("2027-01-05", "km", true), "5 មករា 2027"],
    ["Khmer monthYear", () => monthYear("2027-11-05", "km"), "វិច្ឆិកា 2027"],
    ["Khmer dayTime, 24-hour", () => dayTime("2027-01-05T06:22:00Z", "km"), "5 មករា, 13:22"],
  ])("%s", (_, run, want) => expect(run()).toBe(want));

  it("writes every Khmer month in Khmer letters, whether or not the runtime has Khmer locale data", async () => {
    const spy = vi.spyOn(Intl.DateTimeFormat, "supportedLocalesOf").mockReturnValue([]);
    try {
      for (let m = 1; m <= 12; m++) {
        const ymd = `2027-${String(m).padStart(2, "0")}-05`;
        for (const text of [dayMonth(ymd, "km", true), monthYear(ymd, "km"), dayTime(`${ymd}T18:30:00Z`, "km", true)]) {
          expect(text, ymd).not.toMatch(/[A-Za-z]/);
          expect(text, ymd).toMatch(/[\u1780-\u17FF]/);
        }
      }
    } finally {
      spy.mockRestore();
    }
  });

  it("answers a value that is not a date with its own text, or a dash when empty, instead of throwing", () => {
    for (const bad of ["", "soon", "2027-13-01", "not-a-time"]) {
      const want = bad === "" ? "—" : bad;
      expect(dayMonth(bad, "en")).toBe(want);
      expect(monthYear(bad, "km")).toBe(want);
      expect(dayTime(bad, "km", true)).toBe(want);
      expect(clockTime(bad)).toBe(want);
      expect(localDayOf(bad)).toBe(want);
    }
    expect(dayMonth(null as unknown as string, "en")).toBe("—");
    expect(daysUntil("2027-03-10", "2027-03-01")).toBe(9);
  });
});

// Every page source that is not a test, nor this module itself.
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const SKIP = new Set(["node_modules", "dist", "test"]);
function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return SKIP.has(name) ? [] : sources(full);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [full] : [];
  });
}

const DATE_FIELDS = new Set(["day", "month", "year", "weekday", "hour", "minute", "second", "dateStyle", "timeStyle", "timeZone"]);

/** Where a source formats a date itself: the calls the browser's locale data answers. */
function ownDateFormatting(file: string, text: string): string[] {
  const src = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  // Names bound to a Date in this file: `const d = new Date(...)`, `at: Date`.
  const dateNames = new Set<string>();
  const isNewDate = (e: ts.Expression | undefined): boolean =>
    !!e && ts.isNewExpression(e) && ts.isIdentifier(e.expression) && e.expression.text === "Date";
  const isDateType = (t: ts.TypeNode | undefined) => !!t && ts.isTypeReferenceNode(t) && t.typeName.getText(src) === "Date";
  const bind = (n: ts.Node) => {
    if ((ts.isVariableDeclaration(n) || ts.isParameter(n)) && ts.isIdentifier(n.name)) {
      if (isDateType(n.type) || (ts.isVariableDeclaration(n) && isNewDate(n.initializer))) dateNames.add(n.name.text);
    }
    ts.forEachChild(n, bind);
  };
  bind(src);
  const found: string[] = [];
  const where = (n: ts.Node) => `${path.relative(root, file)}:${src.getLineAndCharacterOfPosition(n.getStart()).line + 1}`;
  const visit = (n: ts.Node) => {
    if (ts.isPropertyAccessExpression(n)) {
      const name = n.name.text;
      if (name === "DateTimeFormat" && n.expression.getText(src) === "Intl") found.push(`${where(n)} Intl.DateTimeFormat`);
      if (name === "toLocaleDateString" || name === "toLocaleTimeString") found.push(`${where(n)} ${name}`);
      if (name === "toLocaleString" && ts.isCallExpression(n.parent)) {
        let receiver: ts.Expression = n.expression;
        while (ts.isParenthesizedExpression(receiver)) receiver = receiver.expression;
        const opts = n.parent.arguments[1];
        const dateOptions =
          !!opts && ts.isObjectLiteralExpression(opts) && opts.properties.some((p) => p.name !== undefined && DATE_FIELDS.has(p.name.getText(src)));
        const onDate = isNewDate(receiver) || (ts.isIdentifier(receiver) && dateNames.has(receiver.text));
        if (onDate || dateOptions) found.push(`${where(n)} toLocaleString on a date`);
      }
    }
    ts.forEachChild(n, visit);
  };
  visit(src);
  return found;
}

describe("date formatting lives in one module", () => {
  it("no other page source formats a date or a time itself", () => {
    const self = fileURLToPath(new URL("./dates.ts", import.meta.url));
    const found = sources(root)
      .filter((f) => f !== self)
      .flatMap((f) => ownDateFormatting(f, readFileSync(f, "utf8")));
    expect(found).toEqual([]);
  });

  it("finds each way of doing it, and leaves numbers alone", () => {
    const code = [
      "const a = new Date().toLocaleDateString('km-KH');",
      "const b = when.toLocaleTimeString();",
      "const c = new Intl.DateTimeFormat('en-GB').format(x);",
      "const d = new Date(at); const e = d.toLocaleString('km-KH');",
      "function f(at: Date) { return at.toLocaleString(); }",
      "const g = (x as any).toLocaleString('en', { month: 'short' });",
      "const n = (12000).toLocaleString('en-US'); const rate = 4100; rate.toLocaleString();",
    ].join("\n");
    expect(ownDateFormatting(path.join(root, "x.ts"), code).map((s) => s.replace(/^x\.ts:/, ""))).toEqual([
      "1 toLocaleDateString",
      "2 toLocaleTimeString",
      "3 Intl.DateTimeFormat",
      "4 toLocaleString on a date",
      "5 toLocaleString on a date",
      "6 toLocaleString on a date",
    ]);
  });
});
