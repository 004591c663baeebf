// A restored or adopted file can hold values no screen writes: a batch whose
// expiry is markup or empty instead of a date, a product whose price is a word
// or nothing, a quantity that is a word. Every view still opens and shows its
// content, nothing in them runs as markup, no view falls back to its error
// note, and no view, print or CSV file says "NaN", "Infinity", "undefined" or
// "[object". A view that does throw shows its note inside the frame, whose
// menu goes on working.
import { describe, expect, it } from "vitest";
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { appPerFile, DEMO_PEOPLE, openAs, pressPin, scanOnce, signIn } from "../test/appBrowser";
import { catchPrints, printed } from "../test/printCapture";
import { sideways } from "../test/screens/harness";
import { translate, translateWith } from "../i18n";
import { formatSigned, formatUsd } from "../ledger/money";

const app = appPerFile();

type AppDb = { all(s: string): Promise<unknown[]>; run(s: string): Promise<void> };
const appSql = <T>(page: Page, sql: string) =>
  page.evaluate((q) => (window as unknown as { __appDb: AppDb }).__appDb.all(q), sql) as Promise<T[]>;
const appRun = (page: Page, sql: string) =>
  page.evaluate((q) => (window as unknown as { __appDb: AppDb }).__appDb.run(q), sql);

const BAD_EXPIRY = "2031<img src=x onerror=window.__planted=1>";
const IBUPROFEN = "8851234500031";

