// Checkout in the real application over the demo: the $12.34 cart paid in
// riel, the receipt and its dispensing labels printed to PDF (Khmer carried
// in as a font), a split payment, a transfer reference and the customer
// display's thank-you.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { TOAST_MS } from "../shell/ui";
import { appPerFile, openAs, scanOnce } from "../test/appBrowser";
import { catchPrints, printed, printToFiles } from "../test/printCapture";

const app = appPerFile();
const CODES = { multivitamin: "8851234500222", ibuprofen: "8851234500031", syrup: "8851234500024" };

async function openRegister(lang: "en" | "km" = "en", width = 1280): Promise<Page> {
  const page = await openAs(app, "cashier", { lang, width });
  await page.locator(".ptile").first().waitFor();
  await page.locator(".ptile .pchips").first().waitFor();
  await catchPrints(page);
  return page;
}

const cartText = (page: Page) => page.locator(".cart").evaluate((el) => (el as HTMLElement).innerText);
const dialog = (page: Page) => page.locator(".modal").last();
const text = (page: Page) => dialog(page).evaluate((el) => (el as HTMLElement).innerText);
const toasts = (page: Page) => page.locator(".toast").allInnerTexts();

/** The $12.34 cart: Multivitamin adult, Ibuprofen 400 mg, the syrup and 2 tablets of Paracetamol 500 mg. */
async function fillCart(page: Page, lang: "en" | "km" = "en"): Promise<void> {
  await scanOnce(page, CODES.multivitamin);
  await scanOnce(page, CODES.ibuprofen);
  await scanOnce(page, CODES.syrup);
  const para = page.locator(".ptile", { has: page.locator(".pn", { hasText: /^Paracetamol 500 mg$/ }) });
  await para.click();
  const panel = page.locator(".sel-panel");
  if (await panel.isVisible()) {
    await panel.locator(".u-radio").first().click();
    await panel.locator(".u-radio").first().click();
  } else {
    await para.click();
  }
  await page.getByRole("button", { name: translate(lang, "charge").replace("{v}", "$12.34") }).waitFor();
  // Narrow windows show the cart as a sheet: open it to reach the pay button.
  if ((page.viewportSize()?.width ?? 1280) <= 1080) await page.locator(".cart .cart-head h2").click();
}

/** Prints the caught document in a page of the same origin to PDF, and its pages to PNG; answers the font list. */
const toPdf = async (page: Page, index: number, name: string): Promise<string> =>
  (await printToFiles(page, app.origin, await printed(page, index), name)).fonts;
const printedTitle = async (page: Page, i: number) => (await printed(page, i)).title;

