// A walk through the real application over the demo: every view of the menu,
// the product editor, every dialog a view's buttons open, the payment over a
// one-line cart and the receipt it leaves. At each stop the caller reads what
// it checks; the readers of table words and money figures live here too.
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { catchPrints } from "./printCapture";

export interface Finding {
  where: string;
  text: string;
  detail: string;
}

/** What a walk went through: the menu's views and the dialogs opened, by name. */
export interface Walked {
  views: number;
  dialogs: number;
  opened: string[];
}

/**
 * Called at every stop with its name; `view` is true on a menu view as it
 * first shows (its rows landed), false on the editor, a dialog or a receipt.
 */
export type Stop = (label: string, view: boolean) => Promise<void>;

/** The menu's views by their buttons, in order. */
const menuButtons = (page: Page) => page.locator("nav.nav button");

// Buttons whose press leaves the screen, changes what others see or waits on the world.
const SKIP_BUTTON = /logout|lock|lang|pad-|ptile|m-tabs/;

const cellCount = (page: Page) => page.locator("main.content td, main.content th").count();

/** Waits until the view's rows have landed: the same number of table cells twice running. */
export async function rowsLanded(page: Page): Promise<void> {
  let last = -1;
  let now = await cellCount(page);
  while (now !== last) {
    last = now;
    await page.waitForTimeout(300);
    now = await cellCount(page);
  }
}

/** Closes every open dialog: Escape, else its close button. */
async function closeDialogs(page: Page, lang: "en" | "km"): Promise<void> {
  for (let i = 0; i < 6 && (await page.locator(".modal").count()) > 0; i++) {
    await page.keyboard.press("Escape");
    await page.waitForTimeout(150);
    if (i >= 2) await page.locator(".modal").last().getByRole("button", { name: translate(lang, "close") }).first().click({ timeout: 2_000 }).catch(() => undefined);
  }
}

/** The payment dialog over a one-line cart, then the receipt it leaves. */
async function payAndReceipt(page: Page, lang: "en" | "km", stop: Stop): Promise<number> {
  await closeDialogs(page, lang);
  await page.locator(".ptile:not(.dis)").first().click();
  if (await page.locator(".sel-panel").isVisible()) await page.locator(".sel-panel .u-radio").first().click();
  // A narrow window keeps the cart folded at the bottom: opened, it shows its lines and the charge button.
  if ((await page.locator(".cart .cart-head-total").isVisible()) && (await page.locator(".cart.open").count()) === 0)
    await page.locator(".cart .cart-head h2").click();
  await page.waitForTimeout(300);
  await stop("register with cart", false);
  await page.locator(".cart .paybar .btn-pri").click();
  await page.locator(".modal").first().waitFor();
  await page.waitForTimeout(200);
  await stop("payment", false);
  await page.locator(".modal .quick-amts button").first().click();
  await page.locator(".modal").getByRole("button", { name: translate(lang, "complete_sale") }).click();
  await page.locator(".receipt").waitFor();
  await stop("receipt", false);
  for (let i = 0; i < 4 && (await page.locator(".modal").count()) > 0; i++) await page.keyboard.press("Escape");
  return 2;
}

/** Presses each of the view's buttons in turn; a dialog it opens is a stop, then closed. */
async function openDialogs(page: Page, lang: "en" | "km", view: string, stop: Stop, opened: string[]): Promise<void> {
  const labels = await page
    .locator("main.content button:visible")
    .evaluateAll((bs, skip) =>
      [...new Set(bs.filter((b) => !new RegExp(skip).test(`${b.className} ${b.closest("[class]")?.className ?? ""}`) && !(b as HTMLButtonElement).disabled).map((b) => (b.getAttribute("aria-label") ?? b.textContent ?? "").trim()))].filter((t) => t !== ""),
      SKIP_BUTTON.source,
    );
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
      await closeDialogs(page, lang);
      continue;
    }
    opened.push(`${view} › ${name}`);
    await page.waitForTimeout(150);
    await stop(`${view} › ${name}`, false);
    await closeDialogs(page, lang);
  }
}