/** What a screen must never say about a value it could not read. */
const UNTRUE = /NaN|Infinity|undefined|\[object/;
const untrueLines = (text: string) => text.split(/\r?\n/).filter((line) => UNTRUE.test(line));

/** The lines of the page, and the values of its fields, that say what no value should. */
const untrueOnScreen = (page: Page) =>
  page.evaluate(
    (src) =>
      [document.body.innerText, ...Array.from(document.querySelectorAll("input, textarea"), (f) => (f as HTMLInputElement).value)]
        .flatMap((text) => text.split("\n"))
        .filter((line) => new RegExp(src).test(line)),
    UNTRUE.source,
  );

/** The text of the index-th printed document, its style sheet left out. */
const printedText = async (page: Page, index: number) =>
  (await printed(page, index)).html.replace(/<style[\s\S]*?<\/style>/g, "").replace(/<[^>]*>/g, "\n");

/** Rebuilds a table with one column's NOT NULL dropped, as an older file's schema may have it. */
async function loosen(page: Page, table: string, column: string) {
  const [{ sql }] = await appSql<{ sql: string }>(page, `SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = '${table}'`);
  const loose = sql.replace(new RegExp(`(${column} INTEGER) NOT NULL`), "$1").replace(`CREATE TABLE ${table}`, `CREATE TABLE ${table}_loose`);
  expect(loose).not.toBe(sql);
  for (const step of [
    loose,
    `INSERT INTO ${table}_loose SELECT * FROM ${table}`,
    `DROP TABLE ${table}`,
    `ALTER TABLE ${table}_loose RENAME TO ${table}`,
  ])
    await appRun(page, step);
}

/**
 * Plants five values into the demo's first products with one batch in stock (Ibuprofen, which the walk
 * sells, left out): a markup expiry, a price "abc", a quantity "ten", an empty expiry and no price at all.
 * Answers the products' names in that order.
 */
async function plant(page: Page): Promise<string[]> {
  const rows = await appSql<{ batch: number; product: number; name: string }>(
    page,
    `SELECT b.id AS batch, p.id AS product, p.name FROM product_batches b JOIN products p ON p.id = b.product_id
     WHERE b.qty_remaining > 0 AND p.active = 1 AND p.barcode IS NOT '${IBUPROFEN}'
     GROUP BY p.id HAVING COUNT(*) = 1 ORDER BY p.id LIMIT 5`,
  );
  expect(rows).toHaveLength(5);
  await appRun(page, "PRAGMA foreign_keys = OFF");
  await loosen(page, "products", "price_cents");
  await appRun(page, "PRAGMA foreign_keys = ON");
  await appRun(page, `UPDATE product_batches SET expiry = '${BAD_EXPIRY}' WHERE id = ${rows[0].batch}`);
  await appRun(page, `UPDATE products SET price_cents = 'abc' WHERE id = ${rows[1].product}`);
  await appRun(page, `UPDATE product_batches SET qty_remaining = 'ten' WHERE id = ${rows[2].batch}`);
  await appRun(page, `UPDATE product_batches SET expiry = '' WHERE id = ${rows[3].batch}`);
  await appRun(page, `UPDATE products SET price_cents = NULL WHERE id = ${rows[4].product}`);
  const [check] = await appSql<Record<string, unknown>>(
    page,
    `SELECT (SELECT expiry FROM product_batches WHERE id = ${rows[0].batch}) AS markup,
            (SELECT typeof(price_cents) FROM products WHERE id = ${rows[1].product}) AS word,
            (SELECT typeof(qty_remaining) FROM product_batches WHERE id = ${rows[2].batch}) AS qty,
            (SELECT expiry FROM product_batches WHERE id = ${rows[3].batch}) AS empty,
            (SELECT price_cents FROM products WHERE id = ${rows[4].product}) AS none`,
  );
  expect(check).toEqual({ markup: BAD_EXPIRY, word: "text", qty: "text", empty: "", none: null });
  return rows.map((r) => r.name);
}

/** Taps the product whose price is a word: its tile is marked, and the tap says why nothing was added. */
async function tapUnpriced(page: Page, name: string, lang: "en" | "km", shot: string) {
  const tile = page.locator(".ptile", { has: page.locator(".pn", { hasText: name }) });
  expect(await tile.getAttribute("class")).toContain("no-price");
  expect(await tile.innerText()).toContain(translate(lang, "price_bad"));
  await tile.click();
  const note = translateWith(lang, "price_bad_note", { name });
  await page.locator(".toast", { hasText: note }).first().waitFor();
  expect(await page.locator(".cart .cline").count()).toBe(0);
  await app.shot(page, shot);
}

describe("planted values that are not what the screens expect", () => {
  it("leave every view, print and CSV showing their content, and none says NaN", async () => {
    const page = await openAs(app, "owner", { setAside: true });
    await catchPrints(page);
    const failures: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error" && /^showing .* failed/.test(m.text())) failures.push(m.text());
    });
    page.on("pageerror", (e) => failures.push(e.message));
    const names = await plant(page);
    const [, word, ten, empty] = names;
    const truthful = async (where: string) => expect(await untrueOnScreen(page), where).toEqual([]);

    const menu = page.locator("nav.nav button");
    const labels = await menu.evaluateAll((b) => b.map((x) => x.getAttribute("aria-label")!));
    expect(labels.length).toBeGreaterThan(8);
    let prints = 0;
    for (const label of labels) {
      await page.locator(`nav.nav button[aria-label="${label}"]`).click();
      await page.waitForFunction((l) => document.querySelector(".topbar h1")?.textContent === l, label);
      // Each view reads its rows after it opens: give the reads time to land.
      await page.waitForTimeout(700);
      expect(await page.locator(".view-failed").count(), label).toBe(0);
      const shown = await page.locator("main.content").innerText();
      expect(shown.trim().length, label).toBeGreaterThan(20);
      await truthful(label);
      if (label === "Register") {
        // The products without a valid price are marked and refused at the tap, in the person's language.
        await tapUnpriced(page, word, "en", "register-noprice-en-1280");
        await page.setViewportSize({ width: 700, height: 860 });
        await tapUnpriced(page, word, "en", "register-noprice-en-700");
        await page.setViewportSize({ width: 1280, height: 860 });
        await page.locator(".sidebar .lang-sw button", { hasText: "ខ្មែរ" }).click();
        await tapUnpriced(page, word, "km", "register-noprice-km-1280");
        await page.setViewportSize({ width: 700, height: 860 });
        await tapUnpriced(page, word, "km", "register-noprice-km-700");
        await page.setViewportSize({ width: 1280, height: 860 });
        await page.locator(".sidebar .lang-sw button", { hasText: "EN" }).click();
        await page.waitForFunction(() => document.querySelector(".topbar h1")?.textContent === "Register");
        await tapUnpriced(page, names[4], "en", "register-noprice-none-en-1280");
        await truthful(label);
        // A sale of another product prints its receipt and label.
        await scanOnce(page, IBUPROFEN);
        await page.getByRole("button", { name: "Charge $0.90" }).click();
        const dialog = page.locator(".modal").last();
        await dialog.getByRole("button", { name: "$0.90" }).click();
        await dialog.getByRole("button", { name: "Complete sale" }).click();
        await page.locator(".receipt").waitFor();
        await dialog.getByRole("button", { name: /^Print$/ }).click();
        expect(untrueLines(await printedText(page, prints++)), "receipt").toEqual([]);
        await dialog.getByRole("button", { name: /^Print label · / }).first().click();
        await dialog.locator(".label-preview .lbl").first().waitFor();
        await dialog.getByRole("button", { name: /^Print$/ }).click();
        expect(untrueLines(await printedText(page, prints++)), "dispensing label").toEqual([]);
        await truthful("receipt");
        while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");
      }
      if (label === "Products") {
        await page.locator("tr", { hasText: word }).first().scrollIntoViewIfNeeded();
        await app.shot(page, "products-bad-data-en-1280");
        // Its editor opens over the stored row, the price it cannot read left for a person to type.
        await page.locator("tr", { hasText: word }).getByRole("button", { name: "Edit" }).click();
        await page.waitForSelector(".mf-preview");
        await page.waitForTimeout(300);
        expect(await page.locator(".view-failed").count(), label).toBe(0);
        expect(await page.locator("main.content input").evaluateAll((i) => i.map((x) => (x as HTMLInputElement).value))).toContain(word);
        await truthful("the product editor");
      }
      if (label === "Inventory") {
        // The planted expiry is the product's only one: it shows as its own text.
        expect(shown).toContain(BAD_EXPIRY);
        // Unfolded, the products show their batches; the movements list reads them all.
        for (const name of names) await page.locator(".inv-row", { hasText: name }).click();
        await page.waitForSelector(".batch-rows");
        expect(await page.locator(".batch-rows").count()).toBe(5);
        expect(await page.locator(".batch-rows", { hasText: BAD_EXPIRY }).count()).toBe(1);
        // A quantity that is a word shows as that word.
        expect(await page.locator(".batch-rows", { hasText: "ten" }).count()).toBe(1);
        await page.locator(".inv-row", { hasText: ten }).scrollIntoViewIfNeeded();
        await app.shot(page, "inventory-bad-data-en-1280");
        await truthful("the batches");
        await page.getByRole("button", { name: "Stock movements" }).click();
        await page.waitForTimeout(500);
        expect(await page.locator(".view-failed").count(), label).toBe(0);
        await truthful("the stock movements");
      }
      if (label === "Barcodes") {
        // The label sheet of the product whose price is a word.
        const row = page.locator("tr", { hasText: word });
        if ((await row.getByRole("button", { name: "Generate barcode" }).count()) > 0)
          await row.getByRole("button", { name: "Generate barcode" }).click();
        await row.getByRole("button", { name: "Labels" }).click();
        await page.locator(".print-sheet").waitFor();
        await truthful("the label sheet");
        await page.getByRole("button", { name: "Print labels" }).click();
        expect(untrueLines(await printedText(page, prints++)), "label sheet").toEqual([]);
      }
      if (label === "Dashboard") {
        await page.getByRole("tab", { name: "Reports" }).click();
        const risk = page.locator("section", { has: page.locator("h3", { hasText: "Expiry risk" }) });
        await risk.locator("tbody tr").first().waitFor();
        // An empty expiry counts no days: a dash, never "— · NaNd".
        expect(await risk.locator("tr", { hasText: empty }).locator(".bdg").innerText()).toBe("—");
        await risk.scrollIntoViewIfNeeded();
        await app.shot(page, "reports-risk-bad-data-en-1280");
        await truthful("the reports");
        for (const [i, kind] of ["exp_products", "exp_batches", "exp_sales", "exp_movements"].entries()) {
          const download = page.waitForEvent("download");
          await page.getByRole("button", { name: translate("en", kind) }).click();
          // The owner's PIN is asked once; it is trusted for two minutes after.
          if (i === 0) {
            await page.locator(".approval input").first().pressSequentially("1234", { delay: 40 });
            await page.locator(".modal-foot .btn-pri").click();
          }
          const csv = await readFile(await (await download).path(), "utf8");
          expect(csv.split("\n").length, kind).toBeGreaterThan(2);
          expect(untrueLines(csv), kind).toEqual([]);
        }
      }
    }
    expect(prints).toBe(3);
    expect(failures).toEqual([]);
    expect(await page.evaluate(() => (window as { __planted?: number }).__planted)).toBeUndefined();
    await page.close();
  }, 240_000);
});

