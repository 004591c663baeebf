import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { pressPin, signIn, startApp, unlock, type AppBrowser } from "../test/appBrowser";

let app: AppBrowser;
beforeAll(async () => {
  app = await startApp();
}, 180_000);
afterAll(async () => {
  await app?.close();
});

const NEW_PIN = "482915";

/** Terms, then setup, on an empty database: answers the page on the owner's frame. */
async function firstRun(page: Page, shots?: string) {
  await page.waitForSelector(".terms-screen");
  if (shots) await app.shot(page, `terms-${shots}`);
  await page.locator(".terms-agree input").check();
  await page.locator(".terms-go").click();
  await page.waitForSelector(".terms-screen", { state: "detached" });
  return page;
}

describe("the first run", () => {
  it("goes terms → setup → the owner's dashboard with the drawer prompt", async () => {
    const page = await app.open({ query: "fresh=1&tos=1" });
    await firstRun(page, "en-1280");
    await app.shot(page, "setup-en-1280");
    const fields = page.locator(".pre-screen input");
    await fields.nth(0).fill("Corner Pharmacy");
    await fields.nth(2).fill("Sophea");
    await fields.nth(3).fill(NEW_PIN);
    await fields.nth(4).fill(NEW_PIN);
    await page.locator(".pre-screen .btn-pri").last().click();
    await page.waitForSelector(".shell");
    expect(await page.locator(".topbar h1").textContent()).toBe("Dashboard");
    await page.waitForSelector(".modal");
    expect(await page.locator(".modal h2").textContent()).toBe("Open drawer");
    await page.close();
  });
});

describe("the demo", () => {
  it("signs the owner in with the short-PIN banner, the default menu and the rate", async () => {
    const page = await app.open();
    await page.waitForSelector(".user-tile");
    expect(await page.locator(".user-tile").count()).toBe(2);
    await signIn(page, "Sophea", "1234");
    await page.waitForSelector(".app-banner");
    expect(await page.locator(".app-banner").first().textContent()).toContain("fewer than 6 digits");
    const menu = await page.locator("nav.nav button").evaluateAll((b) => b.map((x) => x.getAttribute("aria-label")));
    expect(menu).toEqual(["Dashboard", "Register", "Cash & Expenses", "Inventory", "Purchasing", "Products", "Alerts", "Barcodes", "Suppliers", "Settings", "Help"]);
    expect(await page.locator(".sidebar .rate-note").textContent()).toBe("$1 = 4,100៛");
    await page.close();
  });
});
