// Printing a piece of the page without leaving it: the document is written
// into a hidden one-pixel frame, the frame is asked to print, and the frame
// goes away once printing is over. Screens load this module on first use.
// The desktop window prints only its main page (WebKitGTK cannot print a
// frame without its own dialog), so there the document goes into a print-only
// part of the page instead.
import { localDate } from "../data/time";
import { isDesktopShell } from "./appContext";
import { escapeHtml } from "./markup";
import { facesNeeded, loadFaces } from "./printFaces";
import plexMono400 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-400-normal.woff2?url";
import plexMono600 from "@fontsource/ibm-plex-mono/files/ibm-plex-mono-latin-600-normal.woff2?url";
import interVar from "@fontsource-variable/inter/files/inter-latin-wght-normal.woff2?url";
import notoKhmer400 from "@fontsource/noto-sans-khmer/files/noto-sans-khmer-khmer-400-normal.woff2?url";
import notoKhmer700 from "@fontsource/noto-sans-khmer/files/noto-sans-khmer-khmer-700-normal.woff2?url";
import notoMath from "@fontsource/noto-sans-math/files/noto-sans-math-latin-400-normal.woff2?url";

export const PRINT_ASK_MS = 120;
export const PRINT_LIMIT_MS = 120_000;
export const FRAME_LINGER_MS = 1_000;
/** How long a print waits for its faces; past it nothing prints and the person is told. */
export const FONT_WAIT_MS = 10_000;

const FRAME_STYLE = "position:fixed;right:0;bottom:0;width:1px;height:1px;border:0;opacity:0;pointer-events:none";

// The frame's document sees no system Khmer face on Linux: the faces a sheet
// names are carried in with it, at the built font addresses. The Khmer face
// covers only the Khmer range, so Latin text keeps the face named before it.
// Printed Khmer uses the fixed-weight files: a PDF embeds those as named
// fonts, where the page's variable face would become unnamed outlines.
const absolute = (url: string) => new URL(url, document.baseURI).href;
const face = (family: string, url: string, weight: string, range = "") =>
  `@font-face{font-family:"${family}";font-style:normal;font-weight:${weight};src:url("${absolute(url)}") format("woff2");${range}}\n`;

const KHMER_RANGE = "unicode-range:U+1780-17FF,U+19E0-19FF,U+200B-200D,U+25CC;";
// Only "≈": no other carried face has it, and paper must not fall back to a system face.
const APPROX_RANGE = "unicode-range:U+2248;";

export const FONT_FACES = {
  plexMono: () => face("IBM Plex Mono", plexMono400, "400") + face("IBM Plex Mono", plexMono600, "600 700"),
  inter: () => face("Inter", interVar, "400 700"),
  notoKhmer: () => face("Noto Sans Khmer", notoKhmer400, "400", KHMER_RANGE) + face("Noto Sans Khmer", notoKhmer700, "700", KHMER_RANGE),
  approx: () => face("Noto Sans Math", notoMath, "400 700", APPROX_RANGE),
};

const RECEIPT_RULES = `*{box-sizing:border-box;margin:0;padding:0}
body{font-family:"IBM Plex Mono","Noto Sans Math","Courier New",monospace,"Khmer OS","Leelawadee UI","Noto Sans Khmer";font-size:12px;color:#1c1f24;background:#fff;padding:8px}
.receipt{max-width:300px;margin:0 auto;overflow-wrap:anywhere}
.rc{text-align:center}
.clamp2{display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:2;overflow:hidden}
.rname{font-weight:700;font-size:15px}
hr{border:0;border-top:1px dashed #999;margin:9px 0}
.rl{display:flex;justify-content:space-between;gap:10px}
.rl>span:first-child{flex:1}
.rtot{font-weight:700;font-size:13.5px}
@page{margin:6mm}
`;

const LABEL_SHEET_RULES = `*{box-sizing:border-box;margin:0;padding:0}
body{font-family:"Atkinson Hyperlegible",Arial,"Noto Sans Khmer",sans-serif;background:#fff;padding:0}
.print-sheet{display:grid;grid-template-columns:repeat(4,1fr);gap:4mm;width:100%}
.bc-label{border:1px dashed #ccc;border-radius:6px;padding:6px 8px 4px;text-align:center;break-inside:avoid;page-break-inside:avoid;background:#fff}
.bc-label .bc-name{font-size:9.5px;font-weight:600;line-height:1.2;max-height:2.4em;overflow:hidden;color:#000}
.bc-label .bc-sub{font-size:8.5px;color:#444}
.bc-label svg{width:100%;max-width:170px;height:auto;margin-top:2px}
@page{margin:8mm}
`;

/** The receipt's style sheet, its fonts first. */
export const receiptCss = () => FONT_FACES.plexMono() + FONT_FACES.approx() + FONT_FACES.notoKhmer() + RECEIPT_RULES;
/** The barcode label sheet's style sheet. */
export const labelSheetCss = () => FONT_FACES.notoKhmer() + LABEL_SHEET_RULES;