describe("a signed figure", () => {
  // Where a line may break is the browser's line-breaking rule, not the face's: a bare page will do.
  it("never breaks between its sign and its digits", async () => {
    const page = await app.browser.newPage();
    const figures = [-375, 375, -123456789, 0].flatMap((n) => [formatSigned(n, "usd"), formatSigned(n * 10, "khr"), formatSigned(n * 10, "khr", { lang: "km" })]);
    figures.push(formatUsd(-5));
    const heights = await page.evaluate((texts) => {
      const box = document.createElement("div");
      box.style.cssText = "position:absolute;top:0;left:0;width:1px;font-size:16px;line-height:20px";
      document.body.append(box);
      return texts.map((t) => {
        box.textContent = t;
        return box.getBoundingClientRect().height;
      });
    }, figures);
    expect(Object.fromEntries(figures.map((f, i) => [f, heights[i]]))).toEqual(Object.fromEntries(figures.map((f) => [f, 20])));
    await page.close();
  }, 60_000);
});

/**
 * Makes the date helpers throw on any day after this year, as one did on a
 * stored expiry that was not a date: the batches' expiries break, the top
 * bar's today does not.
 */
const breakDates = (page: Page, on: boolean) =>
  page.evaluate((broken) => {
    const w = window as { __datesBroken?: boolean };
    if (w.__datesBroken === undefined) {
      const proto = Date.prototype;
      const real = proto.getUTCDate;
      const thisYear = new Date().getUTCFullYear();
      proto.getUTCDate = function (this: Date) {
        if (w.__datesBroken && this.getUTCFullYear() > thisYear) throw new RangeError("Invalid time value");
        return real.call(this);
      };
    }
    w.__datesBroken = broken;
  }, on);

