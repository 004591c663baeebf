// Receiving a delivery in the whole demo application, signed in at the PIN pad.
import { expect, it } from "vitest";
import { appPerFile, LOCAL_TODAY as localToday, openAs } from "../test/appBrowser";

const app = appPerFile();

const aYearAhead = `${Number(localToday.slice(0, 4)) + 1}${localToday.slice(4)}`;

it("the owner receives a delivery from the menu", async () => {
  const page = await openAs(app, "owner", { setAside: true });
  await page.locator("nav.nav button[aria-label='Purchasing']").click();
  const invoice = page.locator("#recv-invoice");
  await expect.poll(() => invoice.inputValue()).toBe("INV-1247");

  const line = page.locator(".recv-tbl tbody tr").first();
  await line.locator(".ppick input").click();
  await line.locator(".ppick input").fill("Ibuprofen");
  await line.locator(".ppick input").press("Enter");
  await line.getByLabel("Expiry", { exact: true }).fill(aYearAhead);
  await line.getByLabel("Qty").fill("10");
  await line.locator("select[aria-label='Total cost']").selectOption("khr");
  await line.locator(".money-in input").pressSequentially("41000");
  await page.getByText("Post delivery to stock").click();
  await expect.poll(() => page.locator(".toast").last().textContent()).toBe("Delivery added to stock");
  await expect.poll(() => invoice.inputValue()).toBe("INV-1248");
  expect(await page.locator(".past-row").first().locator("td").allTextContents()).toEqual([
    "▸",
    expect.any(String),
    "Riverbend Medical Wholesale",
    "INV-1247",
    "1",
    "$10.00",
  ]);
  await page.close();
});
