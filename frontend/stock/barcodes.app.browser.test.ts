// The barcodes view in the whole demo application: Paracetamol gets its
// in-store code, three labels print as a sheet whose symbols decode, the
// Khmer sheet embeds its Khmer face, and the register finds the new code.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { appPerFile, LOCAL_TODAY as today, openAs, scanKeys } from "../test/appBrowser";
import { catchPrints, decodeByColumn, printed, printToFiles } from "../test/printCapture";

const app = appPerFile();

const CODE = "2000000000015";

async function openBarcodes(lang: "en" | "km"): Promise<Page> {
  const page = await openAs(app, "owner", { lang, width: 1280, setAside: true });
  await page.locator(`nav.nav button[aria-label="${translate(lang, "barcodes")}"]`).click();
  await page.locator(".bc-tbl tbody b").first().waitFor();
  await catchPrints(page);
  return page;
}
const productRow = (page: Page) =>
  page.locator(".bc-tbl tbody tr", { has: page.locator("b", { hasText: /^Paracetamol 500 mg$/ }) });

/** Generates Paracetamol's code and queues three of its labels. */
async function generateAndQueue(page: Page, lang: "en" | "km"): Promise<void> {
  const row = productRow(page);
  await row.getByRole("button", { name: translate(lang, "generate_code") }).click();
  await expect.poll(() => page.locator(".toast").last().textContent()).toBe(translate(lang, "code_assigned"));
  await expect.poll(() => row.locator(".mono").textContent()).toBe(CODE);
  const labels = row.getByRole("button", { name: translate(lang, "add_labels") });
  for (let i = 0; i < 3; i++) await labels.click();
  await expect.poll(() => page.locator(".print-sheet .bc-label").count()).toBe(3);
}

async function shots(page: Page, lang: "en" | "km"): Promise<void> {
  await page.locator(".toast").first().waitFor({ state: "detached" });
  await page.evaluate(() => {
    document.querySelector(".bc-products .tbl-wrap")?.scrollTo(0, 0);
    for (let el = document.querySelector(".bc-view")?.parentElement; el; el = el.parentElement) el.scrollTop = 0;
    window.scrollTo(0, 0);
  });
  await app.shot(page, `barcodes-${lang}-1280`);
  await page.setViewportSize({ width: 800, height: 1000 });
  await app.shot(page, `barcodes-${lang}-800`);
  await page.evaluate(() => document.querySelector(".bc-preview")?.scrollIntoView());
  await app.shot(page, `barcodes-sheet-${lang}-800`);
  await page.setViewportSize({ width: 1280, height: 860 });
}

describe("barcodes and label sheets", () => {
  it("gives Paracetamol 2000000000015, prints three labels that decode, and the register scans it", async () => {
    const page = await openBarcodes("en");
    const row = productRow(page);
    expect(await row.locator("td").nth(1).textContent()).toBe("—");
    expect(await row.getByRole("button", { name: "Generate barcode" }).isVisible()).toBe(true);
    await generateAndQueue(page, "en");

    expect(await page.locator(".bc-queue .bdg").textContent()).toBe("3 labels");
    const labels = await page.locator(".print-sheet .bc-label").evaluateAll((els) =>
      els.map((el) => {
        const svg = el.querySelector("svg")!;
        return [
          el.querySelector(".bc-name")!.textContent,
          el.querySelector(".bc-sub")!.textContent,
          svg.getAttribute("aria-label"),
          svg.getAttribute("viewBox"),
          svg.querySelector("text")!.textContent,
        ];
      }),
    );
    expect(labels).toEqual(Array(3).fill(["Paracetamol 500 mg", "tablet · $0.07", CODE, "0 0 214 82", "2 000000 000015"]));
    await shots(page, "en");

    await page.getByRole("button", { name: "Print labels" }).click();
    const doc = await printed(page, 0);
    expect(doc.title).toBe(`Labels-${today}`);
    const files = await printToFiles(page, app.origin, doc, "labels-en-chromium");
    expect(decodeByColumn(files.pdf, 4)).toEqual(Array(3).fill(`EAN-13:${CODE}`));

    await page.locator(`nav.nav button[aria-label="Register"]`).click();
    await page.locator(".ptile").first().waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await scanKeys(page, CODE + "\n");
    await expect.poll(() => page.locator(".cart").innerText()).toContain("Paracetamol 500 mg");
    expect(await page.locator(".cart").innerText()).toContain("$0.07 each");
    await page.close();
  });

  it("in Khmer the sheet reads the Khmer unit word and prints it in the Khmer face", async () => {
    const page = await openBarcodes("km");
    await generateAndQueue(page, "km");
    expect(await page.locator(".print-sheet .bc-sub").first().textContent()).toBe("គ្រាប់ · $0.07");
    await shots(page, "km");

    await page.getByRole("button", { name: translate("km", "print_labels") }).click();
    const files = await printToFiles(page, app.origin, await printed(page, 0), "labels-km-chromium");
    expect(files.fonts).toMatch(/NotoSansKhmer.*yes/);
    expect(decodeByColumn(files.pdf, 4)).toHaveLength(3);
    await page.close();
  });
});