describe("a view that throws in the program", () => {
  it("shows its note in the frame in the person's language, logs it, and the menu and Try again lead back", async () => {
    const page = await openAs(app, "owner", { setAside: true });
    const logged: string[] = [];
    page.on("console", (m) => {
      if (m.type() === "error" && m.text().startsWith("showing ")) logged.push(m.text());
    });
    await breakDates(page, true);
    await page.locator(`nav.nav button[aria-label="Inventory"]`).click();
    const note = page.locator("main.content .view-failed");
    await note.waitFor();
    expect(logged.some((l) => l.startsWith("showing the inventory view failed"))).toBe(true);
    for (const lang of ["en", "km"] as const) {
      await page.locator(".sidebar .lang-sw button", { hasText: lang === "en" ? "EN" : "ខ្មែរ" }).click();
      await page.waitForFunction((t) => document.querySelector(".topbar h1")?.textContent === t, translate(lang, "inventory"));
      expect(await note.innerText()).toContain(translate(lang, "view_failed_title"));
      expect(await note.getByRole("button").textContent()).toBe(translate(lang, "try_again"));
      await app.shot(page, `view-failed-${lang}-1280`);
      await page.setViewportSize({ width: 700, height: 860 });
      await app.shot(page, `view-failed-${lang}-700`);
      await page.setViewportSize({ width: 1280, height: 860 });
    }
    await page.locator(".sidebar .lang-sw button", { hasText: "EN" }).click();

    await page.locator(`nav.nav button[aria-label="Help"]`).click();
    await page.waitForFunction(() => !document.querySelector(".view-failed") && document.querySelector("main.content")!.textContent!.length > 20);
    await page.locator(`nav.nav button[aria-label="Inventory"]`).click();
    await note.waitFor();
    await breakDates(page, false);
    await note.getByRole("button").click();
    await page.waitForSelector(".inv-row");
    expect(await page.locator(".view-failed").count()).toBe(0);
    await page.close();
  }, 90_000);
});

const LOOKS = [
  { lang: "en", width: 1280 },
  { lang: "en", width: 700 },
  { lang: "km", width: 700 },
  { lang: "km", width: 1280 },
] as const;

