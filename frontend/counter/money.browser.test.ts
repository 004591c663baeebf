// Money typed the way cashiers type it, in the whole demo application: a
// scanner burst into the tendered field changes nothing.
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
});
