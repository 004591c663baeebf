// Receiving stock and the suppliers list in chromium over the demo data, with screenshots.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { AFTERNOON, LOCAL_TODAY as localToday, type Screens, settled, sideways, startScreens } from "../test/screens/harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 180_000);
afterAll(() => screens?.close());

// The demo's expiry dates are UTC dates: run the page clock after 07:00 local
const aYearAhead = `${Number(localToday.slice(0, 4)) + 1}${localToday.slice(4)}`;

// English at 1280 px is taken by the tests that post and save.
const LOOKS = [
  ["km", 1280],
  ["en", 820],
  ["km", 820],
  ["km", 700],
  ["km", 600],
] as const;

const rows = (page: Page) => page.locator(".recv-tbl tbody tr");
const lastToast = (page: Page) => page.locator(".toast").last();

async function pickProduct(page: Page, row: number, query: string) {
  const field = rows(page).nth(row).locator(".ppick input");
  await field.click();
  await field.fill(query);
  await field.press("Enter");
}

describe("purchasing", () => {
  it("refuses expired stock, posts a riel-costed delivery and unfolds it", async () => {
    const page = await screens.open("purchasing", { time: AFTERNOON });
    const invoice = page.locator("#recv-invoice");
    await expect.poll(() => invoice.inputValue()).toBe("INV-1247");
    const supplier = await page.locator("#recv-supplier").inputValue();

    await pickProduct(page, 0, "Ibuprofen");
    const line = rows(page).first();
    await line.getByLabel("Expiry", { exact: true }).fill(localToday);
    await line.getByLabel("Qty").fill("10");
    await line.locator("select[aria-label='Total cost']").selectOption("khr");
    await line.locator(".money-in input").pressSequentially("41000");
    expect(await line.locator(".money-in input").inputValue()).toBe("41,000");
    await page.getByText("Add line").click();
    await rows(page).nth(1).getByLabel("Qty").fill("0");
    await page.getByText("Post delivery to stock").click();
    await expect.poll(() => lastToast(page).textContent()).toBe(
      "The expiry date on the marked line has already passed. Expired stock cannot be received.",
    );
    expect(await page.locator(".recv-tbl tr.row-bad").count()).toBe(2);
    await screens.shot(page, "purchasing-marked-en-1280");

    await rows(page).nth(1).getByLabel("Remove line").click();
    await line.getByLabel("Expiry", { exact: true }).fill(aYearAhead);
    await page.getByText("Post delivery to stock").click();
    await expect.poll(() => lastToast(page).textContent()).toBe("Delivery added to stock");
    await expect.poll(() => invoice.inputValue()).toBe("INV-1248");
    expect(await page.locator("#recv-supplier").inputValue()).toBe(supplier);
    expect(await page.evaluate(() => window.__screensDb!.all("SELECT batch_no, expiry, qty_received FROM product_batches WHERE batch_no LIKE 'LOT-%'"))).toEqual([
      { batch_no: "LOT-0001", expiry: aYearAhead, qty_received: 10 },
    ]);

    const first = page.locator(".past-row").first();
    await expect.poll(() => first.textContent()).toContain("INV-1247");
    const cells = await first.locator("td").allTextContents();
    expect(cells.slice(3)).toEqual(["INV-1247", "1", "$10.00"]);
    await first.click();
    const unfolded = page.locator(".past-lines tbody tr").first();
    await expect.poll(() => unfolded.locator("td").allTextContents()).toEqual([
      "Ibuprofen 400 mg",
      "LOT-0001",
      expect.any(String),
      "10",
      "10",
      "$10.00",
    ]);
    expect(await unfolded.locator(".bdg-good").textContent()).toBe("10");
    await page.locator(".past-row").nth(1).click();
    await page.locator(".past-lines").nth(1).waitFor();
    await screens.shot(page, "purchasing-en-1280");
    await page.close();
  });

  it("counts a box of 100 in tablets", async () => {
    const page = await screens.open("purchasing", { time: AFTERNOON });
    await pickProduct(page, 0, "Paracetamol 500 mg");
    const line = rows(page).first();
    await line.getByLabel("Unit").selectOption({ label: "box of 100" });
    await line.getByLabel("Qty").fill("3");
    expect(await line.locator(".recv-eq").textContent()).toBe("= 300 tablets");
    await page.close();
  });

  it.each(LOOKS)("looks right in %s at %i px", async (lang, width) => {
    const page = await screens.open("purchasing", { lang, width, time: AFTERNOON });
    await expect.poll(() => page.locator("#recv-invoice").inputValue()).toBe("INV-1247");
    await pickProduct(page, 0, "Paracetamol 500 mg");
    await rows(page).first().locator("select").first().selectOption({ index: 2 });
    await rows(page).first().locator("input[inputmode='numeric']").first().fill("3");
    // A scan's worth in the cost is named under it, inside the line.
    await rows(page).first().locator(".money-in input").fill("8851234500031");
    await expect.poll(() => rows(page).first().locator(".money-note").textContent()).toBe(translate(lang, "amount_too_big"));
    await page.locator(".recv-foot .btn-out").click();
    // A product bought only in its base unit shows that unit alone.
    await pickProduct(page, 1, "Ibuprofen 400 mg");
    await rows(page).nth(1).locator("input[inputmode='numeric']").first().fill("2");
    await page.locator(".recv-foot .btn-pri").click();
    await page.locator(".recv-tbl tr.row-bad").first().waitFor();
    await page.locator(".past-row").first().click();
    await page.locator(".past-lines").first().waitFor();
    expect(await sideways(page.locator(".recv-tbl"))).toBe(0);
    await screens.shot(page, `purchasing-${lang}-${width}`);
    await page.close();
  });
});