/** Walks every view and the dialogs its buttons open, on a page signed in as the owner. */
export async function walkScreens(page: Page, lang: "en" | "km", stop: Stop): Promise<Walked> {
  await catchPrints(page);
  const opened: string[] = [];
  let receipts = 0;
  const views = await menuButtons(page).count();
  for (let i = 0; i < views; i++) {
    await menuButtons(page).nth(i).click();
    const title = (await page.locator(".topbar h1").textContent()) ?? String(i);
    await rowsLanded(page);
    await stop(title, true);
    if (i === 5) {
      // The product editor is a page of its own, not a dialog; its dialogs are walked next.
      await page.locator("main.content tbody tr:not(.win-spacer)").first().getByRole("button", { name: translate(lang, "edit") }).first().click();
      await page.waitForTimeout(400);
      await stop(`${title} › ${translate(lang, "edit")}`, false);
    }
    await openDialogs(page, lang, title, stop, opened);
    if (i === 1) receipts += await payAndReceipt(page, lang, stop);
  }
  return { views, dialogs: opened.length + receipts, opened };
}

/**
 * Latin words of table cells that the layout broke across two lines: a column
 * narrower than one word. Khmer runs are left out, since Khmer lines break
 * between syllables.
 */
export function brokenWords(): Finding[] {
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
  return broken;
}

/** How many money figures a stop draws, and those drawn across lines. */
export interface FigureReading {
  measured: number;
  broken: Finding[];
}

/**
 * Money figures of the screen (or of its top dialog): "$1,234.56", "−$3.00",
 * "19.600៛", "19,600៛", in Khmer digits too. Counts those the stop itself
 * shows (not a hidden one, nor the menu's or a banner's) and finds any whose
 * characters lie on more than one line.
 * Boxes of text run side by side on one line however their fonts sit; a box
 * that starts below the bottom of the line before starts a new line.
 */
export function measureFigures(): FigureReading {
  const broken: Finding[] = [];
  let measured = 0;
  const modal = [...document.querySelectorAll<HTMLElement>(".modal")].pop();
  const root = modal ?? document.body;
  // What the stop itself shows: the dialog, else the view (not the menu or a banner).
  const own = modal ?? document.querySelector("main.content") ?? root;
  const figure = /[−+-]?\u2060?(?:\$[0-9០-៩](?:[0-9០-៩.,]*[0-9០-៩])?|[0-9០-៩](?:[0-9០-៩.,]*[0-9០-៩])?\u00a0?៛)/g;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || el.closest("script, style")) continue;
    for (const m of (n.textContent ?? "").matchAll(figure)) {
      const range = document.createRange();
      range.setStart(n, m.index);
      range.setEnd(n, m.index + m[0].length);
      const boxes = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0).sort((a, b) => a.top - b.top);
      if (boxes.length > 0 && own.contains(el) && getComputedStyle(el).visibility === "visible") measured++;
      let lines = 0;
      let bottom = -Infinity;
      for (const box of boxes) {
        if (box.top >= bottom - 1) {
          lines++;
          bottom = box.bottom;
        } else bottom = Math.max(bottom, box.bottom);
      }
      if (lines > 1) {
        const named = el.closest("[class]");
        const where = named ? `${named.tagName.toLowerCase()}.${String(named.className).split(" ")[0]}` : el.tagName.toLowerCase();
        broken.push({ where, text: (n.textContent ?? "").slice(0, 60), detail: `${m[0]} on ${lines} lines` });
      }
    }
  }
  return { measured, broken };
}

/** Tables that need a sideways scroll bar at the window's size. */
export const wideTables = (page: Page): Promise<Finding[]> =>
  page.locator(".tbl-wrap").evaluateAll((ws) =>
    ws
      .filter((w) => w.scrollWidth > w.clientWidth + 1 && w.getBoundingClientRect().width > 0)
      .map((w) => ({ where: "tbl-wrap", text: (w.textContent ?? "").slice(0, 40), detail: `${w.scrollWidth - w.clientWidth}px too wide` })),
  );

/**
 * Reads the stop for money figures across lines; a finding is kept under the
 * stop, its language and width. Answers how many figures it measured.
 */
export async function readFigures(page: Page, label: string, lang: "en" | "km", found: Map<string, Finding[]>): Promise<number> {
  const { measured, broken } = await page.evaluate(measureFigures);
  if (broken.length) found.set(`${label} (${lang}, ${page.viewportSize()?.width ?? "?"} px): money figure across lines`, broken);
  return measured;
}