/** The screen's language from the frame's switch and the window's width, in place. */
async function lookAs(page: Page, lang: "en" | "km", width: number): Promise<void> {
  await page.setViewportSize({ width, height: 800 });
  await page.locator(".side-foot .lang-sw button", { hasText: lang === "en" ? "EN" : "ខ្មែរ" }).click();
}
const toView = async (page: Page, key: string, lang: "en" | "km") => {
  await page.locator(`nav.nav button[aria-label="${translate(lang, key)}"]`).click();
  await page.waitForFunction((l) => document.querySelector(".topbar h1")?.textContent === l, translate(lang, key));
};
/** A viewport screenshot once every animation (a dialog opening, a view entering) is over. */
async function still(page: Page, name: string): Promise<void> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  await app.shot(page, name);
}

describe("a role the program does not know", () => {
  it("shows as unknown on the tile and in Users, is refused with a note, until the owner sets it", async () => {
    const page = await openAs(app, "owner", { setAside: true, width: 1280, height: 800 });
    await appRun(page, "PRAGMA ignore_check_constraints = ON");
    await appRun(page, "UPDATE users SET role = 'manager' WHERE name = 'Dara'");
    await appRun(page, "PRAGMA ignore_check_constraints = OFF");
    const dara = page.locator('tr[data-user="Dara"]');
    for (const { lang, width } of LOOKS) {
      await lookAs(page, lang, width);
      await toView(page, "settings", lang);
      await expect.poll(() => dara.locator("td").nth(1).textContent()).toBe(translate(lang, "role_unknown"));
      await dara.scrollIntoViewIfNeeded();
      await still(page, `users-unknown-role-${lang}-${width}`);

      await page.locator(".side-foot .logout").click();
      const tile = page.locator(".user-tile", { hasText: "Dara" });
      expect(await tile.locator(".user-role").textContent()).toBe(translate(lang, "role_unknown"));
      await tile.click();
      await expect.poll(() => page.locator(".login-card [role=alert]").textContent()).toBe(
        translateWith(lang, "role_unknown_signin", { name: "Dara" }),
      );
      expect(await page.locator(".pin-pad").count()).toBe(0);
      await still(page, `signin-unknown-role-${lang}-${width}`);
      await signIn(page, ...DEMO_PEOPLE.owner);
      while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");
    }

    // The owner chooses a role; Dara signs in with it.
    await toView(page, "settings", "km");
    await dara.getByRole("button", { name: translate("km", "edit") }).click();
    // The card asks the owner's PIN again unless it was given a moment ago.
    const pin = page.getByRole("textbox", { name: translate("km", "pin_label") });
    const role = page.locator("#user-role");
    await expect.poll(async () => (await pin.count()) + (await role.count())).toBeGreaterThan(0);
    if ((await pin.count()) > 0) {
      await pin.pressSequentially(DEMO_PEOPLE.owner[1], { delay: 60 });
      await page.locator(".modal .modal-foot .btn-pri").click();
    }
    await expect.poll(() => role.evaluate((s) => (s as HTMLSelectElement).selectedOptions[0].textContent)).toBe(translate("km", "role_choose"));
    await role.selectOption("cashier");
    await page.locator(".modal .modal-foot .btn-pri").click();
    await expect.poll(() => dara.locator("td").nth(1).textContent()).toBe(translate("km", "cashier_r"));
    await page.locator(".side-foot .logout").click();
    await page.locator(".user-tile", { hasText: "Dara" }).click();
    await pressPin(page, DEMO_PEOPLE.cashier[1]);
    await page.waitForSelector(".shell");
    await page.close();
  }, 300_000);
});

