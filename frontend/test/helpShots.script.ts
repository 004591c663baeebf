// The help's twelve screenshots, taken from the demo application at 1280 x 800
// with a pinned clock, signed in as the owner at the PIN pad. Each screen is
// brought to the state its chapter explains and written as a JPEG under
// assets/help/, small enough for the build to carry.
import { afterAll, beforeAll, expect, it } from "vitest";
import { stat } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { signIn, startApp, type AppBrowser } from "./appBrowser";

const OUT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../assets/help");
const MAX_BYTES = 150 * 1024;
// An afternoon clear of the demo's own sales; the demo is seeded around it.
const PINNED = "2026-12-10T15:00:00+07:00";

let app: AppBrowser;
let page: Page;
beforeAll(async () => {
  app = await startApp();
  page = await app.open({ width: 1280, height: 800, time: PINNED });
  await signIn(page, "Sophea", "1234");
  while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");
  // The demo owner's short-PIN reminder is the demo's own, not part of any screen.
  await page.addStyleTag({ content: ".app-banner { display: none !important; }" });
});
afterAll(() => app?.close());

async function go(label: string): Promise<void> {
  await page.locator(`nav.nav button[aria-label='${label}']`).click();
  await page.waitForTimeout(400);
}

/** Writes the viewport as a JPEG, lowering the quality until it is small enough. */
async function shoot(name: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await page.waitForTimeout(300);
  const file = path.join(OUT, `${name}.jpg`);
  for (const quality of [80, 72, 64, 56]) {
    await page.screenshot({ path: file, type: "jpeg", quality });
    if ((await stat(file)).size < MAX_BYTES) {
      // A lossless copy beside the other screenshots, for a person to look at.
      await app.shot(page, `help-shot-${name}`);
      return;
    }
  }
  expect.fail(`${name}.jpg stays above ${MAX_BYTES} bytes`);
}

it("takes the twelve pictures", async () => {
  await go("Dashboard");
  await page.locator(".stat-row").first().waitFor();
  await shoot("about");

  await go("Register");
  await page.locator(".ptile").first().waitFor();
  for (const n of [0, 2, 4]) {
    await page.locator(".ptile").nth(n).click();
    await page.waitForTimeout(250);
    while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");
  }
  await shoot("sell");

  await page.locator(".paybar button").first().click();
  await page.locator(".modal").waitFor();
  await shoot("payment");
  while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");

  await go("Products");
  await shoot("products");

  await go("Purchasing");
  const line = page.locator(".recv-tbl tbody tr").first();
  await line.locator(".ppick input").click();
  await line.locator(".ppick input").fill("Ibuprofen");
  await line.locator(".ppick input").press("Enter");
  await line.getByLabel("Expiry", { exact: true }).fill("2028-06-30");
  await line.getByLabel("Qty").fill("10");
  await line.locator(".money-in input").pressSequentially("12.50");
  await shoot("purchasing");

  await go("Suppliers");
  await shoot("suppliers");

  await go("Inventory");
  await shoot("inventory");

  await go("Alerts");
  await shoot("alerts");

  await go("Cash & Expenses");
  await shoot("cash");

  await go("Dashboard");
  await page.getByRole("tab", { name: "Reports", exact: true }).click();
  await page.waitForTimeout(600);
  await shoot("reports");

  await go("Barcodes");
  await page.getByRole("button", { name: "Labels" }).first().click();
  await page.getByRole("button", { name: "Labels" }).nth(5).click();
  await shoot("barcodes");

  // The top of the settings page: the pharmacy card beside the backups card.
  await go("Settings");
  await page.getByRole("heading", { name: "Backups" }).waitFor();
  await shoot("settings");
});
