// The register in chromium over the demo data: scans typed as a scanner
// types them, the unit panel and picker, the search field's Enter rule, the
// stock limits, the discount field, when scans must not land, the narrow
// sheet and product pictures; and, on the same page, the sales chart's axis.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { scanKeys, scanOnce } from "../test/appBrowser";
import { AFTERNOON, type Screens, startScreens } from "../test/screens/harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 120_000);
afterAll(() => screens?.close());

const open = (opts: { lang?: "en" | "km"; width?: number; role?: "owner" | "cashier"; sql?: string } = {}) =>
  screens.open("register", { fixedTime: AFTERNOON, role: "cashier", ...opts });


const total = (page: Page) => page.locator(".cart .grand .sr").textContent();
// The riel line as a reader hears it: the rolling digits' plain copy, not their strips.
const riel = (page: Page) =>
  page.locator(".cart .khr").evaluate((el) => {
    const copy = el.cloneNode(true) as HTMLElement;
    copy.querySelectorAll(".roll-vis").forEach((v) => v.remove());
    return (copy.textContent ?? "").replace(/\s+/g, " ").trim();
  });
const lineNames = (page: Page) => page.locator(".cart .cline .cn").allTextContents();
const toasts = (page: Page) => page.locator(".toast").allInnerTexts();
const tile = (page: Page, name: string) => page.locator(".ptile", { has: page.locator(".pn", { hasText: name }) });
// Products, stock and packs are in once a tile shows its pack chips.
const waitTiles = (page: Page) => page.locator(".ptile .pchips").first().waitFor();
/** A screenshot once the rolling figures have come to rest. */
async function shot(page: Page, name: string): Promise<void> {
  await page.waitForTimeout(900);
  await screens.shot(page, name);
}

describe("scanning and the cart", () => {
  it("adds Ibuprofen once per scan and shows dollars and riel", async () => {
    const page = await open();
    await waitTiles(page);
    await scanOnce(page, "8851234500031");
    await scanOnce(page, "8851234500031");
    await expect.poll(() => lineNames(page)).toEqual(["Ibuprofen 400 mg"]);
    await expect.poll(() => page.getByRole("textbox", { name: "qty" }).inputValue()).toBe("2");
    await expect.poll(() => total(page)).toBe("$1.80");
    await expect.poll(() => riel(page)).toBe("≈ 7,400៛");
    expect(await page.getByRole("button", { name: "Charge $1.80" }).isEnabled()).toBe(true);
    await page.locator(".cart .cb .mono").first().filter({ hasNotText: "…" }).waitFor();
    await shot(page, "register-en-1280");
    await page.close();
  });

  it("sells a scanned strip as a box of 100 on one line, and says what leaves the stock", async () => {
    const page = await open();
    await waitTiles(page);
    await scanOnce(page, "8851234500017");
    await expect.poll(() => total(page)).toBe("$0.60");
    await page.getByRole("button", { name: "Sell as" }).click();
    await page.getByRole("option", { name: /box of 100/ }).click();
    await expect.poll(() => lineNames(page)).toEqual(["Paracetamol 500 mg"]);
    expect(await page.getByRole("button", { name: "Sell as" }).textContent()).toContain("box of 100");
    await expect.poll(() => total(page)).toBe("$5.50");
    await expect.poll(() => riel(page)).toBe("≈ 22,600៛");
    expect(await page.locator(".from-stock").textContent()).toBe("Paracetamol 500 mg: 100 tablets from stock");
    await page.close();
  });

  it("opens the unit panel for a product sold in packs and adds from it", async () => {
    const page = await open();
    await waitTiles(page);
    const para = tile(page, "Paracetamol 500 mg");
    await para.click();
    expect(await para.getAttribute("aria-pressed")).toBe("true");
    const panel = page.getByRole("group", { name: "Paracetamol 500 mg" });
    const before = await panel.locator(".sp-avail").textContent();
    const n = Number(before!.replace(/\D/g, ""));
    expect(before).toMatch(/^[\d,]+ tablets available$/);
    await panel.getByRole("button", { name: /strip of 10/ }).click();
    expect(await panel.locator(".sp-avail").textContent()).toBe(`${(n - 10).toLocaleString("en-US")} tablets available`);
    expect(await panel.locator(".sp-eq").textContent()).toMatch(/^Equivalent to \d+ boxes of 100/);
    await shot(page, "register-panel-en-1280");
    await page.keyboard.press("Escape");
    expect(await panel.count()).toBe(0);
    expect(await para.getAttribute("aria-pressed")).toBe("false");
    await page.close();
  });

  it("keeps a line within the stock: 13 Multivitamin refused, 12 taken", async () => {
    const page = await open();
    await waitTiles(page);
    await tile(page, "Multivitamin adult").click();
    const qty = page.getByRole("textbox", { name: "qty" });
    await qty.fill("13");
    await qty.press("Enter");
    await expect.poll(() => toasts(page)).toContain("Only 12 left in stock");
    expect(await qty.inputValue()).toBe("1");
    await qty.fill("12");
    await qty.press("Enter");
    await expect.poll(() => qty.inputValue()).toBe("12");
    await expect.poll(() => total(page)).toBe("$102.00");
    await page.close();
  });
});

