// Table frames in the demo application: a long table's heads stay at the top
// of the view as the page scrolls, at every width, also where the table
// scrolls sideways in its frame; the Reports tab's growing lists stand in
// frames of their own height, as tall as their rows on the demo's data; on a
// shop of 3,000 products every column of the lists that grow with it shows whole.
import { readFileSync } from "node:fs";
import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { appPerFile, openAs, pageDb } from "../../test/appBrowser";
import { seedBigShop, widestFarDown } from "../../test/bigShop";

const app = appPerFile();

/** The walk the window's drivers take through a view's tables, answering the cells and tables cut. */
const WALK = readFileSync(new URL("../../test/desktop/columns_whole.js", import.meta.url), "utf8");

async function openView(page: Page, view: string) {
  await page.locator(`nav.nav button[aria-label='${view}']`).click();
}

/** Where the table's first head is, once the page is scrolled well past the table's top. */
async function headAfterScroll(page: Page, table: string) {
  return page.evaluate(async (sel) => {
    const t = document.querySelector(sel)!;
    scrollTo(0, t.getBoundingClientRect().top + scrollY + 300);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    // The first head with a name in the columns shown at this width.
    const th = [...t.querySelectorAll("thead th")].find((h) => h.textContent!.trim() !== "" && h.getBoundingClientRect().width > 0)!;
    const r = th.getBoundingClientRect();
    const wrap = t.closest(".tbl-wrap") as HTMLElement;
    return {
      tableTop: t.getBoundingClientRect().top,
      headTop: r.top,
      // Nothing covers the head: it is what a click at its middle reaches.
      onTop: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === th,
      sideways: wrap.hasAttribute("data-sideways") && wrap.scrollWidth > wrap.clientWidth,
    };
  }, table);
}

it.each([
  // [view, table, lang, width, whether the table is wider than its frame there]
  ["Products", ".prod-tbl", "en", 1280, false],
  ["Inventory", ".inv-tbl", "km", 900, false],
  ["Products", ".prod-tbl", "en", 700, true],
  ["Inventory", ".inv-tbl", "en", 600, false],
] as const)("%s's heads stay at the top of the view (%s, %s, %i px)", async (view, table, lang, width, wide) => {
  const page = await openAs(app, "owner", { setAside: true, width: 1280, height: 800 });
  await openView(page, view);
  if (lang === "km") await page.locator(".lang-sw button", { hasText: "ខ្មែរ" }).click();
  await page.locator(`${table} tbody tr[data-index]`).first().waitFor();
  await page.setViewportSize({ width, height: 800 });
  await expect.poll(() => page.evaluate(() => innerWidth)).toBe(width);
  const head = await headAfterScroll(page, table);
  expect(head.tableTop).toBeLessThan(-250);
  expect(Math.abs(head.headTop)).toBeLessThanOrEqual(1);
  expect(head.onTop).toBe(true);
  expect(head.sideways).toBe(wide);
  if (wide) {
    // Sideways, the heads go with their columns.
    const moved = await page.evaluate(async (sel) => {
      const wrap = document.querySelector(sel)!.closest(".tbl-wrap")!;
      const th = [...wrap.querySelectorAll("thead th")].find((h) => h.textContent!.trim() !== "" && h.getBoundingClientRect().width > 0)!;
      const before = th.getBoundingClientRect().left;
      wrap.scrollLeft = 30;
      await new Promise((r) => requestAnimationFrame(r));
      return [before - th.getBoundingClientRect().left, th.getBoundingClientRect().top];
    }, table);
    expect(moved[0]).toBeCloseTo(30, 0);
    expect(Math.abs(moved[1])).toBeLessThanOrEqual(1);
  }
  await app.shot(page, `table-head-stuck-${view.toLowerCase()}-${lang}-${width}`);
  await page.close();
});

it.each([
  ["en", 1280],
  ["km", 1280],
  ["en", 700],
  ["km", 700],
] as const)("the Reports tab's slow movers and expiry risk stand in frames as tall as their rows, counted whole (%s, %i px)", async (lang, width) => {
  const page = await openAs(app, "owner", { setAside: true, lang, width, height: 860 });
  await page.locator(".dash-tabs button").nth(1).click();
  const frames = page.locator(".rep-frame");
  await expect.poll(() => frames.count()).toBe(2);
  const shown = await frames.evaluateAll((list) =>
    list.map((f) => ({
      inner: f.scrollHeight - f.clientHeight,
      rows: f.querySelectorAll("tbody tr[data-index]").length,
      count: f.closest(".card")!.querySelector(".cnt")!.textContent,
    })),
  );
  for (const f of shown) {
    expect(f.inner).toBeLessThanOrEqual(1);
    expect(f.rows).toBeGreaterThan(0);
    expect(f.count).toBe(String(f.rows));
  }
  await frames.first().scrollIntoViewIfNeeded();
  await app.shot(page, `reports-demo-${lang}-${width}`);
  await page.close();
});

// The window's driver walks them at its narrowest too (list_columns_desktop.py).
it.each(["en", "km"] as const)("on 3,000 products whose widest cells lie far down, every list that grows with the shop shows every column whole (%s, 1280 px)", async (lang) => {
  const page = await openAs(app, "owner", { setAside: true, width: 1280, height: 800 });
  const db = pageDb(page);
  await seedBigShop(db, 3000);
  await widestFarDown(db);
  const menu = await page.locator("nav.nav button").evaluateAll((bs) => bs.map((b) => b.getAttribute("aria-label")));
  if (lang === "km") await page.locator(".lang-sw button", { hasText: "ខ្មែរ" }).click();
  const found: Record<string, { rows: number; cut: string[]; wide: string[] }> = {};
  for (const view of ["Inventory", "Products", "Barcodes", "Alerts", "Purchasing", "Suppliers"]) {
    // Opened afresh: another view first.
    await page.locator("nav.nav button").nth(menu.indexOf("Register")).click();
    await page.locator("nav.nav button").nth(menu.indexOf(view)).click();
    await page.waitForFunction(() => {
      const tables = [...document.querySelectorAll("main .tbl-wrap > table")];
      return tables.length > 0 && tables.every((t) => (t as HTMLTableElement).tBodies[0]?.rows.length > 0) && document.fonts.status === "loaded";
    });
    found[view] = await page.evaluate(WALK);
    await app.shot(page, `${view.toLowerCase()}-columns-${lang}-1280-chromium`);
  }
  const views = Object.entries(found);
  expect(views.filter(([, seen]) => seen.rows === 0).map(([view]) => view)).toEqual([]);
  expect(Object.fromEntries(views.filter(([, seen]) => seen.cut.length > 0).map(([view, seen]) => [view, seen.cut]))).toEqual({});
  expect(Object.fromEntries(views.filter(([, seen]) => seen.wide.length > 0).map(([view, seen]) => [view, seen.wide]))).toEqual({});
  await page.close();
}, 300_000);