/** The whole document written into the frame: the title is escaped here, the html goes in as given (callers escape their text). */
export function printedDocument(title: string, html: string, css: string): string {
  // A style element ends at the first "</style"; CSS reads "<\/style" the same.
  const sheet = css.replace(/<\/(style)/giu, "<\\/$1");
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>${sheet}</style></head><body>${html}</body></html>`;
}

/**
 * Prints through the system's print dialog. Returns at once; the answer
 * settles when printing is asked, or rejects with PrintFacesMissing when a
 * face the sheet's text needs did not load, or with the error of a request
 * to print that failed; either way nothing is printed.
 */
export function printDocument(title: string, html: string, css: string): Promise<void> {
  if (isDesktopShell()) return printInPage(title, html, css);
  const frame = document.createElement("iframe");
  frame.setAttribute("aria-hidden", "true");
  frame.setAttribute("style", FRAME_STYLE);
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  const win = frame.contentWindow;
  if (!doc || !win) {
    frame.remove();
    return Promise.resolve();
  }
  doc.open();
  doc.write(printedDocument(title, html, css));
  doc.close();
  return askToPrint(win, title, () => sheetFaces(doc.fonts, doc.body, css, win), () => frame.remove());
}

// The faces the sheet's text needs, loaded through the font set of the
// document it is laid out in.
const sheetFaces = (fonts: FontFaceSet | undefined, root: Node, css: string, view: Window) =>
  loadFaces(fonts, facesNeeded(root, css, view), FONT_WAIT_MS);

// The title swap, the print asked a moment later once the sheet's faces are
// in, and the finishing step that runs once: at afterprint, when asking
// fails, when a face does not come, or at the latest after the limit.
// Answers once printing was asked; rejects when a face did not load or the
// request failed, and then nothing is printed.
function askToPrint(
  win: Window,
  title: string,
  faces: () => Promise<void>,
  remove: () => void,
  beforeAsking = () => undefined,
): Promise<void> {
  const pageTitle = document.title;
  document.title = title;
  let finished = false;
  const finish = () => {
    if (finished) return;
    finished = true;
    win.removeEventListener("afterprint", finish);
    document.title = pageTitle;
    setTimeout(remove, FRAME_LINGER_MS);
  };
  win.addEventListener("afterprint", finish);
  const ask = () => {
    try {
      beforeAsking();
      win.focus();
      win.print();
    } catch (e) {
      finish();
      throw e;
    }
    setTimeout(finish, PRINT_LIMIT_MS);
  };
  return new Promise<void>((asked, refused) => {
    setTimeout(() => {
      Promise.resolve()
        .then(faces)
        .then(ask, (e: unknown) => {
          finish();
          throw e;
        })
        .then(asked, refused);
    }, PRINT_ASK_MS);
  });
}

/** The element that holds a document printed from the page itself. */
export const IN_PAGE_CLASS = "quenby-print";
const PRINTING_CLASS = "quenby-print-now";
const IN_PAGE_RULES_ID = "quenby-print-rules";

// On screen the holder is a one-pixel corner like the frame, its text laid
// out in the sheet's faces. In print it is the only thing on paper.
// `all: initial` cuts it off from everything the page's body passes down,
// and its shadow root keeps the page's own rules out of the document.
const IN_PAGE_RULES = `.${IN_PAGE_CLASS}{all:initial!important;display:block!important;position:fixed!important;right:0!important;bottom:0!important;width:1px!important;height:1px!important;overflow:hidden!important;opacity:0!important;pointer-events:none!important}
@media print{
html,body{background:none!important;margin:0!important;padding:0!important;height:auto!important;overflow:visible!important}
body>:not(.${PRINTING_CLASS}){display:none!important}
.${IN_PAGE_CLASS}.${PRINTING_CLASS}{position:static!important;width:auto!important;height:auto!important;overflow:visible!important;opacity:1!important}
}
`;

// Font faces and page rules work only at the level of the page's document;
// the printed sheets write both as flat blocks.
const DOCUMENT_LEVEL = /@(?:font-face|page)\s*\{[^{}]*\}\s*/g;

/** The font faces and page rules of a sheet, which the page's document must hold itself. */
export const documentLevelRules = (css: string): string => (css.match(DOCUMENT_LEVEL) ?? []).join("");

// The document is rebuilt inside a shadow root as html > body, so the
// sheet's own `html`, `body` and `*` rules reach it as they would in a frame.
// The root keeps the whole sheet; its faces and page rules are also copied
// into the page's head for as long as the print lasts.
function printInPage(title: string, html: string, css: string): Promise<void> {
  if (!document.getElementById(IN_PAGE_RULES_ID)) {
    const rules = document.createElement("style");
    rules.id = IN_PAGE_RULES_ID;
    rules.textContent = IN_PAGE_RULES;
    document.head.appendChild(rules);
  }
  const faces = document.createElement("style");
  faces.textContent = documentLevelRules(css);
  document.head.appendChild(faces);

  const holder = document.createElement("div");
  holder.className = IN_PAGE_CLASS;
  holder.setAttribute("aria-hidden", "true");
  const root = holder.attachShadow({ mode: "open" });
  const style = document.createElement("style");
  style.textContent = css;
  const docHtml = document.createElement("html");
  const docBody = document.createElement("body");
  docBody.innerHTML = html;
  docHtml.appendChild(docBody);
  root.append(style, docHtml);
  document.body.appendChild(holder);

  const remove = () => {
    holder.remove();
    faces.remove();
  };
  return askToPrint(window, title, () => sheetFaces(document.fonts, docBody, css, window), remove, () => {
    // Only the latest call's document goes on paper.
    for (const other of document.querySelectorAll(`.${PRINTING_CLASS}`)) other.classList.remove(PRINTING_CLASS);
    holder.classList.add(PRINTING_CLASS);
  });
}

/** A receipt titled "Receipt-" and its number. */
export function printReceipt(number: string, element: Element): Promise<void> {
  return printDocument(`Receipt-${number}`, element.outerHTML, receiptCss());
}

/** A sheet of barcode labels titled with today's local date. */
export function printLabels(element: Element): Promise<void> {
  return printDocument(`Labels-${localDate()}`, element.outerHTML, labelSheetCss());
}
