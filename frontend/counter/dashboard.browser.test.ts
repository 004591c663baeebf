// The owner's dashboard, reports and alerts in the whole demo application,
// signed in at the PIN pad, with screenshots in English and Khmer.
import { describe, expect, it } from "vitest";
import { readFile } from "node:fs/promises";
import type { Locator, Page } from "playwright-core";
import { translate, translateWith } from "../i18n";
import { appPerFile, LOCAL_TODAY as localToday, openAs, pay, returnAll, scanOnce } from "../test/appBrowser";
import { settled, sideways } from "../test/screens/harness";

const app = appPerFile();

async function ownerDashboard(opts: { lang?: "en" | "km"; width?: number } = {}): Promise<Page> {
  const page = await openAs(app, "owner", { ...opts, setAside: true });
  await page.locator(".dash .stat-row").waitFor();
  return page;
}

const card = (page: Page, text: string) => page.locator(".action-card", { hasText: text });
const lastToast = (page: Page) => page.locator(".toast").last();

/**
 * The lines of the cards that do not read whole: a clamp or a box that hides a part, text that runs past
 * its card, a figure broken onto a second line. Empty when every line of every card shows all it says.
 */
const cutLines = (cards: Locator): Promise<string[]> =>
  cards.evaluateAll((all) =>
    all.flatMap((c) => {
      const box = c.getBoundingClientRect();
      return [...c.querySelectorAll<HTMLElement>(".t, .fig, .d")].flatMap((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        const rects = [...range.getClientRects()];
        const lines = new Set(rects.map((r) => Math.round(r.top))).size;
        const hidden = el.scrollHeight > el.clientHeight + 1 || el.scrollWidth > el.clientWidth + 1;
        const outside = rects.some((r) => r.right > box.right + 0.5 || r.left < box.left - 0.5 || r.bottom > box.bottom + 0.5);
        return hidden || outside || (el.classList.contains("fig") && lines > 1) ? [el.textContent ?? ""] : [];
      });
    }),
  );

describe("the owner's dashboard on the demo", () => {
  it("shows the expiry and drawer cards; the drawer card opens the cash view", async () => {
    const page = await ownerDashboard();
    expect(await card(page, "1 Expired").locator(".d").textContent()).toBe("Expiry risk");
    const drawer = card(page, "The drawer was off by");
    expect(await drawer.locator(".fig").allTextContents()).toEqual(["\u2212\u2060$3.75"]);
    expect(await drawer.locator(".d").textContent()).toBe("Yesterday");
    await page.locator(".stat-btn").click();
    await page.locator(".breakdown .kv").first().waitFor();
    await app.shot(page, "dashboard-en-1280");
    await drawer.click();
    await expect.poll(() => page.locator(".topbar h1").textContent()).toBe("Cash & Expenses");
    await page.close();
  });

  it("exports the products after the owner's PIN as a dated CSV with its byte-order mark", async () => {
    const page = await ownerDashboard();
    await page.getByRole("tab", { name: "Reports" }).click();
    await page.getByText("Expiry risk").waitFor();
    await app.shot(page, "reports-en-1280");
    await page.getByRole("button", { name: "Products & pack sizes" }).click();
    const download = page.waitForEvent("download");
    await page.locator(".approval input").first().pressSequentially("1234", { delay: 40 });
    await page.locator(".modal-foot .btn-pri").click();
    const file = await download;
    expect(file.suggestedFilename()).toBe(`quenby-products-${localToday}.csv`);
    const bytes = await readFile(await file.path());
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    await expect.poll(() => lastToast(page).textContent()).toBe(`quenby-products-${localToday}.csv`);
    await page.close();
  });

  it.each([
    ["en", 1280],
    ["km", 1280],
    ["km", 700],
  ] as const)("writes off the expired batch from the alerts after its question in its own dialog, in %s at %d px", async (lang, width) => {
    const word = (key: string) => translate(lang, key);
    const page = await ownerDashboard({ lang, width });
    await page.locator(`nav.nav button[aria-label='${word("alerts")}']`).click();
    const row = page.locator(".alert-sec").first().locator("tbody tr:not([aria-hidden])").first();
    await row.waitFor();
    const cells = await row.locator("td").allTextContents();
    expect(cells.slice(0, 4)).toEqual(["Chlorpheniramine 4 mg", "CHL2600", word("expired"), "30"]);
    await app.shot(page, `alerts-${lang}-${width}`);
    await row.getByRole("button", { name: word("write_off") }).click();
    const question = page.getByRole("dialog");
    await expect.poll(() => question.locator(".modal-body").textContent()).toBe(
      `${translateWith(lang, "write_off_q", { n: 30, b: "CHL2600" })} (Chlorpheniramine 4 mg)`,
    );
    expect(await question.locator(".modal-foot button").allTextContents()).toEqual([word("cancel"), word("write_off")]);
    await settled(question);
    expect(await sideways(question)).toBe(0);
    await app.shot(page, `writeoff-question-${lang}-${width}`);
    await question.getByRole("button", { name: word("write_off") }).click();
    await expect.poll(() => lastToast(page).textContent()).toBe(word("adjusted"));
    await page.getByText(word("no_expired")).waitFor();
    await page.close();
  });
});

