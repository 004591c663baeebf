// The Khmer screens in the real application over the demo, at the default
// window size: every view of the menu and every dialog its buttons open is
// read for Latin-script words (outside the shop's own data, numbers and
// codes), for Khmer text set below 13 px or tighter than 1.6 lines, and for
// money figures drawn across two lines.
import { writeFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { AFTERNOON, appPerFile, DEMO_PEOPLE, openAs, signIn } from "../test/appBrowser";
import { translate, translateWith } from "../i18n";
import { readFigures, walkScreens, wideTables, type Finding } from "../test/screenWalk";

const app = appPerFile();

/** Read in the page: visible text of the screen (or of its top dialog), placeholders included. */
function readScreen(allowedWords: string[]): { latin: Finding[]; small: Finding[] } {
  const allowed = new Set(allowedWords);
  const latin: Finding[] = [];
  const small: Finding[] = [];
  const modal = [...document.querySelectorAll<HTMLElement>(".modal")].pop();
  const root = modal ?? document.body;
  const where = (el: Element) => {
    const named = el.closest("[class]");
    return named ? `${named.tagName.toLowerCase()}.${String(named.className).split(" ")[0]}` : el.tagName.toLowerCase();
  };
  const visible = (el: Element) => {
    for (let e: Element | null = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === "none" || cs.visibility === "hidden" || cs.opacity === "0") return false;
    }
    const r = el.getBoundingClientRect();
    // Text for screen readers alone sits in a 1 px box.
    return r.width > 1 && r.height > 1;
  };
  // A path, a file's name or a setting's name is written as the system writes it, in any language.
  const systemName = (token: string) =>
    /[/~]/.test(token) || /\.(key|txt|md|db|csv|conf)\W*$/.test(token) ||
    /^\W*[A-Z]+(_[A-Z]+)+\W*$/.test(token) || /^\W*[a-z]+(\.[a-z]+){2,}\W*$/.test(token);
  const words = (whole: string, el: Element) => {
    const text = whole.split(/\s+/).filter((token) => !systemName(token)).join(" ");
    for (const w of text.match(/[A-Za-z0-9][A-Za-z0-9'’.&-]*/g) ?? []) {
      // A word with a digit is a number or a code (batch, invoice, "500mg"), and so is "LOT-…".
      if (!/[A-Za-z]/.test(w) || /\d/.test(w) || /^[A-Z]+-/.test(w)) continue;
      const bare = w.replace(/[.'’/&-]+$/g, "");
      if (allowed.has(bare.toLowerCase())) continue;
      latin.push({ where: where(el), text: whole.slice(0, 80), detail: bare });
    }
  };
  const check = (text: string, el: Element) => {
    if (text.trim() === "" || !visible(el)) return;
    // A person's initial, and the audit log's action codes as they were written.
    if (el.closest(".avatar, .audit-row .mono")) return;
    words(text, el);
    if (/[\u1780-\u17FF]/.test(text)) {
      const cs = getComputedStyle(el);
      const size = parseFloat(cs.fontSize);
      const line = cs.lineHeight === "normal" ? size * 1.2 : parseFloat(cs.lineHeight);
      // A drop-down's closed box sets its own line; the riel sign alone stacks nothing.
      const tight = el.tagName !== "SELECT" && line < size * 1.595;
      if ((size < 12.95 || tight) && /[\u1780-\u17DA\u17DC-\u17FF]/.test(text))
        small.push({ where: where(el), text: text.slice(0, 40), detail: `${size.toFixed(1)}px / ${(line / size).toFixed(2)}` });
    }
  };
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || el.closest("script, style, svg, option, select")) continue;
    check(n.textContent ?? "", el);
  }
  for (const el of root.querySelectorAll<HTMLInputElement>("input[placeholder], textarea[placeholder]"))
    if (el.value === "") check(el.placeholder, el);
  for (const el of root.querySelectorAll<HTMLSelectElement>("select"))
    if (el.selectedOptions[0]) check(el.selectedOptions[0].text, el);
  return { latin, small };
}

/** Words of the shop's own data: products, packs, suppliers, people, the pharmacy, notes people typed. */
async function shopWords(page: Page): Promise<string[]> {
  const texts = await page.evaluate(async () => {
    const db = (window as unknown as { __appDb: { all(s: string): Promise<Record<string, string | null>[]> } }).__appDb;
    const rows = await Promise.all(
      [
        "SELECT name, generic, brand, form, strength FROM products",
        "SELECT name_en FROM product_uoms WHERE name_km IS NULL OR name_km = ''",
        "SELECT name FROM suppliers",
        "SELECT name FROM users",
        "SELECT description FROM expenses",
        "SELECT reason FROM stock_movements",
        "SELECT value FROM settings WHERE key IN ('pharmacy_name_en', 'pharmacy_name_km', 'pharmacy_address', 'pharmacy_phone')",
      ].map((q) => db.all(q)),
    );
    return rows.flat().flatMap((r) => Object.values(r).filter((v): v is string => typeof v === "string"));
  });
  return [...new Set(texts.flatMap((t) => t.toLowerCase().match(/[a-z][a-z'’.&/-]*/g) ?? []).map((w) => w.replace(/[.'’/&-]+$/g, "")))];
}

/**
 * Latin words a Khmer screen keeps on purpose, each with its reason. Product
 * and people names come from the data and are not listed here.
 */
const KEPT: Record<string, string> = {
  QNB: "the wordmark, the product's name",
  Quenby: "the wordmark, the product's name",
  ABA: "a Cambodian bank's own name for its transfers",
  Wing: "a Cambodian mobile-money service's own name",
  KHR: "the riel's currency code, as on banknotes and bank slips",
  USD: "the dollar's currency code",
  EN: "the language switch names English in English",
  English: "the language switch names English in English",
  PIN: "what the pad asks for is called a PIN in Khmer too",
  FEFO: "the first-expiry-first-out rule's short name, as pharmacies write it",
  PDF: "a file kind",
  CSV: "a file kind",
  EAN: "a barcode standard's name",
  USB: "the plug's name, written so in Khmer",
  Brackmoor: "the publisher's name",
  "quenby.app": "the product's web address",
  ml: "a measure's symbol, written in Latin letters on Khmer labels too",
  mg: "a measure's symbol, written in Latin letters on Khmer labels too",
  g: "a measure's symbol, written in Latin letters on Khmer labels too",
};

async function visit(page: Page, label: string, found: Map<string, Finding[]>, allowed: string[]): Promise<void> {
  const { latin, small } = await page.evaluate(readScreen, allowed);
  const wide = await wideTables(page);
  if (wide.length) found.set(`${label}: sideways`, wide);
  const left = latin.filter((f) => !(f.detail in KEPT));
  if (left.length) found.set(`${label}: Latin`, left);
  if (small.length) found.set(`${label}: small`, small);
}

describe("the product editor", () => {
  // A pack row's fields, its riel line and the warning of a pack dearer than its units
  // bought singly must all fit the frame: at the default size and at a narrow one.
  it.each([
    ["en", 1280],
    ["km", 1280],
    ["en", 700],
    ["km", 700],
  ] as const)("in %s at %i px wide needs no sideways scroll bar, with a pack and its price warning", async (lang, width) => {
    const page = await openAs(app, "owner", { lang, width, height: 800, setAside: true });
    await page.locator("nav.nav button").nth(5).click();
    await page.locator("main.content tbody tr:not(.win-spacer)").first().getByRole("button", { name: translate(lang, "edit") }).first().click();
    await page.locator(".mf-packs").first().waitFor();
    expect(await wideTables(page)).toEqual([]);
    await page.locator(".mf-packs").getByRole("button", { name: translate(lang, "add_pack") }).click();
    const pack = page.locator(".mf-packs tr[data-pack]").last();
    await pack.getByLabel(translate(lang, "pack_name"), { exact: true }).fill("box");
    await pack.locator(".mf-factor").fill("10");
    await pack.locator(".money-in input").fill("999");
    await page.getByRole("button", { name: translate(lang, "add_stock") }).click();
    await page.locator(".mf-pv-warn").waitFor();
    await pack.scrollIntoViewIfNeeded();
    await app.shot(page, `product-editor-${lang}-${width}`);
    expect(await wideTables(page)).toEqual([]);
    await page.close();
  });
});

describe("Khmer screens", () => {
  it("hold no English, no Khmer below 13 px and no money figure across two lines, on every view and the dialogs its buttons open", async () => {
    const signIn = await app.open({ lang: "km", width: 1280, height: 800 });
    const found = new Map<string, Finding[]>();
    await signIn.locator(".user-tile").first().waitFor();
    await visit(signIn, "sign-in", found, await shopWords(signIn));
    await readFigures(signIn, "sign-in", "km", found);
    await signIn.close();

    const page = await openAs(app, "owner", { lang: "km", width: 1280, height: 800, setAside: true });
    const allowed = await shopWords(page);
    const walked = await walkScreens(page, "km", async (label, view) => {
      await visit(page, label, found, allowed);
      await readFigures(page, label, "km", found);
      if (view && label === translate("km", "inventory")) await app.shot(page, "inventory-km-1280");
    });
    if (process.env.KHMER_DUMP) writeFileSync(process.env.KHMER_DUMP, JSON.stringify({ ...walked, found: Object.fromEntries(found) }, null, 1));
    expect(Object.fromEntries(found)).toEqual({});
    expect(walked.views).toBeGreaterThanOrEqual(11);
    expect(walked.dialogs).toBeGreaterThan(10);
    await page.close();
  }, 300_000);
});

describe("packs on Khmer screens", () => {
  const km = (key: string) => translate("km", key);
  const dialog = (page: Page) => page.locator(".modal").last();
  const latin = (text: string, kept: readonly string[]) =>
    (text.match(/[A-Za-z][A-Za-z'’.&-]*/g) ?? []).filter((w) => !kept.some((k) => k.split(" ").includes(w)));

  // Amoxicillin's box has the Khmer name the owner gave it; Cetirizine gets a box without one, named by the word table.
  it.each([1280, 700])("at %i px the pack panel, the receipt and the returns name each pack in Khmer", async (width) => {
    const page = await app.open({ time: AFTERNOON, lang: "km", width, height: 800 });
    await page.evaluate(() =>
      (window as unknown as { __appDb: { run(s: string): Promise<unknown> } }).__appDb.run(
        "INSERT INTO product_uoms(product_id, name_en, factor, price_cents) SELECT id, 'box of 10', 10, 750 FROM products WHERE name = 'Cetirizine 10 mg'",
      ),
    );
    const [name, pin] = DEMO_PEOPLE.cashier;
    await signIn(page, name, pin);
    while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");
    const panelUnits = () => page.locator(".sel-panel .u-radio .ul").allTextContents();
    const tile = (product: string) => page.locator(".ptile", { has: page.locator(".pn", { hasText: product }) });

    await tile("Amoxicillin 500 mg").click();
    await expect.poll(panelUnits).toEqual(["បន្ទះមាន 10", "ប្រអប់ 10 បន្ទះ"]);
    await app.shot(page, `pack-panel-km-${width}`);
    await page.locator(".sel-panel .u-radio", { hasText: "ប្រអប់ 10 បន្ទះ" }).click();
    await page.keyboard.press("Escape");
    await tile("Cetirizine 10 mg").click();
    await expect.poll(panelUnits).toEqual(["បន្ទះមាន 10", "ប្រអប់មាន 10"]);
    await page.locator(".sel-panel .u-radio", { hasText: "ប្រអប់មាន 10" }).click();
    await page.keyboard.press("Escape");

    if (width <= 1080) await page.locator(".cart .cart-head h2").click();
    await page.getByRole("button", { name: km("charge").replace("{v}", "$18.50") }).click();
    await dialog(page).locator(".quick-amts button").first().click();
    await dialog(page).getByRole("button", { name: km("complete_sale") }).click();
    const receipt = page.locator(".receipt");
    await receipt.waitFor();
    const paper = (await receipt.innerText()).replace(/\s+/g, " ");
    expect(paper).toMatch(/1 × 11\.00 ប្រអប់ 10 បន្ទះ \[AMO[^\]]*\]/);
    expect(paper).toMatch(/1 × 7\.50 ប្រអប់មាន 10 \[CET[^\]]*\]/);
    expect(latin(paper, ["Demo Pharmacy", "Amoxicillin 500 mg", "Cetirizine 10 mg", "AMO CET"])).toEqual([]);
    await page.waitForTimeout(400);
    await app.shot(page, `receipt-packs-km-${width}`);
    await dialog(page).getByRole("button", { name: km("done") }).click();

    await page.getByRole("button", { name: km("returns") }).click();
    await dialog(page).getByRole("button", { name: km("return_qty") }).first().click();
    const lines = dialog(page).locator("tr[data-line]");
    await expect.poll(() => lines.count()).toBe(2);
    const cells = await lines.evaluateAll((rows) => rows.map((r) => [...r.querySelectorAll("td")].slice(0, 2).map((c) => (c as HTMLElement).innerText.replace(/\s+/g, " ").trim())));
    expect(cells).toEqual([
      ["Amoxicillin 500 mg $11.00 / ប្រអប់ 10 បន្ទះ", "1 ប្រអប់ 10 បន្ទះ"],
      ["Cetirizine 10 mg $7.50 / ប្រអប់មាន 10", "1 ប្រអប់មាន 10"],
    ]);
    await app.shot(page, `returns-packs-km-${width}`);
    await page.close();
  });

  it.each([1280, 700])("at %i px the split question, a count and the Settings rate speak Khmer", async (width) => {
    const page = await openAs(app, "owner", { lang: "km", width, height: 800, setAside: true });
    const view = (key: string) => page.locator(`nav.nav button[aria-label="${km(key)}"]`).click();

    await view("settings");
    const rate = page.locator("#pharmacy-rate");
    await expect.poll(() => rate.inputValue()).toBe("4.100");
    await rate.scrollIntoViewIfNeeded();
    await app.shot(page, `settings-rate-km-${width}`);

    await view("inventory");
    await page.locator(".inv-row", { hasText: "Amoxicillin 500 mg" }).locator(".btn-out").click();
    const sums = page.locator(".count-sum .kv > span:last-child");
    await expect.poll(() => sums.first().textContent()).toMatch(/^[\d,]+ បន្ទះមាន 10$/);
    expect(await page.locator(".story-sum").textContent()).toMatch(/ បន្ទះមាន 10$/);
    await page.locator(".count-sum").scrollIntoViewIfNeeded();
    await app.shot(page, `count-km-${width}`);

    await view("products");
    await page.locator("main.content tr", { hasText: "Ibuprofen 400 mg" }).getByRole("button", { name: km("edit") }).first().click();
    await page.locator(".mf-split-open").click();
    await page.locator("#mf-split-unit").fill("គ្រាប់");
    await page.locator("#mf-split-factor").fill("10");
    await page.locator("#mf-split-price").fill("0.10");
    await expect.poll(() => page.locator(".mf-split-preview").textContent()).toMatch(/^\d+ បន្ទះមាន 10 /);
    await page.locator(".mf-split").getByRole("button", { name: km("split_go") }).click();
    const question = dialog(page);
    await expect.poll(() => question.innerText()).toContain(
      translateWith("km", "split_confirm", { p: "Ibuprofen 400 mg", u: "បន្ទះមាន 10", f: 10, nu: "គ្រាប់" }),
    );
    await page.waitForTimeout(300);
    await app.shot(page, `split-question-km-${width}`);
    await question.getByRole("button", { name: km("cancel") }).click();
    await page.close();
  });
});
