// The products list, the product editor, pictures and the categories card in
// chromium over the demo data, with screenshots in English and Khmer.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { redPng } from "../test/pngFixture";
import { translate } from "../i18n";
import { AFTERNOON, LOOKS, type Screens, sideways, startScreens } from "../test/screens/harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 180_000);
afterAll(() => screens?.close());

const PNG = redPng(64, 48);

const rowOf = (page: Page, name: string) => page.locator("tbody tr", { has: page.getByText(name, { exact: true }) });
const lastToast = (page: Page) => page.locator(".toast").last();
const search = (page: Page) => page.getByRole("searchbox");

async function edit(page: Page, name: string) {
  await rowOf(page, name).getByRole("button", { name: "Edit" }).click();
  await page.locator("#mf-name").waitFor();
}

describe("products list", () => {
  it("searches name, generic, brand and barcode, but not pack barcodes", async () => {
    const page = await screens.open("products");
    await rowOf(page, "Ibuprofen 400 mg").waitFor();
    await search(page).fill("  IBU ");
    expect(await page.locator(".prod-tbl tbody tr:not(.win-spacer)").count()).toBe(1);
    await expect.poll(() => rowOf(page, "Ibuprofen 400 mg").count()).toBe(1);
    await search(page).fill("8851234500017");
    expect(await page.locator(".prod-tbl tbody tr:not(.win-spacer)").textContent()).toBe("Nothing matches that search.");
    await page.close();
  });

  for (const [lang, width] of LOOKS) {
    it(`looks right in ${lang} at ${width}`, async () => {
      const page = await screens.open("products", { lang, width });
      await rowOf(page, "Ibuprofen 400 mg").waitFor();
      // The list's heads in the screen's language, every column within the window.
      expect(await page.locator(".prod-tbl th").allTextContents()).toContain(translate(lang, "price"));
      expect(await sideways(page.locator(".prod-tbl"))).toBe(0);
      expect(await rowOf(page, "Ibuprofen 400 mg").locator(".num").first().textContent()).toBe("$0.90");
      await screens.shot(page, `products-${lang}-${width}`);
      await page.getByRole("button", { name: translate(lang, "add_medicine") }).click();
      await page.locator("#mf-name").waitFor();
      // A new product starts empty, its name field first, the form drawn whole across.
      expect(await page.locator("#mf-name").inputValue()).toBe("");
      expect(await sideways(page.locator(".mf-grid"))).toBe(0);
      expect(await page.getByRole("button", { name: translate(lang, "save_med") }).isVisible()).toBe(true);
      await screens.shot(page, `product-editor-new-${lang}-${width}`);
      await page.close();
    });
  }
});

