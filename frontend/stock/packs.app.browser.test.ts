// Pack sizes, opening stock and the base-unit split in the whole demo
// application, signed in as the owner at the PIN pad, with screenshots.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate, translateWith, type Lang } from "../i18n";
import { appPerFile, LOCAL_TODAY as localToday, openAs, scanOnce } from "../test/appBrowser";
import { LOOKS, readsIn, settled, sideways } from "../test/screens/harness";

const app = appPerFile();

const aYearAhead = `${Number(localToday.slice(0, 4)) + 1}${localToday.slice(4)}`;

async function openOwner(opts: { lang?: "en" | "km"; width?: number } = {}): Promise<Page> {
  const page = await openAs(app, "owner", { ...opts, setAside: true });
  return page;
}

const go = (page: Page, view: string, lang: Lang = "en") =>
  page.locator(`nav.nav button[aria-label='${translate(lang, view)}']`).click();
const toasts = (page: Page) => page.locator(".toast").allTextContents();
const productRow = (page: Page, name: string) => page.locator("tbody tr", { has: page.getByText(name, { exact: true }) });
const packRow = (page: Page, name: string) =>
  page.locator("tr[data-pack]").filter({ has: page.locator(`input[value="${name}"]`) });

async function edit(page: Page, name: string, lang: Lang = "en") {
  await go(page, "products", lang);
  await productRow(page, name).getByRole("button", { name: translate(lang, "edit") }).click();
  await page.locator("#mf-name").waitFor();
}

describe("pack warnings", () => {
  it("Paracetamol: the strip's past factor and a box dearer than its tablets", async () => {
    const page = await openOwner();
    await edit(page, "Paracetamol 500 mg");
    await packRow(page, "strip of 10").locator(".mf-factor").fill("12");
    await packRow(page, "box of 100").locator(".money-in input").fill("8.00");
    const warnings = page.locator(".mf-pv-warn p");
    await expect.poll(() => warnings.allTextContents()).toEqual([
      "Past deliveries used 10 per strip of 10; you typed 12. Dismiss",
      expect.stringContaining("but 100 tablets bought separately cost $7.00."),
    ]);
    await page.close();
  });

  for (const [lang, width] of LOOKS) {
    it(`the pack table with warnings looks right in ${lang} at ${width}`, async () => {
      const page = await openOwner({ lang, width });
      await edit(page, "Paracetamol 500 mg", lang);
      await packRow(page, "strip of 10").locator(".mf-factor").fill("12");
      await page.locator(".mf-packs").scrollIntoViewIfNeeded();
      const warning = page.locator(".mf-pv-warn p").first();
      await expect.poll(() => warning.textContent()).toContain(
        translateWith(lang, "warn_factor_history", { h: 10, u: lang === "km" ? "បន្ទះ 10" : "strip of 10", n: 12 }),
      );
      expect(await sideways(page.locator(".mf-pv-warn"))).toBe(0);
      await app.shot(page, `product-packs-${lang}-${width}`);
      await page.close();
    });
  }
});

describe("opening stock", () => {
  async function fillNew(page: Page, lang: Lang = "en") {
    await page.getByRole("button", { name: translate(lang, "add_medicine") }).click();
    await page.locator("#mf-name").fill("Azithromycin 250 mg");
    await page.locator("#mf-price").fill("0.25");
    await page.locator(".mf-packs .btn-out").click();
    const pack = page.locator("tr[data-pack]").first();
    await pack.locator("input").first().fill("box of 100");
    await pack.locator(".mf-factor").fill("100");
    await pack.locator(".money-in input").fill("20.00");
    const first = page.locator("tr[data-stock]").first();
    await first.locator(".mf-qty").fill("2");
    // A pack without a Khmer name is named through the word table on a Khmer screen.
    await first.locator("select").selectOption({ label: lang === "km" ? "ប្រអប់មាន 100" : "box of 100" });
    await first.locator(".money-in input").fill("30.00");
    await page.locator(".mf-stock .mf-sec-foot .btn-out").click();
    await page.locator("tr[data-stock]").nth(1).locator(".mf-qty").fill("5");
    await page.locator("#mf-expiry").fill(aYearAhead);
  }

  it("a new product with 2 boxes of 100 and 5 tablets becomes one delivery of two batches", async () => {
    const page = await openOwner();
    await go(page, "products");
    await fillNew(page);
    expect(await page.locator(".mf-pv-rows .kv").allTextContents()).toEqual(["2 boxes of 100 × 100200", "5 tablets5"]);
    expect(await page.locator(".mf-pv-rows b").allTextContents()).toEqual(["200", "5"]);
    await page.getByRole("button", { name: "Save medicine & stock" }).click();
    await expect.poll(() => toasts(page)).toContain("Medicine saved and stock added");

    await go(page, "purchasing");
    await page.locator(".past-row").first().click();
    const lines = page.locator(".past-lines tbody tr");
    await expect.poll(() => lines.count()).toBe(2);
    expect(await lines.locator("td:nth-child(2)").allTextContents()).toEqual(["LOT-0001", "LOT-0001"]);
    expect(await lines.locator("td:nth-child(4)").allTextContents()).toEqual(["2 boxes of 100 = 200", "5"]);
    await page.close();
  });

  for (const [lang, width] of LOOKS) {
    it(`opening stock and its preview look right in ${lang} at ${width}`, async () => {
      const page = await openOwner({ lang, width });
      await go(page, "products", lang);
      await fillNew(page, lang);
      await page.locator(".mf-stock").scrollIntoViewIfNeeded();
      // Two boxes of 100 and five tablets: 200 and 5 in the base unit, on a form drawn whole across.
      await expect.poll(() => page.locator(".mf-pv-rows b").allTextContents()).toEqual(["200", "5"]);
      expect(await page.getByRole("button", { name: translate(lang, "save_med_stock") }).isEnabled()).toBe(true);
      expect(await sideways(page.locator(".mf-stock"))).toBe(0);
      await app.shot(page, `product-stock-${lang}-${width}`);
      await page.close();
    });
  }
});

