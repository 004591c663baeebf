// The inventory in the whole demo application, signed in at the PIN pad.
import { expect, it } from "vitest";
import { appPerFile, openAs } from "../test/appBrowser";

const app = appPerFile();

it("the owner counts a product from the menu's inventory and comes back to the table", async () => {
  const page = await openAs(app, "owner", { setAside: true });
  await page.locator("nav.nav button[aria-label='Inventory']").click();
  const product = page.locator(".inv-row", { hasText: "Amoxicillin 500 mg" });
  await product.locator(".btn-out").click();
  const field = page.locator(".count-in").first();
  await field.fill("170");
  await field.press("Enter");
  await expect.poll(() => page.locator(".count-sum .kv").nth(2).textContent()).toBe("Difference-3");
  await page.getByText("Close count and adjust").click();
  await expect.poll(() => page.locator(".toast").last().textContent()).toBe("Count closed, stock adjusted");
  await expect.poll(() => product.locator(".bdg").first().textContent()).toBe("170");
  expect(await product.textContent()).toContain("Counted today");

  // Another view and back: the table again, not the count.
  await page.locator("nav.nav button[aria-label='Products']").click();
  await page.locator("nav.nav button[aria-label='Inventory']").click();
  await product.waitFor();
  expect(await page.locator(".count-view").count()).toBe(0);
  await page.close();
});