describe("the search field's Enter", () => {
  it.each([
    ["an unknown eight-digit code warns", "12345678", ["No product matches 12345678"]],
    ["seven digits warn nothing", "1234567", []],
    ["a text some product still matches warns nothing", "88512345", []],
  ])("%s", async (_, typed, warned) => {
    const page = await open();
    await waitTiles(page);
    const field = page.getByRole("searchbox");
    await field.fill(typed);
    // Enter is handled, and its warning drawn, before the press returns: a
    // warning that is not there now is not coming.
    await field.press("Enter");
    expect(await toasts(page)).toEqual(warned);
    await expect.poll(() => lineNames(page)).toEqual([]);
    await page.close();
  });

  it("a scan into the search field adds the product and empties the field", async () => {
    const page = await open();
    await waitTiles(page);
    await page.getByRole("searchbox").focus();
    await scanKeys(page, "8851234500918\n");
    expect(await page.getByRole("button", { name: "Sell as" }).textContent()).toContain("box of 100");
    expect(await page.getByRole("searchbox").inputValue()).toBe("");
    await page.close();
  });
});

describe("the discount field", () => {
  it("keeps digits and one point, caps a percentage at 100 and empties on a change of type", async () => {
    const page = await open();
    await waitTiles(page);
    await scanOnce(page, "8851234500031");
    await scanOnce(page, "8851234500031");
    const field = page.getByRole("textbox", { name: "Discount" });
    await field.fill("150");
    expect(await field.inputValue()).toBe("100");
    await expect.poll(() => total(page)).toBe("$0.00");
    await page.getByRole("combobox", { name: "type" }).selectOption("usd");
    expect(await field.inputValue()).toBe("");
    await field.fill("0.3.5x");
    expect(await field.inputValue()).toBe("0.35");
    await expect.poll(() => total(page)).toBe("$1.45");
    await page.getByRole("combobox", { name: "type" }).selectOption("khr");
    await field.fill("4100");
    expect(await field.inputValue()).toBe("4,100");
    await expect.poll(() => total(page)).toBe("$0.80");
    // A scan while the field has the focus adds the product and leaves the field as it was.
    const qty = page.getByRole("textbox", { name: "qty" });
    await field.focus();
    await scanKeys(page, "8851234500031\n");
    await expect.poll(() => qty.inputValue()).toBe("3");
    expect(await field.inputValue()).toBe("4,100");
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await field.inputValue()).toBe("");
    await page.close();
  });
});

describe("scans that must not land", () => {
  const cases: [string, (page: Page) => Promise<void>][] = [
    [
      "the batch picker is open",
      async (page) => {
        await scanOnce(page, "8851234500031");
        await page.getByRole("button", { name: "Change" }).click();
        await page.getByRole("dialog").waitFor();
      },
    ],
    ["another kit dialog is open", (page) => page.click("#t-modal")],
    ["another view is shown", (page) => page.click("#t-active")],
    ["the screen is locked", (page) => page.click("#t-lock")],
  ];
  it.each(cases)("while %s", async (_, setUp) => {
    const page = await screens.open("register", { fixedTime: AFTERNOON, role: "cashier" });
    await page.goto(page.url() + "&switches=1");
    await waitTiles(page);
    await setUp(page);
    const before = await lineNames(page);
    // The page has handled every key when scanKeys returns, and a scan's line or
    // warning is drawn in the same task; what a timer would do a moment later
    // is done once the page's clock has run on.
    await scanKeys(page, "8851234500048\n");
    await page.clock.runFor(2_500);
    expect(await lineNames(page)).toEqual(before);
    expect(await toasts(page)).toEqual([]);
    await page.close();
  });
});