describe("base-unit split", () => {
  it("Multivitamin becomes tablets: stock, packs and the register follow", async () => {
    const page = await openOwner();
    await edit(page, "Multivitamin adult");
    await page.getByRole("button", { name: "Sell smaller units…" }).click();
    await page.locator("#mf-split-unit").fill("tablet");
    await page.locator("#mf-split-factor").fill("30");
    await page.locator("#mf-split-price").fill("0.30");
    expect(await page.locator(".mf-split-preview").textContent()).toBe("12 bottles of 30 in stock will become 360 tablets");
    await page.locator(".mf-split").getByRole("button", { name: "Convert product" }).click();
    const question = page.getByRole("dialog");
    await expect.poll(() => question.locator(".modal-body").textContent()).toBe(
      'Convert "Multivitamin adult"? 1 bottle of 30 becomes 30 tablets. This cannot be undone.',
    );
    await question.getByRole("button", { name: "Convert product" }).click();
    await expect.poll(() => toasts(page)).toEqual(expect.arrayContaining(["Product converted", "Medicine saved"]));
    const row = productRow(page, "Multivitamin adult");
    await expect.poll(() => row.textContent()).toContain("tablet");
    expect(await row.textContent()).toContain("bottle of 30");

    await go(page, "inventory");
    const inv = page.locator(".inv-row", { hasText: "Multivitamin adult" });
    await expect.poll(() => inv.locator(".bdg").first().textContent()).toBe("360");

    await go(page, "pos");
    await page.locator(".ptile").first().waitFor();
    await scanOnce(page, "8851234500222");
    expect(await page.locator(".cart .cline").count()).toBe(1);
    const line = page.locator(".cart .cline").first();
    expect(await line.textContent()).toContain("bottle of 30");
    expect(await line.textContent()).toContain("$8.50");
    // Each scan more adds one bottle to the same line.
    await scanOnce(page, "8851234500222");
    await scanOnce(page, "8851234500222");
    expect(await page.locator(".cart .cline").count()).toBe(1);
    await page.close();
  });

  for (const [lang, width] of LOOKS) {
    it(`the split form looks right in ${lang} at ${width}`, async () => {
      const page = await openOwner({ lang, width });
      await edit(page, "Multivitamin adult", lang);
      await page.locator(".mf-split-open").click();
      await page.locator("#mf-split-unit").fill(lang === "km" ? "គ្រាប់" : "tablet");
      await page.locator("#mf-split-factor").fill("30");
      await page.locator("#mf-split-price").fill("0.30");
      const go = page.locator(".mf-split .btn-pri");
      await go.scrollIntoViewIfNeeded();
      // The demo's 12 bottles of 30 become 360 of the new unit, said in the screen's language.
      const preview = page.locator(".mf-split-preview");
      await expect.poll(() => preview.textContent()).toMatch(/^12 .* 360 /);
      expect(readsIn(lang, await preview.textContent())).toBe(true);
      expect(await go.textContent()).toBe(translate(lang, "split_go"));
      expect(await go.isEnabled()).toBe(true);
      expect(await sideways(page.locator(".mf-split"))).toBe(0);
      await app.shot(page, `product-split-${lang}-${width}`);
      // The question comes in the screen's language; No leaves the form as it was.
      await go.click();
      const question = page.getByRole("dialog");
      await expect.poll(() => question.locator(".modal-body").textContent()).toBe(
        translateWith(lang, "split_confirm", { p: "Multivitamin adult", u: lang === "km" ? "ដបមាន 30" : "bottle of 30", f: 30, nu: lang === "km" ? "គ្រាប់" : "tablets" }),
      );
      expect(await question.locator(".modal-foot button").allTextContents()).toEqual([translate(lang, "cancel"), translate(lang, "split_go")]);
      await settled(question);
      expect(await sideways(question)).toBe(0);
      await app.shot(page, `product-split-question-${lang}-${width}`);
      await question.getByRole("button", { name: translate(lang, "cancel") }).click();
      await question.waitFor({ state: "detached" });
      expect(await preview.textContent()).toMatch(/^12 .* 360 /);
      expect(await go.isEnabled()).toBe(true);
      await page.close();
    });
  }
});
