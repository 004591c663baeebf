// The help in the whole demo application, signed in as the cashier at the PIN pad.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { HELP_CHAPTERS } from "./helpChapters";
import { appPerFile, openAs } from "../test/appBrowser";

const app = appPerFile();

async function openHelp(lang: "en" | "km" = "en", width = 1280): Promise<Page> {
  const page = await openAs(app, "cashier", { lang, width, height: 800, setAside: true });
  // The side menu, or on a phone-sized screen the tab bar.
  const entry = width > 640 ? page.locator("nav.nav button[aria-label='Help'], nav.nav button[aria-label='ជំនួយ']") : page.locator(".m-tabs button", { hasText: lang === "km" ? "ជំនួយ" : "Help" });
  await entry.click();
  await page.locator(".help-chips").waitFor();
  return page;
}

const chipTexts = (page: Page) => page.locator(".help-chips button").allTextContents();
const currentChips = (page: Page) => page.locator(".help-chips button.on").allTextContents();

/**
 * Does what scrolls the page, then waits for the scroll's end. A smooth scroll
 * runs in real time, so on a busy machine it is still moving long after any
 * fixed pause; the page says when it has come to rest.
 */
async function scrolls(page: Page, act: () => Promise<unknown>): Promise<void> {
  await page.evaluate(async () => {
    // An earlier scroll's end, still queued, must not answer for this one.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const w = window as unknown as { __scrollEnded?: boolean };
    w.__scrollEnded = false;
    document.addEventListener("scrollend", () => (w.__scrollEnded = true), { once: true });
  });
  await act();
  await page.waitForFunction(() => (window as unknown as { __scrollEnded?: boolean }).__scrollEnded === true);
}

describe("help", () => {
  it("shows a cashier thirteen chips with How Quenby works current; a press jumps to the chapter below the sticky bar", async () => {
    const page = await openHelp();
    expect(await chipTexts(page)).toEqual(HELP_CHAPTERS.map((c) => c.title.en));
    expect(await page.locator(".help-chips button").first().getAttribute("class")).toBe("chip on");
    expect(await currentChips(page)).toEqual(["How Quenby works"]);
    await app.shot(page, "help-en-1280");

    await scrolls(page, () => page.getByRole("button", { name: "Backups and keeping data safe" }).click());
    expect(await currentChips(page)).toEqual(["Backups and keeping data safe"]);
    const bar = (await page.locator(".help-chips").boundingBox())!;
    const head = (await page.locator("#help-backups h3").boundingBox())!;
    expect(bar.y).toBeGreaterThanOrEqual(-1);
    expect(head.y).toBeGreaterThanOrEqual(bar.y + bar.height);
    expect(head.y + head.height).toBeLessThanOrEqual(800);
    // Scrolling on by hand leaves the pressed chip current.
    await scrolls(page, () => page.mouse.wheel(0, -1500));
    expect(await currentChips(page)).toEqual(["Backups and keeping data safe"]);
    await page.close();
  });

  it("lays out the register chapter with its picture and accounts without one; every picture loads once scrolled to", async () => {
    const page = await openHelp();
    expect(await page.locator("#help-accounts img").count()).toBe(0);
    expect(await page.locator("#help-accounts ol > li").count()).toBe(8);
    const sell = page.locator("#help-sell");
    expect(await sell.locator(".help-text > p:not(.help-after)").count()).toBe(3);
    expect(await sell.locator(".help-text ol > li").count()).toBe(5);
    expect(await sell.locator(".help-text > p.help-after").count()).toBe(5);
    expect(await sell.evaluate((s) => [s.lastElementChild!.tagName, s.lastElementChild!.getAttribute("alt")])).toEqual([
      "IMG",
      "The register",
    ]);

    const imgs = page.locator(".help-chapter img");
    expect(await imgs.count()).toBe(12);
    for (let i = 0; i < 12; i++) {
      await imgs.nth(i).scrollIntoViewIfNeeded();
      await page.waitForFunction((el) => (el as HTMLImageElement).complete, await imgs.nth(i).elementHandle());
      expect(await imgs.nth(i).evaluate((el) => (el as HTMLImageElement).naturalWidth), String(i)).toBeGreaterThan(0);
    }
    await scrolls(page, () => page.getByRole("button", { name: "The register" }).click());
    await app.shot(page, "help-sell-en-1280");
    await page.close();
  });

  it("re-renders every title in Khmer at once, in the carried Khmer font", async () => {
    const page = await openHelp();
    await page.locator(".lang-sw button", { hasText: "ខ្មែរ" }).click();
    expect(await chipTexts(page)).toEqual(HELP_CHAPTERS.map((c) => c.title.km));
    expect(await page.locator(".help-chapter h3").allTextContents()).toEqual(HELP_CHAPTERS.map((c) => c.title.km));
    expect(await page.locator("#help-sell img").getAttribute("alt")).toBe(HELP_CHAPTERS[2].title.km);
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    expect(await page.evaluate(() => document.fonts.check('16px "Noto Sans Khmer"', "ក"))).toBe(true);
    const lineHeight = await page.locator("#help-about .help-text p").first().evaluate((p) => {
      const s = getComputedStyle(p);
      return parseFloat(s.lineHeight) / parseFloat(s.fontSize);
    });
    expect(lineHeight).toBeCloseTo(1.7, 2);
    await page.close();
  });

  it("selects How Quenby works again after leaving and coming back", async () => {
    const page = await openHelp();
    await page.getByRole("button", { name: "Alerts" }).click();
    expect(await currentChips(page)).toEqual(["Alerts"]);
    await page.locator("nav.nav button[aria-label='Register']").click();
    await page.locator(".ptile").first().waitFor();
    await page.locator("nav.nav button[aria-label='Help']").click();
    await page.locator(".help-chips").waitFor();
    expect(await currentChips(page)).toEqual(["How Quenby works"]);
    await page.close();
  });

  it.each([
    ["en", 1280],
    ["km", 1280],
    ["en", 800],
    ["km", 800],
    ["km", 600],
  ] as const)("screenshots of the top and of the register chapter, its head below the chips (%s, %i px)", async (lang, width) => {
    const page = await openHelp(lang, width);
    if (!(lang === "en" && width === 1280)) await app.shot(page, `help-${lang}-${width}`);
    await scrolls(page, () => page.locator(".help-chips button").nth(2).click());
    await scrolls(page, () => page.locator("#help-sell img").evaluate((img) => img.scrollIntoView({ block: "end" })));
    await page.waitForFunction(() => (document.querySelector("#help-sell img") as HTMLImageElement).complete);
    await scrolls(page, () => page.locator(".help-chips button").nth(2).click());
    // However tall the wrapped chips stand, the chapter's head lands below them.
    const bar = (await page.locator(".help-chips").boundingBox())!;
    const head = (await page.locator("#help-sell h3").boundingBox())!;
    expect(Math.abs(bar.y)).toBeLessThan(2);
    expect(head.y).toBeGreaterThanOrEqual(bar.y + bar.height);
    expect(head.y + head.height).toBeLessThanOrEqual(800);
    if (!(lang === "en" && width === 1280)) await app.shot(page, `help-sell-${lang}-${width}`);
    await page.close();
  });
});