describe("narrow windows and Khmer", () => {
  it("at 1080 px the cart is a sheet whose head opens and closes it, but not its Clear", async () => {
    const page = await open({ width: 1080 });
    await waitTiles(page);
    await scanOnce(page, "8851234500031");
    await scanOnce(page, "8851234500017");
    const cart = page.getByRole("complementary", { name: "Current sale" });
    const top = () => cart.evaluate((el) => Math.round(el.getBoundingClientRect().top));
    const height = page.viewportSize()!.height;
    await expect.poll(top).toBe(height - 58);
    await shot(page, "register-en-1080");
    await cart.locator(".cart-head h2").click();
    await expect.poll(top).toBeLessThan(height - 58);
    await shot(page, "register-sheet-en-1080");
    await cart.getByRole("button", { name: "Clear" }).click();
    await expect.poll(() => lineNames(page)).toEqual([]);
    expect(await cart.getAttribute("class")).toContain("open");
    await cart.locator(".cart-head").click();
    await expect.poll(top).toBe(height - 58);
    await page.close();
  });

  it.each([1280, 1080, 700])("shows the register with a cart in Khmer at %i px", async (width) => {
    const page = await open({ lang: "km", width });
    await waitTiles(page);
    await scanOnce(page, "8851234500031");
    await scanOnce(page, "8851234500031");
    await scanOnce(page, "8851234500017");
    await expect.poll(() => riel(page)).toBe("≈ 9.800៛");
    if (width <= 1080) await page.locator(".cart .cart-head h2").click();
    await page.locator(".cart .cb .mono").first().filter({ hasNotText: "…" }).waitFor();
    await shot(page, `register-km-${width}`);
    await page.close();
  });
});

