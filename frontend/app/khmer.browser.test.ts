// The Khmer screens in the real application over the demo, at the default
// window size: every view of the menu and every dialog its buttons open is
// read for Latin-script words (outside the shop's own data, numbers and
// codes) and for Khmer text set below 13 px or tighter than 1.6 lines. In a
// narrow window, every view is read for table columns too narrow for a word.
import { writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { appPerFile, openAs } from "../test/appBrowser";
import { translate } from "../i18n";
import { catchPrints } from "../test/printCapture";

const app = appPerFile();

interface Finding {
  where: string;
  text: string;
  detail: string;
}

/** Read in the page: visible text of the screen (or of its top dialog), placeholders included. */
function readScreen(allowedWords: string[]): { latin: Finding[]; small: Finding[] } {
  const allowed = new Set(allowedWords);
  const latin: Finding[] = [];
  const small: Finding[] = [];
  const modal = [...document.querySelectorAll<HTMLElement>(".modal")].pop();
  const root = modal ?? document.body;
  const where = (el: Element) => {
    const named = el.closest("[class]");
    return named ? `${named.tagName.toLowerCase()}.${String(named.className).split(" ")[0]}` : el.tagName.toLowerCase();
  };
  const visible = (el: Element) => {
    for (let e: Element | null = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === "none" || cs.visibility === "hidden" || cs.opacity === "0") return false;
    }
    const r = el.getBoundingClientRect();
    // Text for screen readers alone sits in a 1 px box.
    return r.width > 1 && r.height > 1;
  };
  const words = (text: string, el: Element) => {
    for (const w of text.match(/[A-Za-z0-9][A-Za-z0-9'’.&-]*/g) ?? []) {
      // A word with a digit is a number or a code (batch, invoice, "500mg"), and so is "LOT-…".
      if (!/[A-Za-z]/.test(w) || /\d/.test(w) || /^[A-Z]+-/.test(w)) continue;
      const bare = w.replace(/[.'’/&-]+$/g, "");
      if (allowed.has(bare.toLowerCase())) continue;
      latin.push({ where: where(el), text: text.slice(0, 80), detail: bare });
    }
  };
  const check = (text: string, el: Element) => {
    if (text.trim() === "" || !visible(el)) return;
    // A person's initial, and the audit log's action codes as they were written.
    if (el.closest(".avatar, .audit-row .mono")) return;
    words(text, el);
    if (/[\u1780-\u17FF]/.test(text)) {
      const cs = getComputedStyle(el);
      const size = parseFloat(cs.fontSize);
      const line = cs.lineHeight === "normal" ? size * 1.2 : parseFloat(cs.lineHeight);
      // A drop-down's closed box sets its own line; the riel sign alone stacks nothing.
      const tight = el.tagName !== "SELECT" && line < size * 1.595;
      if ((size < 12.95 || tight) && /[\u1780-\u17DA\u17DC-\u17FF]/.test(text))
        small.push({ where: where(el), text: text.slice(0, 40), detail: `${size.toFixed(1)}px / ${(line / size).toFixed(2)}` });
    }
  };
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || el.closest("script, style, svg, option, select")) continue;
    check(n.textContent ?? "", el);
  }
  for (const el of root.querySelectorAll<HTMLInputElement>("input[placeholder], textarea[placeholder]"))
    if (el.value === "") check(el.placeholder, el);
  for (const el of root.querySelectorAll<HTMLSelectElement>("select"))
    if (el.selectedOptions[0]) check(el.selectedOptions[0].text, el);
  return { latin, small };
}

/** Words of the shop's own data: products, packs, suppliers, people, the pharmacy, notes people typed. */
async function shopWords(page: Page): Promise<string[]> {
  const texts = await page.evaluate(async () => {
    const db = (window as unknown as { __appDb: { all(s: string): Promise<Record<string, string | null>[]> } }).__appDb;
    const rows = await Promise.all(
      [
        "SELECT name, generic, brand, form, strength FROM products",
        "SELECT name_en FROM product_uoms WHERE name_km IS NULL OR name_km = ''",
        "SELECT name FROM suppliers",
        "SELECT name FROM users",
        "SELECT description FROM expenses",
        "SELECT reason FROM stock_movements",
        "SELECT value FROM settings WHERE key IN ('pharmacy_name_en', 'pharmacy_name_km', 'pharmacy_address', 'pharmacy_phone')",
      ].map((q) => db.all(q)),
    );
    return rows.flat().flatMap((r) => Object.values(r).filter((v): v is string => typeof v === "string"));
  });
  return [...new Set(texts.flatMap((t) => t.toLowerCase().match(/[a-z][a-z'’.&/-]*/g) ?? []).map((w) => w.replace(/[.'’/&-]+$/g, "")))];
}

/**
 * Latin words a Khmer screen keeps on purpose, each with its reason. Product
 * and people names come from the data and are not listed here.
 */
const KEPT: Record<string, string> = {
  QNB: "the wordmark, the product's name",
  Quenby: "the wordmark, the product's name",
  ABA: "a Cambodian bank's own name for its transfers",
  Wing: "a Cambodian mobile-money service's own name",
  KHR: "the riel's currency code, as on banknotes and bank slips",
  USD: "the dollar's currency code",
  EN: "the language switch names English in English",
  English: "the language switch names English in English",
  PIN: "what the pad asks for is called a PIN in Khmer too",
  FEFO: "the first-expiry-first-out rule's short name, as pharmacies write it",
  PDF: "a file kind",
  CSV: "a file kind",
  EAN: "a barcode standard's name",
  USB: "the plug's name, written so in Khmer",
  Windows: "an operating system's name",
  Brackmoor: "the publisher's name",
  "quenby.app": "the product's web address",
  ml: "a measure's symbol, written in Latin letters on Khmer labels too",
  mg: "a measure's symbol, written in Latin letters on Khmer labels too",
  g: "a measure's symbol, written in Latin letters on Khmer labels too",
};

/**
 * Latin words of table cells that the layout broke across two lines: a column
 * narrower than one word. Khmer runs are left out, since Khmer lines break
 * between syllables. Answers the findings and the number of cells read.
 */
function brokenWords(): { cells: number; broken: Finding[] } {
  const broken: Finding[] = [];
  const cells = [...document.querySelectorAll<HTMLElement>("main.content td, main.content th")].filter(
    (c) => c.getBoundingClientRect().width > 1,
  );
  for (const cell of cells) {
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      for (const m of (n.textContent ?? "").matchAll(/[A-Za-z0-9]{2,}/g)) {
        const range = document.createRange();
        range.setStart(n, m.index);
        range.setEnd(n, m.index + m[0].length);
        const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
        if (lines.size > 1) broken.push({ where: cell.closest("table")?.className ?? "table", text: (cell.textContent ?? "").slice(0, 60), detail: m[0] });
      }
    }
  }
  return { cells: cells.length, broken };
}

/** Tables that need a sideways scroll bar at the window's size. */
const wideTables = (page: Page) =>
  page.locator(".tbl-wrap").evaluateAll((ws) =>
    ws
      .filter((w) => w.scrollWidth > w.clientWidth + 1 && w.getBoundingClientRect().width > 0)
      .map((w) => ({ where: "tbl-wrap", text: (w.textContent ?? "").slice(0, 40), detail: `${w.scrollWidth - w.clientWidth}px too wide` })),
  );

async function visit(page: Page, label: string, found: Map<string, Finding[]>, allowed: string[]): Promise<void> {
  const { latin, small } = await page.evaluate(readScreen, allowed);
  const wide = await wideTables(page);
  if (wide.length) found.set(`${label}: sideways`, wide);
  const left = latin.filter((f) => !(f.detail in KEPT));
  if (left.length) found.set(`${label}: Latin`, left);
  if (small.length) found.set(`${label}: small`, small);
}

/** The menu's views by their buttons, in order. */
const menuButtons = (page: Page) => page.locator("nav.nav button");

// Buttons whose press leaves the screen, changes what others see or waits on the world.
const SKIP_BUTTON = /logout|lock|lang|pad-|ptile|m-tabs/;

const openedNames: string[] = [];

/** Closes every open dialog: Escape, else its close button. */
async function closeDialogs(page: Page): Promise<void> {
  for (let i = 0; i < 6 && (await page.locator(".modal").count()) > 0; i++) {
    await page.keyboard.press("Escape");
    await page.waitForTimeout(150);
    if (i >= 2) await page.locator(".modal").last().getByRole("button", { name: translate("km", "close") }).first().click({ timeout: 2_000 }).catch(() => undefined);
  }
}

/** The payment dialog over a one-line cart, then the receipt it leaves. */
async function payAndReceipt(page: Page, found: Map<string, Finding[]>, allowed: string[]): Promise<number> {
  await closeDialogs(page);
  await page.locator(".ptile:not(.dis)").first().click();
  if (await page.locator(".sel-panel").isVisible()) await page.locator(".sel-panel .u-radio").first().click();
  await page.waitForTimeout(300);
  await visit(page, "register with cart", found, allowed);
  await page.locator(".cart .btn-pri").last().click();
  await page.locator(".modal").first().waitFor();
  await page.waitForTimeout(200);
  await visit(page, "payment", found, allowed);
  await page.locator(".modal .quick-amts button").first().click();
  await page.locator(".modal").getByRole("button", { name: translate("km", "complete_sale") }).click();
  await page.locator(".receipt").waitFor();
  await visit(page, "receipt", found, allowed);
  for (let i = 0; i < 4 && (await page.locator(".modal").count()) > 0; i++) await page.keyboard.press("Escape");
  return 2;
}

async function openDialogs(page: Page, view: string, found: Map<string, Finding[]>, allowed: string[]): Promise<number> {
  const labels = await page
    .locator("main.content button:visible")
    .evaluateAll((bs, skip) =>
      [...new Set(bs.filter((b) => !new RegExp(skip).test(`${b.className} ${b.closest("[class]")?.className ?? ""}`) && !(b as HTMLButtonElement).disabled).map((b) => (b.getAttribute("aria-label") ?? b.textContent ?? "").trim()))].filter((t) => t !== ""),
      SKIP_BUTTON.source,
    );
  let opened = 0;
  for (const name of labels) {
    const button = page.locator("main.content button:visible", { hasText: name }).first();
    if ((await button.count()) === 0 || (await page.locator(".modal").count()) > 0) continue;
    await button.click({ timeout: 5_000 }).catch(() => undefined);
    const dialog = await page.locator(".modal").first().waitFor({ timeout: 800 }).then(
      () => true,
      () => false,
    );
    if (!dialog) {
      // A dialog that came late is closed all the same.
      await page.waitForTimeout(300);
      await closeDialogs(page);
      continue;
    }
    opened++;
    openedNames.push(`${view} › ${name}`);
    await page.waitForTimeout(150);
    await visit(page, `${view} › ${name}`, found, allowed);
    await closeDialogs(page);
  }
  return opened;
}

describe("the product editor", () => {
  // A pack row's fields, its riel line and the warning of a pack dearer than its units
  // bought singly must all fit the frame: at the default size and at a narrow one.
  it.each([
    ["en", 1280],
    ["km", 1280],
    ["en", 700],
    ["km", 700],
  ] as const)("in %s at %i px wide needs no sideways scroll bar, with a pack and its price warning", async (lang, width) => {
    const page = await openAs(app, "owner", { lang, width, height: 800, setAside: true });
    await page.locator("nav.nav button").nth(5).click();
    await page.locator("main.content tbody tr").first().getByRole("button", { name: translate(lang, "edit") }).first().click();
    await page.locator(".mf-packs").first().waitFor();
    expect(await wideTables(page)).toEqual([]);
    await page.locator(".mf-packs").getByRole("button", { name: translate(lang, "add_pack") }).click();
    const pack = page.locator(".mf-packs tr[data-pack]").last();
    await pack.getByLabel(translate(lang, "pack_name"), { exact: true }).fill("box");
    await pack.locator(".mf-factor").fill("10");
    await pack.locator(".money-in input").fill("999");
    await page.getByRole("button", { name: translate(lang, "add_stock") }).click();
    await page.locator(".mf-pv-warn").waitFor();
    await pack.scrollIntoViewIfNeeded();
    await app.shot(page, `product-editor-${lang}-${width}`);
    expect(await wideTables(page)).toEqual([]);
    await page.close();
  });
});

describe("Khmer screens", () => {
  it("hold no English and no Khmer below 13 px, on every view and the dialogs its buttons open", async () => {
    const signIn = await app.open({ lang: "km", width: 1280, height: 800 });
    const found = new Map<string, Finding[]>();
    await signIn.locator(".user-tile").first().waitFor();
    await visit(signIn, "sign-in", found, await shopWords(signIn));
    await signIn.close();

    const page = await openAs(app, "owner", { lang: "km", width: 1280, height: 800, setAside: true });
    await catchPrints(page);
    const allowed = await shopWords(page);
    const views = await menuButtons(page).count();
    let dialogs = 0;
    for (let i = 0; i < views; i++) {
      await menuButtons(page).nth(i).click();
      const title = (await page.locator(".topbar h1").textContent()) ?? String(i);
      await page.waitForTimeout(400);
      await visit(page, title, found, allowed);
      if (i === 5) {
        // The product editor is a page of its own, not a dialog; its dialogs are walked next.
        await page.locator("main.content tbody tr").first().getByRole("button", { name: translate("km", "edit") }).first().click();
        await page.waitForTimeout(400);
        await visit(page, `${title} › ${translate("km", "edit")}`, found, allowed);
      }
      dialogs += await openDialogs(page, title, found, allowed);
      if (i === 1) dialogs += await payAndReceipt(page, found, allowed);
    }
    if (process.env.KHMER_DUMP) writeFileSync(process.env.KHMER_DUMP, JSON.stringify({ dialogs, openedNames, found: Object.fromEntries(found) }, null, 1));
    expect(Object.fromEntries(found)).toEqual({});
    expect(views).toBeGreaterThanOrEqual(11);
    expect(dialogs).toBeGreaterThan(10);
    await page.close();
  }, 300_000);
});

describe("narrow windows", () => {
  it.each([
    ["en", 700],
    ["km", 700],
  ] as const)("in %s at %i px break no word of a table across two lines, on every view", async (lang, width) => {
    const page = await openAs(app, "owner", { lang, width, height: 800, setAside: true });
    const found = new Map<string, Finding[]>();
    const views = await menuButtons(page).count();
    for (let i = 0; i < views; i++) {
      await menuButtons(page).nth(i).click();
      const title = (await page.locator(".topbar h1").textContent()) ?? String(i);
      // Read once the view's rows have landed: the same number of cells twice running.
      let last = -1;
      let read = await page.evaluate(brokenWords);
      while (read.cells !== last) {
        last = read.cells;
        await page.waitForTimeout(300);
        read = await page.evaluate(brokenWords);
      }
      if (read.broken.length) found.set(title, read.broken);
      if (title === translate(lang, "suppliers")) {
        // Its names take their words' width and the Edit buttons still fit the frame.
        const wide = await wideTables(page);
        if (wide.length) found.set(`${title}: sideways`, wide);
        await app.shot(page, `suppliers-${lang}-${width}`);
      }
    }
    expect(Object.fromEntries(found)).toEqual({});
    expect(views).toBeGreaterThanOrEqual(11);
    await page.close();
  }, 120_000);
});
