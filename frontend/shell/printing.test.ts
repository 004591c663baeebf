// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HOSTILE } from "../test/markup";
import { escapeHtml } from "./markup";
import { PrintFacesMissing } from "./printFaces";
import {
  FONT_FACES,
  FONT_WAIT_MS,
  IN_PAGE_CLASS,
  PRINT_LIMIT_MS,
  documentLevelRules,
  printDocument,
  printLabels,
  printReceipt,
  receiptCss,
} from "./printing";

const frames = () => Array.from(document.querySelectorAll("iframe"));
const holders = () => Array.from(document.querySelectorAll<HTMLElement>(`.${IN_PAGE_CLASS}`));
/** Stubs the next frame's print; answers the frame and its print spy once the frame exists. */
function stubPrint(impl: () => void = () => undefined) {
  const seen: { frame?: HTMLIFrameElement; print?: ReturnType<typeof vi.fn> } = {};
  const append = document.body.appendChild.bind(document.body);
  vi.spyOn(document.body, "appendChild").mockImplementationOnce(<T extends Node>(node: T): T => {
    const out = append(node);
    const frame = node as unknown as HTMLIFrameElement;
    seen.frame = frame;
    seen.print = vi.fn(impl);
    frame.contentWindow!.print = seen.print as unknown as () => void;
    frame.contentWindow!.focus = () => undefined;
    return out;
  });
  return seen;
}

/** Stubs the desktop window's own print, the one the in-page document goes through. */
function stubPagePrint(impl: () => void = () => undefined) {
  const print = vi.fn(impl);
  vi.spyOn(window, "print").mockImplementation(print);
  vi.spyOn(window, "focus").mockImplementation(() => undefined);
  return { win: window as Window, print };
}

// The same timings hold in the browser (a frame) and in the desktop window
// (a print-only part of the page, since the window prints its main page only).
const PATHS = [
  {
    path: "browser frame",
    desktop: false,
    start(impl?: () => void) {
      const seen = stubPrint(impl);
      return { target: () => seen.frame!.contentWindow!, print: () => seen.print! };
    },
    present: () => frames().length,
  },
  {
    path: "desktop page",
    desktop: true,
    start(impl?: () => void) {
      const seen = stubPagePrint(impl);
      return { target: () => seen.win, print: () => seen.print };
    },
    present: () => holders().length,
  },
];