describe("suppliers", () => {
  it("shows a supplier without deliveries, finds one by its e-mail and dims an inactive one", async () => {
    const page = await screens.open("suppliers", { time: AFTERNOON });
    const row = (name: string) => page.locator(".sup-tbl tbody tr", { hasText: name });
    await row("Harbour Row Medical Trading").waitFor();
    expect((await row("Harbour Row Medical Trading").locator("td").allTextContents()).slice(1, 6)).toEqual([
      "—",
      "—",
      "0",
      "$0.00",
      "—",
    ]);

    await page.getByText("New supplier").click();
    await page.locator("#sup-name").fill("Mekong Medical Supply");
    await page.locator("#sup-email").fill("orders@mekong-med.example");
    await page.locator("#sup-note").fill("Calls before delivery");
    await settled(page.locator(".modal").last());
    await screens.shot(page, "suppliers-dialog-en-1280");
    await page.locator("#sup-email").press("Enter");
    await expect.poll(() => lastToast(page).textContent()).toBe("Saved");

    await page.getByPlaceholder("Supplier…").fill("mekong-med");
    await expect.poll(() => page.locator(".sup-tbl tbody tr").allTextContents()).toEqual([
      expect.stringContaining("Mekong Medical Supply"),
    ]);
    await page.getByPlaceholder("Supplier…").fill("");

    await row("Mekong Medical Supply").getByText("Edit").click();
    await page.getByLabel("Active supplier").uncheck();
    await page.locator(".modal-foot .btn-pri").click();
    await expect.poll(() => page.locator(".sup-tbl tbody tr").last().textContent()).toContain("Mekong Medical Supply");
    const dimmed = page.locator(".sup-tbl tbody tr").last();
    expect(await dimmed.evaluate((tr) => getComputedStyle(tr).opacity)).toBe("0.5");
    expect(await dimmed.textContent()).toContain("Inactive");
    await screens.shot(page, "suppliers-en-1280");
    await page.close();
  });

  it.each(LOOKS)("looks right in %s at %i px", async (lang, width) => {
    const page = await screens.open("suppliers", { lang, width, time: AFTERNOON });
    const first = page.locator(".sup-tbl tbody tr").first();
    await page.locator(".sup-tbl tbody tr").nth(3).waitFor();
    // The heads in the screen's language (a narrow window may scroll the table itself sideways).
    expect(await page.locator(".sup-tbl th").first().textContent()).toBe(translate(lang, "supplier"));
    await screens.shot(page, `suppliers-${lang}-${width}`);
    const name = await first.locator("td").first().innerText();
    await first.locator("button").click();
    const box = page.locator(".modal").last();
    await page.locator("#sup-name").waitFor();
    await settled(box);
    // The dialog holds the chosen supplier and fits the window.
    const shown = await page.locator("#sup-name").inputValue();
    expect(shown).not.toBe("");
    expect(name).toContain(shown);
    expect(await sideways(box)).toBe(0);
    expect(await box.locator("label[for=sup-name]").textContent()).toBe(translate(lang, "name"));
    await screens.shot(page, `suppliers-dialog-${lang}-${width}`);
    await page.close();
  });
});
