// Printing in browser tests: the print frame's print() is caught and its
// written document kept, then shown in a page of the same origin and made
// into a PDF, PNG pages and a font list by poppler.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { expect } from "vitest";
import type { Page } from "playwright-core";
import { SCREENSHOTS } from "./screens/harness";

export interface Printed {
  title: string;
  html: string;
}

/**
 * From now on every print frame the page adds is caught; its print ends at once.
 * A page with the desktop bridge prints from itself: its print-only document is caught too.
 */
export async function catchPrints(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __printed: { title: string; html: string }[] };
    w.__printed = [];
    window.print = () => {
      const root = document.querySelector(".quenby-print-now")?.shadowRoot;
      if (!root) return;
      const css = root.querySelector("style")?.textContent ?? "";
      const body = root.querySelector("body")?.outerHTML ?? "<body></body>";
      w.__printed.push({
        title: document.title,
        html: `<!doctype html><html><head><meta charset="utf-8"><title>${document.title}</title><style>${css}</style></head>${body}</html>`,
      });
      window.dispatchEvent(new Event("afterprint"));
    };
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of Array.from(r.addedNodes)) {
          if (!(n instanceof HTMLIFrameElement) || !n.contentWindow) continue;
          const win = n.contentWindow;
          win.print = () => {
            const doc = n.contentDocument!;
            w.__printed.push({ title: doc.title, html: "<!doctype html>" + doc.documentElement.outerHTML });
            win.dispatchEvent(new Event("afterprint"));
          };
        }
    }).observe(document.body, { childList: true });
  });
}

/** The index-th caught document, once it is there. */
export async function printed(page: Page, index: number): Promise<Printed> {
  await expect.poll(() => page.evaluate(() => (window as unknown as { __printed: unknown[] }).__printed.length)).toBeGreaterThan(index);
  return page.evaluate((i) => (window as unknown as { __printed: Printed[] }).__printed[i], index);
}

export interface PrintedFiles {
  pdf: string;
  /** The PNG of each page, build/screenshots/<name>-1.png and on. */
  pages: string[];
  /** pdffonts' listing. */
  fonts: string;
}

/** Shows the document at the origin, prints it to build/print/<name>.pdf and its pages to PNG at `dpi`. */
export async function printToFiles(page: Page, origin: string, doc: Printed, name: string, dpi = 110): Promise<PrintedFiles> {
  const sheet = await page.context().newPage();
  const at = origin + "/print-test-sheet.html";
  await sheet.route(at, (r) => r.fulfill({ body: doc.html, contentType: "text/html; charset=utf-8" }));
  await sheet.goto(at);
  await sheet.evaluate(() => document.fonts.ready.then(() => undefined));
  const dir = path.join(SCREENSHOTS, "..", "print");
  mkdirSync(dir, { recursive: true });
  const pdf = path.join(dir, `${name}.pdf`);
  writeFileSync(pdf, await sheet.pdf({ preferCSSPageSize: true }));
  await sheet.close();
  const prefix = path.join(SCREENSHOTS, name);
  execFileSync("pdftoppm", ["-png", "-r", String(dpi), pdf, prefix]);
  const count = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [pdf]).toString())?.[1] ?? "1");
  const pages = Array.from({ length: count }, (_, i) => `${prefix}-${i + 1}.png`);
  return { pdf, pages, fonts: execFileSync("pdffonts", [pdf]).toString() };
}

/**
 * Every symbol zbarimg reads on the sheet, one vertical strip of the page at a
 * time: zbar reports a code once per picture however often it stands there,
 * so a sheet of `columns` columns is cut into as many strips to count labels.
 */
export function decodeByColumn(pdf: string, columns: number, dpi = 300): string[] {
  const info = execFileSync("pdfinfo", [pdf]).toString();
  const pages = Number(/Pages:\s+(\d+)/.exec(info)?.[1] ?? "1");
  const [w, h] = (/Page size:\s+([\d.]+) x ([\d.]+)/.exec(info) ?? ["", "612", "792"]).slice(1).map((v) => Math.ceil((Number(v) / 72) * dpi));
  const strip = Math.ceil(w / columns);
  const dir = mkdtempSync(path.join(tmpdir(), "quenby-strips-"));
  const found: string[] = [];
  try {
    for (let pageNo = 1; pageNo <= pages; pageNo++)
      for (let c = 0; c < columns; c++) {
        const out = path.join(dir, `p${pageNo}c${c}`);
        const crop = ["-x", String(c * strip), "-y", "0", "-W", String(strip), "-H", String(h)];
        execFileSync("pdftoppm", ["-png", "-r", String(dpi), "-f", String(pageNo), "-l", String(pageNo), "-singlefile", ...crop, pdf, out]);
        found.push(...zbar(out + ".png"));
      }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return found;
}

function zbar(png: string): string[] {
  let out = "";
  try {
    out = execFileSync("zbarimg", ["--quiet", png], { stdio: ["ignore", "pipe", "ignore"] }).toString();
  } catch (e) {
    // zbarimg exits 4 when it finds nothing.
    out = String((e as { stdout?: Buffer }).stdout ?? "");
  }
  return out.split("\n").filter((l) => l.trim() !== "");
}
