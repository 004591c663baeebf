// Money typed the way cashiers type it, in the whole demo application: a
// scanner burst into the tendered field changes nothing, split rows typed
// with a decimal comma and grouped riel pay what the plain forms pay, and
// riel typed with cents, in Khmer digits or past any real cash reads as it must.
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
    { lang: "en", width: 1280, mark: "1,234.50", shown: "1,234.50", khmer: "៥០០០០", grouped: "50,000" },
    { lang: "en", width: 700, mark: "2,50", shown: "2,50", khmer: "៥០០០០", grouped: "50,000" },
    { lang: "km", width: 1280, mark: "1.234,50", shown: "1.234,50", khmer: "៥០.០០០", grouped: "50.000" },
    { lang: "km", width: 700, mark: ".5", shown: ".5", khmer: "៥០.០០០", grouped: "50.000" },
  ] as const)("riel in $lang at $width px: Khmer digits pay, cents and a scan's worth are refused with no change", async ({ lang, width, mark, shown, khmer, grouped }) => {
    const page = await payIbuprofen(lang, width);
    const t = (key: string) => translate(lang, key);
    // What the customer display is sent, heard on its own channel.
    await page.evaluate(() => {
      const w = window as unknown as { heard: { tenderedCents: number | null; changeCents: number | null }[] };
      w.heard = [];
      new BroadcastChannel("tillwright://display").onmessage = (e) => w.heard.push(e.data);
    });
    const lastHeard = () =>
      page.evaluate(() => {
        const h = (window as unknown as { heard: { tenderedCents: number | null; changeCents: number | null }[] }).heard.at(-1);
        return h ? [h.tenderedCents, h.changeCents] : null;
      });
    await dialog(page).getByRole("button", { name: t("cash_khr") }).click();
    const tendered = dialog(page).locator(".money-in input").first();
    const change = dialog(page).locator("[data-testid=change-box]");
    const complete = dialog(page).getByRole("button", { name: t("complete_sale") });
    // The screen writes riel one way: the total, the field's hint and the quick amounts alike.
    const total = (await dialog(page).locator(".pay-total .pay-khr").innerText()).replace(/[≈\s៛]/g, "");
    expect(await tendered.getAttribute("placeholder")).toBe(total);
    await expect.poll(() => dialog(page).locator(".quick-amts button").first().innerText()).toBe(`${total}៛`);
    if (width === 1280) expect(await page.locator(".sidebar .rate-note").innerText()).toBe(lang === "km" ? "$1 = 4.100៛" : "$1 = 4,100៛");

    await tendered.pressSequentially(khmer, { delay: 40 });
    expect(await tendered.inputValue()).toBe(grouped);
    await expect.poll(() => complete.isEnabled()).toBe(true);
    await expect.poll(lastHeard).toEqual([expect.any(Number), expect.any(Number)]);
    const paid = await change.innerText();

    for (const [typed, says] of [
      ["500000000", "amount_too_big"],
      [mark, "amount_riel_cents"],
    ] as const) {
      await tendered.fill("");
      await tendered.pressSequentially(typed, { delay: 40 });
      expect(await tendered.inputValue()).toBe(typed === mark ? shown : lang === "km" ? "500.000.000" : "500,000,000");
      await expect.poll(() => dialog(page).locator(".money-note").innerText()).toBe(t(says));
      expect(await complete.isEnabled()).toBe(false);
      expect(await change.locator(".cl").innerText()).toBe(t("short_by"));
      expect(await change.getAttribute("class")).toContain("short");
      await expect.poll(lastHeard).toEqual([null, null]);
    }
    expect(await change.innerText()).not.toBe(paid);
    await page.waitForTimeout(300);
    await app.shot(page, `payment-riel-refused-${lang}-${width}`);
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
