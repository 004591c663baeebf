// The barcode look-up and name suggestions in the product editor, in chromium:
// first over the test catalogue, then as shipped (empty catalogue). The three
// databases and the picture host are answered by routes; the page's own
// origin passes, and a request to anywhere else fails the test.
import path from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { AFTERNOON, type Screens, startScreens } from "../test/screens/harness";

const here = path.dirname(fileURLToPath(import.meta.url));
const FOOD = "https://world.openfoodfacts.org";
const BEAUTY = "https://world.openbeautyfacts.org";
const PRODUCTS = "https://world.openproductsfacts.org";
const UNKNOWN = "0012345678905";
const PICTURE = `https://images.openbeautyfacts.org/images/products/001/234/567/8905/front_en.3.200.jpg`;
const CORS = { "Access-Control-Allow-Origin": "*" };

type Answer = (route: Route) => Promise<void>;
const json = (data: unknown, status = 200): Answer => (route) =>
  route.fulfill({ status, headers: { ...CORS, "Content-Type": "application/json" }, body: JSON.stringify(data) });
const abort: Answer = (route) => route.abort("connectionrefused");

interface Traffic {
  /** Requests that reached the databases or the picture host, in order. */
  asked: string[];
  /** Requests to anywhere else: must stay empty. */
  stray: string[];
}

/** Routes every request of the page: `answers` by exact address (others on the databases' hosts are aborted). */
async function guard(page: Page, answers: Record<string, Answer> = {}): Promise<Traffic> {
  const own = new URL(page.url()).origin;
  const traffic: Traffic = { asked: [], stray: [] };
  const databases = /^https:\/\/([a-z0-9-]+\.)*(openfoodfacts|openbeautyfacts|openproductsfacts)\.org\//;
  await page.route("**/*", async (route) => {
    const url = route.request().url();
    if (url.startsWith(`${own}/`)) return route.continue();
    if (!databases.test(url)) {
      traffic.stray.push(url);
      return route.abort("blockedbyclient");
    }
    traffic.asked.push(url);
    return (answers[url] ?? abort)(route);
  });
  return traffic;
}

const productUrl = (host: string, digits: string) =>
  `${host}/api/v2/product/${digits}.json?fields=product_name,product_name_en,brands,quantity,image_front_small_url,image_front_url`;
const status = (page: Page) => page.locator(".mf-lookup");

/** The products screen with the editor open on a new product. */
async function newProduct(screens: Screens, opts: { lang?: "en" | "km"; width?: number } = {}): Promise<Page> {
  const page = await screens.open("products", { ...opts, time: AFTERNOON, height: 900 });
  await page.locator(".btn-pri").first().click();
  await page.locator("#mf-name").waitFor();
  return page;
}

/** A real JPEG made by the browser. */
async function jpegOf(page: Page): Promise<Buffer> {
  const url = await page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 160;
    canvas.height = 120;
    const ctx = canvas.getContext("2d")!;
    ctx.fillStyle = "#2a7ab8";
    ctx.fillRect(0, 0, 160, 120);
    ctx.fillStyle = "#f4f4f4";
    ctx.fillRect(40, 20, 80, 80);
    return canvas.toDataURL("image/jpeg", 0.9);
  });
  return Buffer.from(url.split(",")[1], "base64");
}

const WIDTHS = [
  ["en", 1280],
  ["km", 1280],
  ["en", 800],
  ["km", 800],
] as const;

