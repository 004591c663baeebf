// The faces a printed sheet carries, loaded for the text it holds before the
// print is asked. A document starts a face's load only when it first draws
// with it, and its font set can call itself loaded before a face the sheet
// names has begun: the paper then gets a fallback, boxes for Khmer on a
// machine without a Khmer face. So each face the text needs is asked for by
// name, and a face that does not come stops the print.

/** A print that did not go ahead: these carried faces did not load in time. */
export class PrintFacesMissing extends Error {
  constructor(readonly families: readonly string[]) {
    super(`the printing fonts did not load: ${families.join(", ")}`);
    this.name = "PrintFacesMissing";
  }
}

/** One face to load: the font to ask for and the text it must draw. */
export interface FaceNeed {
  family: string;
  font: string;
  text: string;
}

type Range = readonly [number, number];

const unquote = (name: string) => name.trim().replace(/^(["'])(.*)\1$/su, "$2").trim();

/** The families of a font-family value, unquoted, in order. */
export function familyList(value: string): string[] {
  return (value.match(/"[^"]*"|'[^']*'|[^,]+/gu) ?? []).map(unquote).filter((f) => f !== "");
}

// "U+1780-17FF", "U+25CC" or "U+4??": the code points it covers.
function parseRange(part: string): Range | null {
  const m = /^u\+([0-9a-f?]{1,6})(?:-([0-9a-f]{1,6}))?$/iu.exec(part.trim());
  if (!m) return null;
  if (m[2] !== undefined) return [parseInt(m[1]!, 16), parseInt(m[2], 16)];
  return [parseInt(m[1]!.replace(/\?/gu, "0"), 16), parseInt(m[1]!.replace(/\?/gu, "f"), 16)];
}

/**
 * The families a style sheet carries with @font-face, each with the code
 * points its faces cover (null: every character).
 */
export function carriedFamilies(css: string): Map<string, Range[] | null> {
  const carried = new Map<string, Range[] | null>();
  for (const [, body] of css.matchAll(/@font-face\s*\{([^{}]*)\}/giu)) {
    const family = /font-family\s*:\s*([^;]+)/iu.exec(body!)?.[1];
    if (family === undefined) continue;
    const key = unquote(family).toLowerCase();
    const range = /unicode-range\s*:\s*([^;]+)/iu.exec(body!)?.[1];
    const ranges = range === undefined ? null : range.split(",").map(parseRange).filter((r): r is Range => r !== null);
    const known = carried.get(key);
    // A face that covers everything makes its family cover everything.
    carried.set(key, known === null || ranges === null ? null : [...(known ?? []), ...ranges]);
  }
  return carried;
}

interface Run {
  families: string[];
  weight: string;
  style: string;
  text: string;
}

// The text under `root`, grouped by the font each stretch is set in.
function textRuns(root: Node, view: Window): Run[] {
  const runs = new Map<string, Run>();
  const walker = root.ownerDocument!.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.nodeValue ?? "";
    const el = node.parentElement;
    if (!el || text.trim() === "") continue;
    const cs = view.getComputedStyle(el);
    const weight = cs.fontWeight || "400";
    const style = cs.fontStyle || "normal";
    const key = `${style}|${weight}|${cs.fontFamily}`;
    const run = runs.get(key);
    if (run) run.text += text;
    else runs.set(key, { families: familyList(cs.fontFamily), weight, style, text });
  }
  return [...runs.values()];
}

/**
 * The carried faces the text under `root` needs: for each stretch of text, every
 * family of its font that the sheet carries and whose faces cover some of its
 * characters, asked in its weight and style for those characters.
 * A face of characters the sheet does not hold (Khmer on an English-only
 * sheet) is not needed.
 */
export function facesNeeded(root: Node, css: string, view: Window): FaceNeed[] {
  const carried = carriedFamilies(css);
  const needs = new Map<string, FaceNeed>();
  for (const run of textRuns(root, view)) {
    for (const family of run.families) {
      const key = family.toLowerCase();
      if (!carried.has(key)) continue;
      const ranges = carried.get(key)!;
      const covered = [...new Set(run.text)].filter((ch) => {
        const cp = ch.codePointAt(0)!;
        return ranges === null ? ch.trim() !== "" : ranges.some(([lo, hi]) => cp >= lo && cp <= hi);
      });
      if (covered.length === 0) continue;
      const font = `${run.style} ${run.weight} 16px "${family}"`;
      const need = needs.get(font);
      if (need) need.text = [...new Set(need.text + covered.join(""))].join("");
      else needs.set(font, { family, font, text: covered.join("") });
    }
  }
  return [...needs.values()];
}

/**
 * Loads every needed face through the document's font set. Resolves once all
 * are in; rejects with PrintFacesMissing naming those that failed, came back
 * with no face, or were still loading after `limitMs`. A document without a
 * font set has nothing to wait for.
 */
export function loadFaces(fonts: FontFaceSet | undefined, needs: readonly FaceNeed[], limitMs: number): Promise<void> {
  if (!fonts || needs.length === 0) return Promise.resolve();
  const pending = new Set(needs);
  const failed = new Set<string>();
  const missing = () => [...new Set([...failed, ...[...pending].map((n) => n.family)])];
  return new Promise<void>((done, fail) => {
    const limit = setTimeout(() => fail(new PrintFacesMissing(missing())), limitMs);
    const settle = (need: FaceNeed, ok: boolean) => {
      pending.delete(need);
      if (!ok) failed.add(need.family);
      if (pending.size > 0) return;
      clearTimeout(limit);
      if (failed.size === 0) done();
      else fail(new PrintFacesMissing(missing()));
    };
    for (const need of needs) {
      let asked: Promise<FontFace[]>;
      try {
        asked = fonts.load(need.font, need.text);
      } catch {
        asked = Promise.reject(new Error("bad font"));
      }
      asked.then(
        (faces) => settle(need, faces.length > 0),
        () => settle(need, false),
      );
    }
  });
}
