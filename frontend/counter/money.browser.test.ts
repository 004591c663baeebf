// Money typed the way cashiers type it, in the whole demo application: a
// scanner burst into the tendered field changes nothing, and split rows typed
// with a decimal comma and grouped riel pay what the plain forms pay.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { appPerFile, openAs, scanKeys } from "../test/appBrowser";

const app = appPerFile();
const dialog = (page: Page) => page.locator(".modal").last();

/** The register with Ibuprofen 400 mg in the cart and the payment dialog open. */
async function payIbuprofen(lang: "en" | "km", width: number): Promise<Page> {
  const page = await openAs(app, "cashier", { lang, width });
  await page.locator(".ptile", { has: page.locator(".pn", { hasText: /^Ibuprofen 400 mg$/ }) }).click();
  const panel = page.locator(".sel-panel");
  if (await panel.isVisible()) await panel.locator(".u-radio").first().click();
  if (width <= 1080) await page.locator(".cart .cart-head h2").click();
  await page.getByRole("button", { name: new RegExp(`^${translate(lang, "charge").replace("{v}", "")}`) }).click();
  await dialog(page).waitFor();
  return page;
}

describe("money at the counter", () => {
  it("a scanner burst into the tendered field leaves it as typed and records nothing", async () => {
    const page = await payIbuprofen("en", 1280);
    const tendered = dialog(page).locator(".money-in input").first();
    await tendered.fill("5");
    await tendered.focus();
    // Returns once the page has handled every key of the burst.
    await scanKeys(page, "8851234500031\n");
    expect(await tendered.inputValue()).toBe("5");
    // The dialog is still open on its own figures: the burst neither paid nor closed it.
    expect(await dialog(page).locator(".change-box .cl").textContent()).toBe("Change");
    expect(await page.locator(".receipt").count()).toBe(0);
    await page.close();
  }, 90_000);

  it.each([
    { lang: "en", width: 1280, dollars: "0,50", riel: "2,000" },
    { lang: "en", width: 700, dollars: "0,50", riel: "2,000" },
    { lang: "km", width: 1280, dollars: "0,50", riel: "2.000" },
    { lang: "km", width: 700, dollars: "0,50", riel: "2.000" },
  ] as const)("a split typed as $dollars and $riel៛ in $lang at $width px pays as 0.50 and 2000 do", async ({ lang, width, dollars, riel }) => {
    const page = await payIbuprofen(lang, width);
    await dialog(page).getByRole("button", { name: translate(lang, "split_payment") }).click();
    const amounts = dialog(page).locator(".split-row input:not(.split-ref)");
    const change = dialog(page).locator("[data-testid=change-box]");
    const complete = dialog(page).getByRole("button", { name: translate(lang, "complete_sale") });
    await amounts.first().fill("0.50");
    await dialog(page).getByRole("button", { name: translate(lang, "add_payment") }).click();
    await amounts.nth(1).fill("2000");
    await expect.poll(() => complete.isEnabled()).toBe(true);
    const plain = await change.innerText();
    expect(await change.getAttribute("class")).not.toContain("short");

    await amounts.first().fill(dollars);
    await amounts.nth(1).fill(riel);
    await expect.poll(() => change.innerText()).toBe(plain);
    expect(await complete.isEnabled()).toBe(true);
    expect(await dialog(page).locator(".money-note").count()).toBe(0);
    // Leaving the fields writes them back in the form they will be used in.
    await dialog(page).locator("h2").click();
    expect(await amounts.first().inputValue()).toBe("0.50");
    await page.waitForTimeout(300);
    await app.shot(page, `payment-split-comma-${lang}-${width}`);

    await complete.click();
    await page.locator(".receipt").waitFor();
    expect(await page.locator(".receipt").innerText()).toContain(plain.split("\n").find((l) => l.includes("$")) ?? plain);
    await page.close();
  }, 90_000);
});