describe("a sale whose product is gone", () => {
  it("shows the line as the sale stored it and that it cannot come back", async () => {
    const page = await openAs(app, "owner", { setAside: true, width: 1280, height: 800 });
    const [sale] = await appSql<{ id: number; line: number }>(
      page,
      `SELECT s.id AS id, MAX(sl.id) AS line FROM sales s JOIN sale_lines sl ON sl.sale_id = s.id
        WHERE s.kind = 'SALE' GROUP BY s.id HAVING COUNT(*) >= 2 ORDER BY s.id DESC LIMIT 1`,
    );
    await appRun(page, "PRAGMA foreign_keys = OFF");
    await appRun(page, `UPDATE sale_lines SET product_id = 99999 WHERE id = ${sale.line}`);
    await appRun(page, "PRAGMA foreign_keys = ON");
    const dialog = page.locator(".modal");
    for (const { lang, width } of LOOKS) {
      await lookAs(page, lang, width);
      await toView(page, "pos", lang);
      await page.locator(".pos-returns").click();
      await dialog.locator('input[type="search"]').fill(String(sale.id));
      await expect.poll(() => dialog.locator("tbody tr").count()).toBe(1);
      await dialog.locator("tbody tr .btn").click();
      const gone = dialog.locator(`tr[data-line="${sale.line}"]`);
      await expect.poll(() => gone.locator("td").first().textContent()).toMatch(new RegExp(`^${translate(lang, "return_line_gone")}\\$`));
      expect(await gone.locator("td").nth(2).textContent()).toBe(translate(lang, "return_cannot"));
      expect(await dialog.locator(".returns-gone").textContent()).toBe(translate(lang, "return_gone_note"));
      expect(await sideways(dialog)).toBe(0);
      await still(page, `returns-gone-${lang}-${width}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
    await page.close();
  }, 240_000);
});

describe("values far too long or large", () => {
  it("a 1e300 stock, a 1e300 quantity and a 5,000-character pharmacy name stay inside their boxes", async () => {
    const page = await openAs(app, "owner", { setAside: true, width: 1280, height: 800 });
    await toView(page, "settings", "en");
    await page.locator("#pharmacy-en").fill("Wonderful".repeat(556).slice(0, 5000));
    await page.locator("#pharmacy-km").fill("ឱសថស្ថាន".repeat(625));
    await page.locator(".pharmacy-card .btn-pri").click();
    await expect.poll(() => page.locator(".toast").allInnerTexts()).toContain("Saved");
    const ibuprofen = "8851234500031";
    await appRun(page, `UPDATE product_batches SET qty_remaining = 1e300 WHERE product_id = (SELECT id FROM products WHERE barcode = '${ibuprofen}')`);

    await toView(page, "inventory", "en");
    await page.locator(".inv-row", { hasText: "Ibuprofen" }).waitFor();
    expect(await page.locator(".inv-row", { hasText: "Ibuprofen" }).innerText()).toContain("1e+300");
    await still(page, "inventory-1e300-en-1280");
    expect(await sideways(page.locator("main.content"))).toBe(0);

    await toView(page, "pos", "en");
    await scanOnce(page, ibuprofen);
    const qty = page.locator(".cart .cline").getByRole("textbox", { name: "qty" });
    await qty.fill("1" + "0".repeat(300));
    await qty.press("Enter");
    // However much is in stock, a count past any real one is refused, and the line keeps its 1.
    await expect.poll(() => page.locator(".cart .qty-note").textContent()).toBe(translate("en", "amount_too_big"));
    expect(await qty.inputValue()).toBe("1");
    expect(await sideways(page.locator(".cart"))).toBe(0);
    await still(page, "cart-1e300-en-1280");

    const dialog = page.locator(".modal");
    for (const lang of ["en", "km"] as const) {
      await lookAs(page, lang, 1280);
      await toView(page, "pos", lang);
      if (lang === "km") await scanOnce(page, ibuprofen);
      await page.locator(".paybar .btn-pri").click();
      await dialog.locator(".quick-amts button").first().click();
      await dialog.locator(".modal-foot .btn-pri").click();
      await page.locator(".receipt").waitFor();
      for (const width of [1280, 700]) {
        await page.setViewportSize({ width, height: 800 });
        expect(await sideways(dialog)).toBe(0);
        // Each name takes two lines at most.
        const lines = await page.locator(".receipt .rc .clamp2").evaluateAll((els) =>
          els.map((e) => e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight)),
        );
        expect(lines.map((n) => n <= 2.05)).toEqual([true, true]);
        // So does the side bar's, where it is shown.
        if (width === 1280) {
          const side = await page.locator(".wordmark .sub").evaluate((e) => e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).lineHeight));
          expect(side).toBeLessThanOrEqual(2.05);
        }
        await still(page, `receipt-long-name-${lang}-${width}`);
      }
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
    await page.close();
  }, 240_000);
});