describe("checkout", () => {
  it("pays the $12.34 cart with 55,000 riel, shows the receipt over an empty cart, and prints receipt and labels", async () => {
    const page = await openRegister();
    await fillCart(page);
    await page.getByRole("button", { name: "Charge $12.34" }).click();
    const quick = () => dialog(page).locator(".quick-amts button").allInnerTexts();
    await expect.poll(quick).toEqual(["$12.34", "$13.00", "$15.00", "$20.00"]);
    await dialog(page).getByRole("button", { name: "Cash KHR" }).click();
    await expect.poll(quick).toEqual(["50,600៛", "55,000៛", "60,000៛"]);
    await dialog(page).getByRole("button", { name: "55,000៛" }).click();
    await expect.poll(() => text(page)).toContain("≈ 4,400៛ in riel");
    await page.waitForTimeout(400);
    await app.shot(page, "payment-en-1280");
    await dialog(page).getByRole("button", { name: "Complete sale" }).click();

    const receipt = page.locator(".receipt");
    await receipt.waitFor();
    const shown = await receipt.innerText();
    expect(shown).toContain("Demo Pharmacy");
    expect(shown).toContain("ឱសថស្ថាន សាកល្បង");
    expect(shown).toMatch(/· #\d{5,}/);
    expect(shown).toContain("1 × 8.50 bottle of 30 [MUL2690]");
    expect(shown).not.toContain("Subtotal");
    expect(shown.replace(/\s+/g, " ")).toContain("Change $1.07 / 4,400៛");
    await dialog(page).getByRole("button", { name: "Print label · Ibuprofen 400 mg" }).waitFor();
    expect(await cartText(page)).toContain(translate("en", "cart_empty"));
    await expect.poll(() => toasts(page)).toContain("Sale recorded");
    await page.waitForTimeout(400);
    await app.shot(page, "receipt-en-1280");

    await dialog(page).getByRole("button", { name: /^Print$/ }).click();
    const receiptFonts = await toPdf(page, 0, "receipt-print-en");
    expect(await printedTitle(page, 0)).toMatch(/^Receipt-\d{5,}$/);
    expect(receiptFonts).toMatch(/NotoSansKhmer.*yes/);
    // The "≈" before the riel total is drawn from the carried math face, not a system one.
    expect(receiptFonts).toMatch(/NotoSansMath.*yes/);

    await dialog(page).getByRole("button", { name: "Print label · Ibuprofen 400 mg" }).click();
    await dialog(page).locator(".label-preview .lbl").first().waitFor();
    await dialog(page).getByRole("textbox").fill("1 tablet, 3 times a day\nafter food");
    await page.waitForTimeout(300);
    await app.shot(page, "labels-en-1280");
    await dialog(page).getByRole("button", { name: /^Print$/ }).click();
    const labelFonts = await toPdf(page, 1, "labels-print-en");
    expect(await printedTitle(page, 1)).toMatch(/^Label-\d{5,}$/);
    expect(labelFonts).toMatch(/NotoSansKhmer.*yes/);
    await page.close();
  }, 90_000);

  it.each([1280, 700])("in Khmer at %i px: the receipt and labels print their Khmer", async (width) => {
    const page = await openRegister("km", width);
    await fillCart(page, "km");
    await page.getByRole("button", { name: translate("km", "charge").replace("{v}", "$12.34") }).click();
    await dialog(page).getByRole("button", { name: translate("km", "cash_khr") }).click();
    await dialog(page).getByRole("button", { name: "55.000៛" }).click();
    await page.waitForTimeout(400);
    await app.shot(page, `payment-km-${width}`);
    // The split mode keeps its own rows; switching back finds the riel tender as typed.
    await dialog(page).getByRole("button", { name: translate("km", "split_payment") }).click();
    await dialog(page).locator(".split-row input").first().fill("5");
    await dialog(page).getByRole("button", { name: translate("km", "add_payment") }).click();
    await dialog(page).locator(".split-row select").nth(1).selectOption("aba");
    await dialog(page).locator(".split-row input").nth(1).fill("7.34");
    await dialog(page).locator(".split-ref").fill("12");
    await page.waitForTimeout(300);
    await app.shot(page, `payment-split-km-${width}`);
    await dialog(page).getByRole("button", { name: translate("km", "split_payment") }).click();
    await expect.poll(() => dialog(page).locator(".money-in input").inputValue()).toBe("55.000");
    await dialog(page).getByRole("button", { name: translate("km", "complete_sale") }).click();
    await page.locator(".receipt").waitFor();
    await page.waitForTimeout(400);
    await app.shot(page, `receipt-km-${width}`);
    await dialog(page).getByRole("button", { name: translate("km", "print"), exact: true }).click();
    const receiptFonts = await toPdf(page, 0, "receipt-print-km");
    expect(receiptFonts).toMatch(/NotoSansKhmer.*yes/);
    expect(receiptFonts).toMatch(/NotoSansMath.*yes/);
    await dialog(page).locator(".label-btns button").nth(1).click();
    await dialog(page).locator(".label-preview .lbl").first().waitFor();
    await page.waitForTimeout(300);
    await app.shot(page, `labels-km-${width}`);
    await dialog(page).getByRole("button", { name: translate("km", "print"), exact: true }).click();
    expect(await toPdf(page, 1, "labels-print-km")).toMatch(/NotoSansKhmer.*yes/);
    await page.close();
  }, 90_000);

  // The printed labels carry the pharmacy's Khmer name in both languages, so
  // they need the Khmer print faces; the page's own Khmer face is another file.
  it.each(["en", "km"] as const)(
    "in %s a label whose Khmer face does not load prints nothing, says so until closed, and prints once it loads",
    async (lang) => {
      const page = await openRegister(lang);
      const printFaces = /noto-sans-khmer-khmer-(400|700)-normal/;
      await page.route(printFaces, (r) => r.abort());
      await fillCart(page, lang);
      await page.getByRole("button", { name: translate(lang, "charge").replace("{v}", "$12.34") }).click();
      await dialog(page).locator(".quick-amts button").first().click();
      await dialog(page).getByRole("button", { name: translate(lang, "complete_sale") }).click();
      await page.locator(".receipt").waitFor();
      await dialog(page).locator(".label-btns button").nth(1).click();
      await dialog(page).locator(".label-preview .lbl").first().waitFor();
      const print = dialog(page).getByRole("button", { name: translate(lang, "print"), exact: true });
      await print.click();
      const said = page.locator(".toast-stays .toast-text");
      await expect.poll(() => said.textContent()).toBe(translate(lang, "print_fonts_missing"));
      await page.waitForTimeout(600);
      expect(await page.evaluate(() => (window as unknown as { __printed: unknown[] }).__printed.length)).toBe(0);
      for (const width of [1280, 700]) {
        await page.setViewportSize({ width, height: 860 });
        await page.waitForTimeout(300);
        await app.shot(page, `labels-fonts-missing-${lang}-${width}`);
      }
      // Past a passing toast's time the words are still there; trying again reaches the
      // dialog's button past them, and prints.
      await page.waitForTimeout(TOAST_MS);
      expect(await said.isVisible()).toBe(true);
      await page.unroute(printFaces);
      // Pressed twice out of habit: one sheet.
      await print.dblclick();
      expect(await printedTitle(page, 0)).toMatch(/^Label-\d{5,}$/);
      expect(await toPdf(page, 0, `labels-print-after-retry-${lang}`)).toMatch(/NotoSansKhmer.*yes/);
      expect(await page.evaluate(() => (window as unknown as { __printed: unknown[] }).__printed.length)).toBe(1);
      await page.locator(".toast-stays .toast-x").click();
      await expect.poll(() => said.count()).toBe(0);
      await page.close();
    },
    90_000,
  );

  it("splits $10 and the prefilled 9,600 riel; a transfer needs a 4-character reference", async () => {
    const page = await openRegister();
    await fillCart(page);
    await page.getByRole("button", { name: "Charge $12.34" }).click();
    await dialog(page).getByRole("button", { name: "Split payment" }).click();
    await dialog(page).locator(".split-row input").first().fill("10");
    await dialog(page).getByRole("button", { name: "Add payment" }).click();
    await expect.poll(() => dialog(page).locator(".split-row input").nth(1).inputValue()).toBe("9,600");
    await page.waitForTimeout(300);
    await app.shot(page, "payment-split-en-1280");
    await dialog(page).getByRole("button", { name: "Complete sale" }).click();
    const receipt = page.locator(".receipt");
    await receipt.waitFor();
    const shown = (await receipt.innerText()).replace(/\s+/g, " ");
    expect(shown).toContain("Cash USD $10.00");
    expect(shown).toContain("Cash KHR $2.34");
    expect(shown).not.toContain("Change");
    await dialog(page).getByRole("button", { name: "Done" }).click();

    await scanOnce(page, CODES.ibuprofen);
    await page.getByRole("button", { name: "Charge $0.90" }).click();
    await dialog(page).getByRole("button", { name: "ABA transfer" }).click();
    const ref = dialog(page).getByLabel("Transfer reference");
    await ref.fill("123");
    expect(await dialog(page).getByRole("button", { name: "Complete sale" }).isEnabled()).toBe(false);
    await ref.fill("1234");
    expect(await dialog(page).getByRole("button", { name: "Complete sale" }).isEnabled()).toBe(true);
    await app.shot(page, "payment-aba-en-1280");
    await page.close();
  });

  it("a cashier's 20 % asks the owner; cancel keeps the sale as it was, the owner's PIN records it", async () => {
    const page = await openRegister();
    await scanOnce(page, CODES.ibuprofen);
    await page.getByRole("textbox", { name: "Discount" }).fill("20");
    await page.getByRole("button", { name: "Charge $0.72" }).click();
    await dialog(page).getByRole("button", { name: "$0.72" }).click();
    await dialog(page).getByRole("button", { name: "Complete sale" }).click();
    await expect.poll(() => page.locator(".approval-detail").textContent()).toBe("Discount $0.18 (20%) · Total $0.72");
    await page.waitForTimeout(300);
    await app.shot(page, "checkout-approval-en-1280");
    await dialog(page).locator(".modal-foot").getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => page.locator(".modal").count()).toBe(1);
    expect(await dialog(page).locator("h2").textContent()).toBe("Take payment");
    expect(await page.getByRole("textbox", { name: "Discount" }).inputValue()).toBe("20");

    await dialog(page).getByRole("button", { name: "Complete sale" }).click();
    const pin = dialog(page).getByLabel("PIN");
    await pin.click();
    await page.keyboard.type("1234");
    await dialog(page).getByRole("button", { name: "Approve" }).click();
    const receipt = page.locator(".receipt");
    await receipt.waitFor();
    const shown = (await receipt.innerText()).replace(/\s+/g, " ");
    expect(shown).toContain("Subtotal 0.90 Discount −0.18 Total $0.72");
    await page.close();
  });

  it("the customer display thanks with the change until Done, then welcomes", async () => {
    const page = await openRegister();
    const display = await page.context().newPage();
    await display.setViewportSize({ width: 820, height: 640 });
    await display.goto(`${app.origin}/?display=1`);
    await display.locator(".cdisp").waitFor();
    const shown = () => display.locator(".cdisp").evaluate((el) => (el as HTMLElement).innerText.replace(/\s+/g, " "));
    await scanOnce(page, CODES.ibuprofen);
    await expect.poll(shown).toContain("Ibuprofen 400 mg");
    await page.getByRole("button", { name: "Charge $0.90" }).click();
    await dialog(page).locator(".money-in input").fill("1");
    await dialog(page).getByRole("button", { name: "Complete sale" }).click();
    await page.locator(".receipt").waitFor();
    await expect.poll(shown).toContain("Thank you");
    expect(await shown()).toContain("$0.10");
    await dialog(page).getByRole("button", { name: "Done" }).click();
    await expect.poll(shown).toContain("Welcome");
    await page.close();
  });
});