describe("with the test catalogue", () => {
  let screens: Screens;
  beforeAll(async () => {
    screens = await startScreens({ configFile: path.join(here, "../test/screens/vite.catalog.config.ts") });
  }, 180_000);
  afterAll(() => screens?.close());

  it.each(WIDTHS)("a catalogue barcode fills only the blank fields, asking no database (%s at %i px)", async (lang, width) => {
    const page = await newProduct(screens, { lang, width });
    const traffic = await guard(page);
    await page.locator("#mf-name").fill("Our own name");
    await page.locator("#mf-barcode").fill("2000000000015");
    const filled = lang === "en" ? "Details filled from the built-in catalog" : "ព័ត៌មានបានបំពេញពី បញ្ជីផលិតផលក្នុងកម្មវិធី";
    await expect.poll(() => status(page).textContent()).toBe(filled);
    expect(await page.locator("#mf-name").inputValue()).toBe("Our own name");
    expect(await page.locator("#mf-strength").inputValue()).toBe("10 mg");
    await page.locator(".mf-more").click();
    expect(await page.locator("#mf-brand").inputValue()).toBe("Tonle Pharma");
    expect(await page.locator("#mf-generic").inputValue()).toBe("Zelvixine");
    expect(await page.locator("#mf-form").inputValue()).toBe("");
    expect(traffic).toEqual({ asked: [], stray: [] });
    await screens.shot(page, `product-lookup-catalog-${lang}-${width}`);
    await page.close();
  });

  it.each(WIDTHS)("an unknown code goes on past a 404 to the next database, and its picture shows as a thumbnail (%s at %i px)", async (lang, width) => {
    const page = await newProduct(screens, { lang, width });
    const jpeg = await jpegOf(page);
    const traffic = await guard(page, {
      [productUrl(FOOD, UNKNOWN)]: json({ status: 0 }, 404),
      [productUrl(BEAUTY, UNKNOWN)]: json({
        status: 1,
        product: { product_name: "Rosewater Toner", brands: "Petal Works,Other", quantity: "200 ml", image_front_small_url: PICTURE },
      }),
      [PICTURE]: (route) => route.fulfill({ status: 200, headers: { ...CORS, "Content-Type": "image/jpeg" }, body: jpeg }),
    });
    await page.locator("#mf-barcode").fill(UNKNOWN);
    const filled = lang === "en" ? "Details filled from Open Beauty Facts" : "ព័ត៌មានបានបំពេញពី Open Beauty Facts";
    await expect.poll(() => status(page).textContent()).toBe(filled);
    expect(await page.locator("#mf-name").inputValue()).toBe("Rosewater Toner");
    for (const img of [".mf-photo img", ".mf-preview img"]) {
      expect(await page.locator(img).getAttribute("src")).toMatch(/^data:image\/jpeg;base64,/);
    }
    expect(traffic).toEqual({ asked: [productUrl(FOOD, UNKNOWN), productUrl(BEAUTY, UNKNOWN), PICTURE], stray: [] });
    await screens.shot(page, `product-lookup-filled-${lang}-${width}`);
    await page.close();
  });

  it.each(WIDTHS)("shows where it searches, then that nothing was found; the form stays usable (%s at %i px)", async (lang, width) => {
    const page = await newProduct(screens, { lang, width });
    let release: () => void = () => undefined;
    const held = new Promise<void>((ok) => (release = ok));
    const traffic = await guard(page, {
      [productUrl(FOOD, UNKNOWN)]: async (route) => {
        await held;
        await route.abort("connectionrefused");
      },
    });
    await page.locator("#mf-barcode").fill(UNKNOWN);
    const searching = lang === "en" ? "Searching Open Food Facts…" : "កំពុងស្វែងរកក្នុង Open Food Facts…";
    await expect.poll(() => status(page).textContent()).toBe(searching);
    await screens.shot(page, `product-lookup-searching-${lang}-${width}`);
    release();
    const none = lang === "en" ? "No match found online — fill it in by hand" : "រកមិនឃើញតាមអ៊ីនធឺណិតទេ — សូមបំពេញដោយដៃ";
    await expect.poll(() => status(page).textContent()).toBe(none);
    await screens.shot(page, `product-lookup-none-${lang}-${width}`);
    expect(traffic.asked).toEqual([productUrl(FOOD, UNKNOWN), productUrl(BEAUTY, UNKNOWN), productUrl(PRODUCTS, UNKNOWN)]);
    expect(traffic.stray).toEqual([]);
    if (lang === "en" && width === 1280) {
      await page.locator("#mf-name").fill("Hand Typed Balm");
      await page.locator("#mf-price").fill("2.50");
      await page.getByRole("button", { name: "Save medicine" }).click();
      await expect.poll(() => page.locator(".toast").last().textContent()).toBe("Medicine saved");
      const saved = await page.evaluate(() =>
        window.__screensDb!.get<{ barcode: string }>("SELECT barcode FROM products WHERE name = 'Hand Typed Balm'"),
      );
      expect(saved?.barcode).toBe(UNKNOWN);
    }
    await page.close();
  });

  it.each(WIDTHS)("the first three letters of a name list its suggestions, names first, then brands (%s at %i px)", async (lang, width) => {
    const page = await newProduct(screens, { lang, width });
    const traffic = await guard(page);
    await page.locator("#mf-name").pressSequentially("Zel");
    const list = page.locator(".mf-suggest [role=option]");
    await expect.poll(() => list.allTextContents()).toEqual([
      "Zelvora Balm",
      "Zelvix 10 mg",
      "Zelvox 10 mg",
      "Qarim Syrup",
      "Amberlo Lozenges",
      "Ozel",
      "Vortena Drops",
      "Pramizel Cream",
    ]);
    await screens.shot(page, `product-suggestions-${lang}-${width}`);
    await list.filter({ hasText: "Zelvix 10 mg" }).click();
    expect(await page.locator("#mf-name").inputValue()).toBe("Zelvix 10 mg");
    expect(await list.count()).toBe(0);
    expect(traffic).toEqual({ asked: [], stray: [] });
    await page.close();
  });
});

describe("as shipped", () => {
  let screens: Screens;
  beforeAll(async () => {
    screens = await startScreens();
  }, 180_000);
  afterAll(() => screens?.close());

  it("suggests no names and, with every database unreachable, finds nothing, asking nowhere else", async () => {
    const page = await newProduct(screens);
    const traffic = await guard(page);
    await page.locator("#mf-name").pressSequentially("Paracetamol");
    await page.locator("#mf-barcode").fill("2000000000015");
    await expect.poll(() => status(page).textContent()).toBe("No match found online — fill it in by hand");
    // The name's search was due before the code's and goes through the same catalogue, so it
    // has answered; with the page's clock run on, whatever a timer would still show is there
    // too, and the name field shows what it found as soon as it has the focus again.
    await page.clock.runFor(2_500);
    await page.locator("#mf-name").focus();
    expect(await page.locator(".mf-suggest").count()).toBe(0);
    expect(traffic).toEqual({
      asked: [productUrl(FOOD, "2000000000015"), productUrl(BEAUTY, "2000000000015"), productUrl(PRODUCTS, "2000000000015")],
      stray: [],
    });
    await page.close();
  });
});