describe.each(PATHS)("printDocument through the $path", ({ desktop, start, present }) => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.title = "Quenby";
    if (desktop) (window as { __QUENBY__?: unknown }).__QUENBY__ = {};
  });
  afterEach(async () => {
    // What a print left pending runs while its stubs are in place, never later against jsdom's own print.
    await vi.runOnlyPendingTimersAsync();
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete (window as { __QUENBY__?: unknown }).__QUENBY__;
    delete (document as { fonts?: unknown }).fonts;
    for (const f of [...frames(), ...holders(), ...document.head.querySelectorAll("style")]) f.remove();
  });

  it("asks print 120 ms later with the print's title; afterprint puts the title back and removes the document a second later", async () => {
    const run = start();
    printDocument("Receipt-00042", "<p>x</p>", "");
    expect(document.title).toBe("Receipt-00042");
    await vi.advanceTimersByTimeAsync(119);
    expect(run.print()).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(run.print()).toHaveBeenCalledTimes(1);
    run.target().dispatchEvent(new Event("afterprint"));
    expect(document.title).toBe("Quenby");
    await vi.advanceTimersByTimeAsync(999);
    expect(present()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(present()).toBe(0);
    document.title = "Later";
    await vi.advanceTimersByTimeAsync(120_000);
    expect(document.title).toBe("Later");
  });

  it("without afterprint the title comes back 120 s after asking and the document goes at 121 s", async () => {
    start();
    printDocument("T", "", "");
    await vi.advanceTimersByTimeAsync(120 + 119_999);
    expect(document.title).toBe("T");
    await vi.advanceTimersByTimeAsync(1);
    expect(document.title).toBe("Quenby");
    expect(present()).toBe(1);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(present()).toBe(0);
  });

  it("keeps a hostile title, style sheet and escaped text out of the document's markup", () => {
    start();
    printDocument(HOSTILE, `<p>${escapeHtml(HOSTILE)}</p>`, `p{color:red}</STYLE><img src=x onerror="alert(1)">`);
    const root: ParentNode = desktop ? holders()[0].shadowRoot! : frames()[0].contentDocument!;
    const tags = Array.from(root.querySelectorAll("*"), (e) => e.tagName.toLowerCase());
    expect(tags).toEqual(desktop ? ["style", "html", "body", "p"] : ["html", "head", "meta", "title", "style", "body", "p"]);
    expect(root.querySelector("p")!.textContent).toBe(HOSTILE);
    expect(document.title).toBe(HOSTILE);
    if (!desktop) expect((root as Document).title).toBe(HOSTILE);
  });

  // A stand-in for the document's font set as WebKit shows it: loaded and
  // ready while a face the sheet names has not begun to load. Each load is
  // recorded and answered `afterMs` later as `answer` says for its font.
  type Answer = "face" | "no face" | "error" | "never";
  const fakeFonts = (doc: Document, answer: (font: string) => Answer, afterMs = 0) => {
    const asked: Record<string, string> = {};
    const load = (font: string, text: string) => {
      asked[font] = text;
      const a = answer(font);
      return new Promise<FontFace[]>((ok, fail) => {
        const settle = () => {
          if (a === "error") fail(new DOMException("A network error occurred.", "NetworkError"));
          else ok(a === "face" ? [{ status: "loaded" } as FontFace] : []);
        };
        if (a === "never") return;
        if (afterMs === 0) settle();
        else setTimeout(settle, afterMs);
      });
    };
    Object.defineProperty(doc, "fonts", { configurable: true, value: { status: "loaded", ready: Promise.resolve(), load } });
    return asked;
  };
  const SHEET_CSS = FONT_FACES.inter() + FONT_FACES.plexMono() + FONT_FACES.notoKhmer() + FONT_FACES.approx();
  const SANS = "font-family:'Inter','Noto Sans Khmer',sans-serif";
  const MONO = "font-family:'IBM Plex Mono','Noto Sans Math',monospace,'Noto Sans Khmer'";
  const sheet = (pharmacy: string, figure: string) =>
    `<p style="${SANS};font-weight:700">${pharmacy}</p><p style="${SANS}">Paracetamol 500 mg</p><p style="${MONO}">B1 · #00042 ${figure}</p>`;
  const LATIN_FACES = ['normal 700 16px "Inter"', 'normal 400 16px "Inter"', 'normal 400 16px "IBM Plex Mono"'];

  it.each([
    {
      sheet: "Khmer",
      html: sheet("ឡូតុស · Lotus", "≈ 3.700៛"),
      more: { 'normal 700 16px "Noto Sans Khmer"': "ឡូតុស", 'normal 400 16px "Noto Sans Khmer"': "៛", 'normal 400 16px "Noto Sans Math"': "≈" },
    },
    { sheet: "English-only", html: sheet("Lotus", "$1.00"), more: {} },
  ])("asks print only once the faces of the $sheet sheet's text are in, each loaded for the text it draws", async ({ html, more }) => {
    const run = start();
    void printDocument("Label-00042", html, SHEET_CSS);
    const asked = fakeFonts(run.target().document, () => "face", 2_000);
    await vi.advanceTimersByTimeAsync(120 + 1_999);
    expect(Object.keys(asked).sort()).toEqual([...LATIN_FACES, ...Object.keys(more)].sort());
    for (const [font, text] of Object.entries(more)) expect(asked[font]).toBe(text);
    expect(run.print()).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(run.print()).toHaveBeenCalledTimes(1);
    expect(document.title).toBe("Label-00042");
  });

  it.each([
    { load: "fails", answer: "error" as const, atMs: 120 },
    { load: "answers no face", answer: "no face" as const, atMs: 120 },
    { load: "never answers", answer: "never" as const, atMs: 120 + FONT_WAIT_MS },
  ])("prints nothing when the Khmer face's load $load, and names the face", async ({ answer, atMs }) => {
    const run = start();
    const outcome = printDocument("Label-00042", sheet("ឡូតុស · Lotus", ""), SHEET_CSS).then(() => "printed", (e: unknown) => e);
    fakeFonts(run.target().document, (font) => (font.includes("Khmer") ? answer : "face"));
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(atMs - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const refused = await outcome;
    expect(refused).toBeInstanceOf(PrintFacesMissing);
    expect((refused as PrintFacesMissing).families).toEqual(["Noto Sans Khmer"]);
    expect(document.title).toBe("Quenby");
    await vi.advanceTimersByTimeAsync(PRINT_LIMIT_MS);
    expect(run.print()).not.toHaveBeenCalled();
    expect(present()).toBe(0);
  });

  it("a print request that throws finishes at once, and its answer says so", async () => {
    start(() => {
      throw new Error("no printer");
    });
    const answer = printDocument("T", "", "");
    const said = answer.then(() => "asked", (e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(120);
    expect(await said).toBe("no printer");
    expect(document.title).toBe("Quenby");
    await vi.advanceTimersByTimeAsync(1_000);
    expect(present()).toBe(0);
  });
});

describe("printDocument", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    document.title = "Quenby";
  });
  afterEach(async () => {
    // What a print left pending runs while its stubs are in place, never later against jsdom's own print.
    await vi.runOnlyPendingTimersAsync();
    vi.useRealTimers();
    vi.restoreAllMocks();
    delete (window as { __QUENBY__?: unknown }).__QUENBY__;
    for (const f of [...frames(), ...holders()]) f.remove();
    document.getElementById("quenby-print-rules")?.remove();
  });

  it("in the browser writes the whole document into a hidden one-pixel frame", () => {
    const seen = stubPrint();
    printDocument("Receipt-00042", "<p class=x>a &amp; b</p>", "p{color:red}");
    const frame = seen.frame!;
    expect(frame.getAttribute("aria-hidden")).toBe("true");
    expect(frame.getAttribute("style")).toBe(
      "position:fixed;right:0;bottom:0;width:1px;height:1px;border:0;opacity:0;pointer-events:none",
    );
    const doc = frame.contentDocument!;
    expect(doc.doctype?.name).toBe("html");
    expect(doc.querySelector('meta[charset="utf-8"]')).not.toBeNull();
    expect(doc.title).toBe("Receipt-00042");
    expect(doc.querySelector("style")!.textContent).toBe("p{color:red}");
    expect(doc.body.innerHTML).toBe('<p class="x">a &amp; b</p>');
    expect(holders()).toHaveLength(0);
  });

  it("in the desktop window prints the page with only the document on paper, its sheet kept apart from the page's", async () => {
    (window as { __QUENBY__?: unknown }).__QUENBY__ = {};
    let onPaper: Element[] = [];
    const { print } = stubPagePrint(() => {
      onPaper = Array.from(document.querySelectorAll(".quenby-print-now"));
    });
    const css = `@font-face{font-family:"Noto Sans Khmer";src:url("k.woff2")}\n@page{margin:6mm}\nbody{padding:8px}.rl{display:flex}`;
    printDocument("Receipt-00042", '<div class="receipt"><span class="rl">សូមអរគុណ</span></div>', css);
    expect(frames()).toHaveLength(0);
    const [holder] = holders();
    expect(holder.parentElement).toBe(document.body);
    // The page's own rules stop at the shadow root; the sheet's body rule meets a body of its own.
    const root = holder.shadowRoot!;
    expect(root.querySelector("style")!.textContent).toBe(css);
    expect(root.querySelector("html > body")!.innerHTML).toBe('<div class="receipt"><span class="rl">សូមអរគុណ</span></div>');
    expect(document.querySelector(".receipt")).toBeNull();
    // Faces and page margins work only in the page's own head, for the print's duration.
    const head = () => Array.from(document.head.querySelectorAll("style"), (e) => e.textContent).join("");
    expect(head()).toContain('@font-face{font-family:"Noto Sans Khmer";src:url("k.woff2")}');
    expect(head()).toContain("@page{margin:6mm}");
    expect(head()).not.toContain(".rl{display:flex}");
    expect(head()).toMatch(/@media print\{[^]*body>:not\(\.quenby-print-now\)\{display:none!important\}/);

    // A second print asked meanwhile: only the latest goes on paper.
    printDocument("Labels-2025-03-07", "<p>b</p>", "");
    await vi.advanceTimersByTimeAsync(120);
    expect(print).toHaveBeenCalledTimes(2);
    expect(onPaper).toEqual([holders()[1]]);
    window.dispatchEvent(new Event("afterprint"));
    vi.advanceTimersByTime(1_000);
    expect(holders()).toHaveLength(0);
    expect(head()).not.toContain("Noto Sans Khmer");
    expect(head()).not.toContain("@page");
  });

  it("takes exactly the flat font faces and page rules to the page's head", () => {
    expect(documentLevelRules(receiptCss())).toBe(
      (receiptCss().match(/@font-face\{[^}]*\}\n/g) ?? []).join("") + "@page{margin:6mm}\n",
    );
    expect(documentLevelRules("p{color:red}")).toBe("");
  });

  it("titles receipts by number and label sheets by today's local date, each with its style sheet", () => {
    vi.setSystemTime(new Date(2025, 2, 7, 23, 30));
    const r = stubPrint();
    const receipt = document.createElement("div");
    receipt.className = "receipt";
    receipt.textContent = "សូមអរគុណ";
    printReceipt("00042", receipt);
    const rdoc = r.frame!.contentDocument!;
    expect(rdoc.title).toBe("Receipt-00042");
    expect(rdoc.body.innerHTML).toBe('<div class="receipt">សូមអរគុណ</div>');
    const css = rdoc.querySelector("style")!.textContent!;
    expect(css).toBe(receiptCss());
    // The Khmer face travels with the receipt, after the faces a Windows till has.
    expect(css).toMatch(/@font-face\{font-family:"Noto Sans Khmer".*unicode-range:U\+1780-17FF/);
    expect(css).toContain('"Leelawadee UI","Noto Sans Khmer"');
    expect(css).toContain("@page{margin:6mm}");

    const l = stubPrint();
    const sheet = document.createElement("div");
    sheet.className = "print-sheet";
    printLabels(sheet);
    const ldoc = l.frame!.contentDocument!;
    expect(ldoc.title).toBe("Labels-2025-03-07");
    const lcss = ldoc.querySelector("style")!.textContent!;
    expect(lcss).toContain(".print-sheet{display:grid;grid-template-columns:repeat(4,1fr)");
    // Khmer unit words on labels need the carried face, named after Arial.
    expect(lcss).toMatch(/@font-face\{font-family:"Noto Sans Khmer".*unicode-range:U\+1780-17FF/);
    expect(lcss).toContain(`body{font-family:"Atkinson Hyperlegible",Arial,"Noto Sans Khmer",sans-serif;`);
  });
});