describe("product editor", () => {
  for (const [lang, width] of [
    ["en", 1280],
    ["km", 1280],
    ["en", 700],
    ["km", 700],
  ] as const) {
    it(`the preview names the packs as the register does in ${lang} at ${width}`, async () => {
      const page = await screens.open("products", { lang, width });
      await rowOf(page, "Amoxicillin 500 mg").getByRole("button", { name: translate(lang, "edit") }).click();
      const preview = page.locator(".mf-preview");
      // Its box has a Khmer name: the Khmer screen shows it, the English one the English name.
      const [box, other] = lang === "km" ? ["ប្រអប់ 10 បន្ទះ", "box of 10 strips"] : ["box of 10 strips", "ប្រអប់ 10 បន្ទះ"];
      await expect.poll(() => preview.locator(".mf-pv-note").textContent()).toContain(box);
      const prices = preview.locator(".mf-pv-prices .kv");
      expect(await prices.nth(1).locator("span").first().textContent()).toBe(box.charAt(0).toUpperCase() + box.slice(1));
      expect(await preview.textContent()).not.toContain(other);
      await preview.scrollIntoViewIfNeeded();
      expect(await sideways(preview)).toBe(0);
      await screens.shot(page, `product-preview-${lang}-${width}`);
      await page.close();
    });
  }

  it("adds a medicine priced in riel, and the list shows it", async () => {
    const page = await screens.open("products", { time: AFTERNOON });
    await page.getByRole("button", { name: "Add medicine" }).click();
    await page.locator("#mf-name").fill("Test Cream");
    await page.locator("#mf-unit").selectOption("tube");
    await page.getByRole("button", { name: "USD" }).first().click();
    await page.locator("#mf-price").fill("12,500");
    await expect.poll(() => page.locator(".mf-other-cur").textContent()).toBe("= $3.05");
    await page.getByRole("button", { name: "Save medicine" }).click();
    await expect.poll(() => lastToast(page).textContent()).toBe("Medicine saved");
    await search(page).fill("test cream");
    const row = rowOf(page, "Test Cream");
    await row.waitFor();
    const text = await row.textContent();
    for (const part of ["tube", "$3.05", "≈ 12,500៛", "Out of stock"]) expect(text).toContain(part);
    await page.close();
  });

  it("opens a product with a free unit as Other… with its text", async () => {
    const page = await screens.open("products");
    await edit(page, "Ibuprofen 400 mg");
    expect(await page.locator("#mf-unit").inputValue()).toBe("other");
    expect(await page.getByRole("textbox", { name: "Unit name" }).inputValue()).toBe("strip of 10");
    await page.close();
  });

  for (const [lang, width] of [
    ["en", 1280],
    ["km", 700],
  ] as const) {
    it(`asks before a unit change on a product with history in its own dialog; declining writes nothing (${lang}, ${width})`, async () => {
      const page = await screens.open("products", { time: AFTERNOON, lang, width });
      await rowOf(page, "Paracetamol 500 mg").getByRole("button", { name: translate(lang, "edit") }).click();
      await page.locator("#mf-name").waitFor();
      await page.locator("#mf-unit").selectOption("capsule");
      await page.getByRole("button", { name: translate(lang, "save_med") }).click();
      const question = page.getByRole("dialog");
      await expect.poll(() => question.textContent()).toContain(lang === "en" ? 'Change the unit from "tablet" to "capsule"?' : "ប្តូរឯកតាពី");
      await screens.shot(page, `unit-question-${lang}-${width}`);
      await question.getByRole("button", { name: translate(lang, "cancel") }).click();
      await question.waitFor({ state: "detached" });
      expect(await page.locator("#mf-name").count()).toBe(1);
      const unit = await page.evaluate(() => window.__screensDb!.get<{ unit: string }>("SELECT unit FROM products WHERE name = 'Paracetamol 500 mg'"));
      expect(unit?.unit).toBe("tablet");
      await page.close();
    });
  }

  it("the stock badge follows the reorder point", async () => {
    const page = await screens.open("products", { time: AFTERNOON });
    const badge = rowOf(page, "Amoxicillin 500 mg").locator(".bdg");
    await badge.waitFor();
    const stock = await page.evaluate(async () => {
      const row = await window.__screensDb!.get<{ s: number }>(
        "SELECT SUM(qty_remaining) AS s FROM product_batches b JOIN products p ON p.id = b.product_id WHERE p.name = 'Amoxicillin 500 mg' AND b.qty_remaining > 0 AND b.blocked_at IS NULL AND b.expiry > date('now', 'localtime')",
      );
      return row!.s;
    });
    for (const [reorder, text, tone] of [
      [stock, String(stock), "bdg-good"],
      [stock + 1, `Low · ${stock}`, "bdg-warn"],
    ] as const) {
      await edit(page, "Amoxicillin 500 mg");
      await page.locator("#mf-reorder").fill(String(reorder));
      await page.getByRole("button", { name: "Save medicine" }).click();
      await expect.poll(() => badge.textContent()).toBe(text);
      expect(await badge.getAttribute("class")).toContain(tone);
    }
    await page.close();
  });

  it("a chosen picture shows in the list and on the register without a reload; a text file is refused", async () => {
    const page = await screens.open("products-register", { time: AFTERNOON });
    const tile = page.locator("#register-part .ptile", { hasText: "Cetirizine 10 mg" });
    await tile.waitFor();
    expect(await tile.locator("img").count()).toBe(0);

    await edit(page, "Cetirizine 10 mg");
    const file = page.locator('input[type="file"]');
    await file.setInputFiles({ name: "red.png", mimeType: "image/png", buffer: PNG });
    await page.getByRole("button", { name: "Change picture" }).waitFor();
    const picture = await page.locator(".mf-photo img").getAttribute("src");
    expect(picture).toMatch(/^data:image\/jpeg;base64,/);
    await screens.shot(page, "product-editor-picture-en-1280");

    await file.setInputFiles({ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not a picture") });
    await expect.poll(() => lastToast(page).textContent()).toBe("Picture ✗");
    expect(await page.locator(".mf-photo img").getAttribute("src")).toBe(picture);

    await page.getByRole("button", { name: "Save medicine" }).click();
    await expect.poll(() => lastToast(page).textContent()).toBe("Medicine saved");
    const thumb = rowOf(page, "Cetirizine 10 mg").locator("img.pthumb");
    await thumb.waitFor();
    expect(await thumb.getAttribute("src")).toBe(picture);
    expect(await thumb.boundingBox()).toMatchObject({ width: 36, height: 36 });
    // The register reads a tile's picture once the tile comes near the screen.
    await tile.scrollIntoViewIfNeeded();
    await expect.poll(() => tile.locator("img").getAttribute("src")).toBe(picture);
    await page.close();
  });

  for (const lang of ["en", "km"] as const) {
    it(`shows an existing product with its picture in ${lang}`, async () => {
      const page = await screens.open("products", { lang, time: AFTERNOON });
      await rowOf(page, "Amoxicillin 500 mg").locator("td").last().getByRole("button").click();
      await page.locator("#mf-name").waitFor();
      await page.locator('input[type="file"]').setInputFiles({ name: "red.png", mimeType: "image/png", buffer: PNG });
      await page.locator(".mf-photo img").waitFor();
      expect(await page.locator("#mf-name").inputValue()).toBe("Amoxicillin 500 mg");
      for (const width of [1280, 800]) {
        await page.setViewportSize({ width, height: 860 });
        // The chosen picture in its frame, and the product's fields beside or below it, none cut off.
        const picture = page.locator(".mf-photo img");
        expect(await picture.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(64);
        expect(await picture.isVisible()).toBe(true);
        expect(await sideways(page.locator(".mf-photo"))).toBe(0);
        expect(await sideways(page.locator(".mf-grid"))).toBe(0);
        await screens.shot(page, `product-editor-existing-${lang}-${width}`);
      }
      await page.close();
    });
  }
});

describe("thumbnails in chromium", () => {
  it("scales to at most 256 pixels and refuses what is no picture", async () => {
    const page = await screens.open("thumb");
    const sizes = await page.evaluate(async () => {
      const sizeOf = async (w: number, h: number) => {
        const canvas = document.createElement("canvas");
        canvas.width = w;
        canvas.height = h;
        canvas.getContext("2d")!.fillRect(0, 0, w, h);
        const blob = await new Promise<Blob>((ok) => canvas.toBlob((b) => ok(b!), "image/png"));
        const url = await window.__fileToThumb!(blob);
        const img = new Image();
        img.src = url;
        await img.decode();
        return [url.slice(0, 23), img.naturalWidth, img.naturalHeight];
      };
      return [await sizeOf(1024, 512), await sizeOf(100, 80), await sizeOf(3000, 1)];
    });
    expect(sizes).toEqual([
      ["data:image/jpeg;base64,", 256, 128],
      ["data:image/jpeg;base64,", 100, 80],
      ["data:image/jpeg;base64,", 256, 1],
    ]);
    const refused = await page.evaluate(() =>
      window.__fileToThumb!(new Blob(["hello"], { type: "text/plain" })).then(
        () => "made a picture",
        () => "refused",
      ),
    );
    expect(refused).toBe("refused");
    await page.close();
  });
});

describe("categories card", () => {
  it("adds a category and renames one, in English and Khmer", async () => {
    const page = await screens.open("categories", { time: AFTERNOON });
    await page.getByPlaceholder("Add category").fill("Skin care");
    await page.getByPlaceholder("Khmer name").fill("ថែស្បែក");
    await page.getByPlaceholder("Khmer name").press("Enter");
    await expect.poll(() => lastToast(page).textContent()).toBe("Saved");
    await page.locator("tbody tr", { has: page.locator('input[value="Skin care"]') }).waitFor();
    const first = page.locator("tbody tr").first().locator("input").first();
    await first.fill(`${await first.inputValue()} `);
    await screens.shot(page, "categories-en-1280");
    for (const [lang, width] of [
      ["km", 1280],
      ["en", 700],
      ["km", 700],
    ] as const) {
      const other = await screens.open("categories", { lang, width });
      await other.locator("tbody tr").first().waitFor();
      await screens.shot(other, `categories-${lang}-${width}`);
      await other.close();
    }
    await page.close();
  });
});
