// Table frames in the demo application: a long table's heads stay at the top
// of the view as the page scrolls, at every width, also where the table
// scrolls sideways in its frame; the Reports tab's growing lists stand in
// frames of their own height, as tall as their rows on the demo's data.
import { expect, it } from "vitest";
import type { Page } from "playwright-core";
import { appPerFile, openAs } from "../../test/appBrowser";

const app = appPerFile();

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