describe("the drawer card after a close short in both currencies and a new drawer", () => {
  it.each([
    ["en", 1280],
    ["en", 700],
    ["km", 1280],
    ["km", 700],
  ] as const)("names both differences whole, each on its own line, and today in %s at %d px", async (lang, width) => {
    const page = await ownerDashboard({ lang, width });
    await page.locator(`nav.nav button[aria-label="${translate(lang, "pos")}"]`).click();
    await page.locator(".pos-tools .pos-drawer").click();
    const modal = page.locator(".modal");
    const expected = modal.locator(".drawer-expected .num");
    await expected.nth(1).waitFor();
    // The owner sees what the drawer should hold and counts a cent and 3,800 riel short.
    const [usd, khr] = (await expected.allTextContents()).map((t) => t.replace(/[^\d.]/g, ""));
    const riel = Number(khr.replace(/\./g, ""));
    expect(riel).toBeGreaterThanOrEqual(3800);
    await modal.getByLabel(/\(\$\)/).fill((Number(usd) - 0.01).toFixed(2));
    await modal.getByLabel(/\(៛\)/).fill(String(riel - 3800));
    await modal.locator(".btn-pri").click();
    await modal.waitFor({ state: "detached" });
    // The next drawer opens with the counted float; the closed one is now the one the card compares.
    await page.locator(".pos-tools .pos-drawer").click();
    await expect.poll(() => modal.getByLabel(/\(\$\)/).inputValue()).not.toBe("");
    await modal.locator(".btn-pri").click();
    await modal.waitFor({ state: "detached" });
    await page.locator(`nav.nav button[aria-label="${translate(lang, "dashboard")}"]`).click();
    const drawer = card(page, translate(lang, "cash_gap"));
    await drawer.waitFor();
    expect(await drawer.locator(".fig").allTextContents()).toEqual(["\u2212\u2060$0.01", lang === "km" ? "\u2212\u20603.800\u17DB" : "\u2212\u20603,800\u17DB"]);
    expect(await drawer.locator(".d").textContent()).toBe(translate(lang, "today"));
    // Every line of the card reads whole: no clamp hides a part, no figure runs past its card or onto a second line.
    expect(await cutLines(drawer)).toEqual([]);
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
    await app.shot(page, `dashboard-drawer-short-${lang}-${width}`);
    await page.close();
  }, 90_000);
});

describe("the action cards with a returned item waiting for a decision", () => {
  it("show every card's sentence whole in English and Khmer at 1280 and 700 px", async () => {
    const page = await ownerDashboard();
    // The owner sells a strip and takes it back; the return keeps it aside for a decision.
    await page.locator("nav.nav button[aria-label='Register']").click();
    await page.locator(".ptile").first().waitFor();
    await scanOnce(page, "8851234500031");
    await returnAll(page, await pay(page));
    await page.locator(".modal").last().getByRole("button", { name: "Refund" }).click();
    await page.locator(".modal").waitFor({ state: "detached" });
    await page.locator("nav.nav button[aria-label='Dashboard']").click();
    for (const [lang, width] of [
      ["en", 1280],
      ["en", 700],
      ["km", 1280],
      ["km", 700],
    ] as const) {
      await page.setViewportSize({ width: 1280, height: 860 });
      await page.locator(".sidebar .lang-sw button", { hasText: lang === "en" ? "EN" : "ខ្មែរ" }).click();
      await page.setViewportSize({ width, height: 860 });
      const held = card(page, translateWith(lang, "held_action_one", { n: "1" }));
      await held.waitFor();
      const cards = page.locator(".action-card");
      expect((await cards.count()) > 2, `${lang} ${width}`).toBe(true);
      expect(await cutLines(cards), `${lang} ${width}`).toEqual([]);
      await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
      await app.shot(page, `dashboard-cards-${lang}-${width}`);
    }
    await page.close();
  }, 120_000);
});

describe("looks", () => {
  it.each([
    ["km", 1280],
    ["km", 820],
    ["km", 700],
    ["en", 600],
  ] as const)("in %s at %d px", async (lang, width) => {
    const page = await ownerDashboard({ lang, width });
    await page.locator(".stat-btn").click();
    await page.locator(".breakdown .kv").first().waitFor();
    await app.shot(page, `dashboard-${lang}-${width}`);
    await page.locator(".dash-tbl").last().scrollIntoViewIfNeeded();
    await app.shot(page, `dashboard-lower-${lang}-${width}`);
    await page.locator(".dash-tabs button").nth(1).click();
    await page.locator(".rep-exports").waitFor();
    await page.locator(".dash .stat-row").waitFor();
    await app.shot(page, `reports-${lang}-${width}`);
    await page.locator(".rep-exports").scrollIntoViewIfNeeded();
    await app.shot(page, `reports-lower-${lang}-${width}`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await page.close();
  });

  it.each([
    ["km", 1280],
    ["km", 820],
    ["en", 600],
  ] as const)("alerts in %s at %d px", async (lang, width) => {
    const page = await ownerDashboard({ lang, width });
    // The expired batch's card leads to the alerts at every width.
    await page.locator(".action-card.tone-bad").first().click();
    await page.locator(".alerts .alert-sec").first().locator("tbody tr:not([aria-hidden])").first().waitFor();
    await app.shot(page, `alerts-${lang}-${width}`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await page.close();
  });
});