describe("product pictures", () => {
  it("a picture saved as the editor saves it shows on its tile without a reload; others never show", async () => {
    const page = await screens.open("register", { fixedTime: AFTERNOON, role: "cashier" });
    await page.goto(page.url() + "&switches=1");
    await waitTiles(page);
    const ibu = tile(page, "Ibuprofen 400 mg");
    expect(await ibu.locator("img").count()).toBe(0);
    await page.click("#t-pic");
    await expect.poll(() => ibu.locator("img").getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    await page.click("#t-bad-pic");
    await page.waitForTimeout(300);
    expect(await tile(page, "Cetirizine 10 mg").locator("img").count()).toBe(0);
    await scanOnce(page, "8851234500123");
    await expect.poll(() => lineNames(page)).toEqual(["Cetirizine 10 mg"]);
    expect(await page.locator(".cart .cline .pthumb-empty").count()).toBe(1);
    // Signing out empties the page's picture store.
    await page.click("#t-stored");
    expect(await page.locator("#t-stored-out").textContent()).toBe("true");
    await page.click("#t-unmount");
    await page.click("#t-stored");
    expect(await page.locator("#t-stored-out").textContent()).toBe("false");
    await page.close();
  });
});

// A shop of about 150 products: fewer than 60 rows of tiles at every width here, more than a
// table's worth of tiles, so the grid is drawn as it is seen.
const SHELF =
  "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 132) " +
  "INSERT INTO products(name, unit, price_cents, created_at) " +
  "SELECT 'Shelf item ' || printf('%03d', i), 'tablet', 100 + i, '2026-01-01T00:00:00Z' FROM c";

describe("the grid drawn a row at a time", () => {
  it("places and sizes every tile as one grid of all of them would, at each width the window is narrowed to", async () => {
    const page = await open({ width: 1280, sql: SHELF });
    await waitTiles(page);
    for (const width of [1280, 1080, 700, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      // The rows follow the width once its column count is read back.
      await expect
        .poll(() =>
          page.locator(".prod-grid").evaluate((grid) => {
            const columns = getComputedStyle(grid).gridTemplateColumns.split(" ").length;
            return [...grid.querySelectorAll(".prod-row")].every((r) => r.children.length <= columns) && columns;
          }),
        )
        .toBeTruthy();
      // Compared once the rows drawn have been measured at this width: on a loaded machine the list
      // may still be placing them a frame after the columns are read back.
      const placed = () =>
        page.locator(".prod-grid").evaluate((grid) => {
          const tiles = [...grid.querySelectorAll(".ptile")];
          // The grid as it was drawn before: every tile in one grid of the same width.
          const whole = document.createElement("div");
          whole.style.cssText = `display: grid; grid-template-columns: repeat(auto-fill, minmax(158px, 1fr)); gap: 10px; width: ${grid.clientWidth}px; position: absolute; top: 0; left: 0; visibility: hidden`;
          for (const t of tiles) whole.appendChild(t.cloneNode(true));
          document.body.appendChild(whole);
          const at = (el: Element, box: Element) => {
            const r = el.getBoundingClientRect();
            const b = box.getBoundingClientRect();
            return [r.left - b.left, r.top - b.top, r.width, r.height].map(Math.round).join(",");
          };
          const mine = tiles.map((t) => at(t, grid));
          const one = [...whole.children].map((t) => at(t, whole));
          whole.remove();
          return { tiles: mine.length, differ: mine.flatMap((m, k) => (m === one[k] ? [] : [`tile ${k + 1}: ${m}, in one grid ${one[k]}`])) };
        });
      await expect.poll(async () => (await placed()).differ, { message: `at ${width} px` }).toEqual([]);
      expect((await placed()).tiles).toBeGreaterThan(12);
      // Drawn as seen: the rows of tiles below the screen are a spacer, not tiles.
      const below = await page.locator(".prod-grid > .win-spacer").evaluateAll((s) => s.map((e) => e.getBoundingClientRect().height));
      expect(Math.max(0, ...below), `at ${width} px`).toBeGreaterThan(800);
    }
    await page.close();
  });
});

describe("the grid's end", () => {
  it.each([1080, 700])("stands the last row of tiles above the cart's bar at %i px", async (width) => {
    const page = await open({ width, sql: SHELF });
    await waitTiles(page);
    // At the page's end once the rows drawn there are measured: the last row of tiles, clear of the bar.
    const clear = () =>
      page.evaluate(() => {
        scrollTo(0, document.documentElement.scrollHeight);
        const last = document.querySelector(".prod-grid")!.lastElementChild!;
        const bar = document.querySelector(".pos .cart")!.getBoundingClientRect();
        return last.classList.contains("prod-row") ? Math.round(bar.top - last.getBoundingClientRect().bottom) : null;
      });
    await expect.poll(clear).toBeGreaterThanOrEqual(0);
    await page.close();
  });
});

describe("a long product name from a file the page did not write", () => {
  const LONG = "Ibuprofen 400 mg " + "extra-strength film-coated tablet for pain and fever ".repeat(38);
  it.each([
    ["en", 1280],
    ["en", 700],
    ["km", 1280],
    ["km", 700],
  ] as const)("keeps its tile a tile's size, two lines and the whole name in the title, in %s at %i px", async (lang, width) => {
    const page = await open({ lang, width, sql: `UPDATE products SET name = '${LONG}' WHERE name = 'Ibuprofen 400 mg'` });
    await waitTiles(page);
    const long = page.locator(".ptile", { has: page.locator(`.pn[title="${LONG}"]`) });
    await long.waitFor();
    const heights = await page.locator(".ptile").evaluateAll((tiles) => tiles.map((t) => t.getBoundingClientRect().height).sort((a, b) => a - b));
    const mine = await long.evaluate((t) => t.getBoundingClientRect().height);
    // Two lines and an ellipsis, the whole name in the title: the tile stays a tile's size.
    expect(mine).toBeLessThanOrEqual(heights[Math.floor(heights.length / 2)] * 1.5);
    const name = await long.locator(".pn").evaluate((el) => {
      const style = getComputedStyle(el);
      return { lines: el.getBoundingClientRect().height / parseFloat(style.lineHeight), clipped: el.scrollHeight > el.clientHeight };
    });
    expect(name.lines).toBeLessThanOrEqual(2.05);
    expect(name.clipped).toBe(true);
    await shot(page, `register-long-name-${lang}-${width}`);
    await page.close();
  });
});

describe("the sales chart's axis", () => {
  it.each([
    ["en", 1280],
    ["km", 700],
  ] as const)("labels every scale grouped and whole, clear of the bars, in %s at %d px", async (lang, width) => {
    const page = await screens.open("charts", { lang, width });
    const charts = await page.locator("[data-top]").evaluateAll((els) =>
      els.map((el) => {
        const svg = el.querySelector("svg")!.getBoundingClientRect();
        const firstBar = el.querySelector("rect")!.getBoundingClientRect();
        const labels = Array.from(el.querySelectorAll(".grid-line text"), (t) => ({ text: t.textContent, box: t.getBoundingClientRect() }));
        return {
          top: el.getAttribute("data-top"),
          labels: labels.map((l) => l.text),
          // Cut by the chart's left edge, or running into its first bar.
          cut: labels.filter((l) => l.box.left < svg.left - 0.5 || l.box.right > firstBar.left).map((l) => l.text),
        };
      }),
    );
    expect(charts.map((c) => [c.top, c.labels.at(-1)])).toEqual([
      ["45", "$0.40"],
      ["5000", "$50"],
      ["100000", "$1,000"],
      ["2500000", "$25,000"],
      ["25000000", "$250,000"],
    ]);
    expect(charts.filter((c) => c.cut.length > 0)).toEqual([]);
    if (lang === "km") await screens.shot(page, `chart-axis-${lang}-${width}`);
    await page.close();
  });
});
