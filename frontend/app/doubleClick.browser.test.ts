// Real double-clicks on every dialog button that records or closes, in the
// real application over the demo: each acts once, and the rest of the
// double-click reaches nothing (not the tile under a closed dialog, not the
// backdrop of the receipt just opened, not the emptied form's own button).
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { translate, type DictKey, type Lang } from "../i18n";
import { appPerFile, cartPieces, DEMO_PEOPLE, LOCAL_TODAY, openAs, scanOnce } from "../test/appBrowser";

const app = appPerFile();
const IBUPROFEN = "8851234500031";
const A_YEAR_AHEAD = `${Number(LOCAL_TODAY.slice(0, 4)) + 1}${LOCAL_TODAY.slice(4)}`;

type AppDb = { all(q: string, p?: unknown[]): Promise<Record<string, unknown>[]> };
const sql = (page: Page, q: string, p: unknown[] = []) =>
  page.evaluate(([q, p]) => (window as unknown as { __appDb: AppDb }).__appDb.all(q as string, p as unknown[]), [q, p] as const);

const dialogs = (page: Page) => page.locator(".modal");
const dialog = (page: Page) => dialogs(page).last();
const foot = (page: Page) => dialog(page).locator(".modal-foot");
const cartLines = (page: Page) => page.locator(".cart .cline").count();

/** Every toast that shows from now on, as "good: text" or "warn: text", however soon it leaves. */
async function watchToasts(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __toasts: string[]; __toastWatch?: MutationObserver };
    w.__toasts = [];
    w.__toastWatch?.disconnect();
    // Those already up belong to what came before.
    const seen = new WeakSet<Element>(document.querySelectorAll(".toast"));
    w.__toastWatch = new MutationObserver(() => {
      for (const el of document.querySelectorAll(".toast")) {
        if (seen.has(el)) continue;
        seen.add(el);
        const text = (el.querySelector(".toast-text") ?? el).textContent?.trim() ?? "";
        w.__toasts.push(`${el.classList.contains("warn") ? "warn" : "good"}: ${text}`);
      }
    });
    w.__toastWatch.observe(document.body, { childList: true, subtree: true });
  });
}
const toastsSeen = (page: Page) => page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts);

async function go(page: Page, lang: Lang, view: DictKey): Promise<void> {
  await page.locator(`nav.nav button[aria-label="${translate(lang, view)}"]`).click();
}

/** The register, once its tiles are in. */
async function register(page: Page, lang: Lang): Promise<void> {
  const nav = page.locator(`nav.nav button[aria-label="${translate(lang, "pos")}"]`);
  if (await nav.isVisible()) await nav.click();
  await page.locator(".ptile").first().waitFor();
}
/** In a narrow window the cart is a sheet: opened, to reach its Charge. */
async function openCartSheet(page: Page): Promise<void> {
  if ((page.viewportSize()?.width ?? 1280) <= 1080 && (await page.locator(".cart.open").count()) === 0) {
    await page.locator(".cart .cart-head h2").click();
  }
}
const drawerButton = (page: Page) => page.locator(".pos-tools .pos-drawer");

/** The register's drawer counted for its close, 100 dollars and no riel; answers the dialog's Close drawer. */
async function countDrawer(page: Page): Promise<Locator> {
  await drawerButton(page).click();
  await dialog(page).locator(".money-in input").first().fill("100");
  await dialog(page).locator(".money-in input").nth(1).fill("0");
  return foot(page).locator(".btn-pri");
}

/** One Ibuprofen in the cart, paid in cash; answers the payment's Complete sale. */
async function payIbuprofen(page: Page): Promise<Locator> {
  await scanOnce(page, IBUPROFEN);
  await openCartSheet(page);
  await page.locator(".paybar .btn-pri").click();
  await dialog(page).locator(".quick-amts button").first().click();
  return foot(page).locator(".btn-pri");
}

/** Sells one Ibuprofen with single clicks; answers the receipt's number, the receipt closed. */
async function sellOnce(page: Page): Promise<string> {
  await (await payIbuprofen(page)).click();
  const receipt = page.locator(".receipt");
  await receipt.waitFor();
  const number = /#(\d{5,})/.exec(await receipt.innerText())![1];
  await page.keyboard.press("Escape");
  await dialogs(page).waitFor({ state: "detached" });
  return number;
}

interface Case {
  name: string;
  /** Taken in all four looks, not only English wide and Khmer narrow: the faults staff met. */
  everyLook?: boolean;
  role: keyof typeof DEMO_PEOPLE;
  /** Brings the screen to the button; answers it. */
  reach(page: Page, lang: Lang): Promise<Locator>;
  /** The audit rows one click writes. */
  audit: string[];
  /** The toasts one click shows (a pattern for a code that changes). */
  toasts(lang: Lang): (string | RegExp)[];
  /** What the screen shows once one click has done its work. */
  after(page: Page, lang: Lang): Promise<void>;
}

const good = (lang: Lang, key: DictKey) => `good: ${translate(lang, key)}`;
const SEAL = /^good: .*[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}/;

/** The register as one click leaves it: no dialog open, and the next sale's cart empty. */
async function registerAfter(page: Page): Promise<void> {
  expect(await dialogs(page).count(), "dialogs open").toBe(0);
  expect(await cartLines(page), "lines in the next sale's cart").toBe(0);
}

const CASES: Case[] = [
  {
    name: "close drawer",
    everyLook: true,
    role: "cashier",
    async reach(page, lang) {
      await register(page, lang);
      return countDrawer(page);
    },
    audit: ["CLOSE_DAY"],
    toasts: (lang) => [good(lang, "drawer_saved"), SEAL],
    // The tile under the button stays untouched.
    after: (page) => registerAfter(page),
  },
  {
    name: "open drawer",
    role: "cashier",
    async reach(page, lang) {
      await register(page, lang);
      await (await countDrawer(page)).click();
      await dialogs(page).waitFor({ state: "detached" });
      await drawerButton(page).click();
      await expect.poll(() => dialog(page).locator(".money-in input").first().inputValue()).not.toBe("");
      return foot(page).locator(".btn-pri");
    },
    audit: ["OPEN_DAY"],
    toasts: (lang) => [good(lang, "drawer_saved")],
    after: (page) => registerAfter(page),
  },
  {
    name: "complete sale",
    everyLook: true,
    role: "cashier",
    async reach(page, lang) {
      await register(page, lang);
      return payIbuprofen(page);
    },
    audit: ["SALE"],
    toasts: (lang) => [good(lang, "sale_done")],
    // The receipt stays up over an emptied cart, for the customer and the printer.
    async after(page) {
      expect(await page.locator(".receipt").count(), "receipts showing").toBe(1);
      expect(await dialogs(page).count(), "dialogs open").toBe(1);
      expect(await cartLines(page), "lines in the cart").toBe(0);
    },
  },
  {
    name: "refund",
    role: "owner",
    async reach(page, lang) {
      await register(page, lang);
      const number = await sellOnce(page);
      await page.locator(".pos-returns").click();
      await dialog(page).locator('input[type="search"]').fill(number);
      await expect.poll(() => dialog(page).locator("tbody tr").count()).toBe(1);
      await dialog(page).locator("tbody tr .btn").click();
      await dialog(page).getByRole("button", { name: "+" }).click();
      await dialog(page).locator(".returns-give").waitFor();
      return foot(page).locator(".btn-danger");
    },
    audit: ["RETURN"],
    toasts: () => [/^good: /],
    after: (page) => registerAfter(page),
  },
  {
    name: "post delivery",
    everyLook: true,
    role: "owner",
    async reach(page, lang) {
      await go(page, lang, "purchasing");
      await expect.poll(() => page.locator("#recv-invoice").inputValue()).toBe("INV-1247");
      const line = page.locator(".recv-tbl tbody tr").first();
      await line.locator(".ppick input").fill("Ibuprofen");
      await line.locator(".ppick input").press("Enter");
      await line.getByLabel(translate(lang, "expiry"), { exact: true }).fill(A_YEAR_AHEAD);
      await line.getByLabel(translate(lang, "qty"), { exact: true }).fill("10");
      await line.locator(".money-in input").pressSequentially("10");
      return page.locator(".recv-foot .btn-pri");
    },
    audit: ["RECEIVE_DELIVERY"],
    toasts: (lang) => [good(lang, "delivery_done")],
    // A fresh form for the next delivery, no line marked.
    async after(page) {
      await expect.poll(() => page.locator("#recv-invoice").inputValue()).toBe("INV-1248");
      expect(await page.locator(".recv-tbl tbody tr").count()).toBe(1);
      expect(await page.locator(".recv-tbl .bad, .recv-tbl [aria-invalid='true']").count()).toBe(0);
    },
  },
  {
    name: "save product",
    role: "owner",
    async reach(page, lang) {
      await go(page, lang, "products");
      await page.getByRole("button", { name: translate(lang, "add_medicine") }).click();
      await page.locator("#mf-name").fill("Double Cream");
      await page.locator("#mf-unit").selectOption("tube");
      await page.locator("#mf-price").fill("3");
      return page.getByRole("button", { name: translate(lang, "save_med") });
    },
    audit: ["ADD_PRODUCT"],
    toasts: (lang) => [good(lang, "saved_med")],
    async after(page) {
      expect(await dialogs(page).count()).toBe(0);
      expect(await page.locator("#mf-name").count()).toBe(0);
    },
  },
  {
    name: "write-off",
    role: "owner",
    async reach(page, lang) {
      await go(page, lang, "inventory");
      await page.locator(".inv-row", { hasText: "Chlorpheniramine 4 mg" }).click();
      await page.locator("tr.batch-rows", { hasText: "CHL2600" }).locator(".rowbtn.danger").click();
      return foot(page).locator(".btn-danger");
    },
    audit: ["ADJUST_STOCK"],
    toasts: (lang) => [good(lang, "adjusted")],
    async after(page) {
      expect(await dialogs(page).count()).toBe(0);
      await expect.poll(() => page.locator("tr.batch-rows", { hasText: "CHL2600" }).count()).toBe(0);
    },
  },
  {
    name: "count close",
    role: "owner",
    async reach(page, lang) {
      await go(page, lang, "inventory");
      await page.locator(".inv-row", { hasText: "Amoxicillin 500 mg" }).locator(".btn-out").click();
      const field = page.locator(".count-in").first();
      await field.fill("170");
      await field.press("Enter");
      await expect.poll(() => page.locator(".count-sum .kv").nth(2).textContent()).toMatch(/-3$/);
      return page.locator(".count-view .btn-pri");
    },
    audit: ["ADJUST_STOCK"],
    toasts: (lang) => [good(lang, "count_saved")],
    // Back on the table, with no other product's count opened by the second click.
    async after(page) {
      await page.locator(".inv-row").first().waitFor();
      expect(await page.locator(".count-view").count()).toBe(0);
      expect(await sql(page, "SELECT id FROM stock_counts WHERE closed_at IS NULL")).toEqual([]);
    },
  },
  {
    name: "expense",
    role: "owner",
    async reach(page, lang) {
      await go(page, lang, "cash");
      await page.getByRole("button", { name: translate(lang, "add_expense") }).click();
      await dialog(page).getByPlaceholder(translate(lang, "expense_desc_eg")).fill("Ice");
      await dialog(page).locator(".money-in input").fill("2");
      return foot(page).locator(".btn-pri");
    },
    audit: ["EXPENSE"],
    toasts: (lang) => [good(lang, "expense_done")],
    async after(page) {
      expect(await dialogs(page).count()).toBe(0);
    },
  },
  {
    name: "user save",
    role: "owner",
    async reach(page, lang) {
      await go(page, lang, "settings");
      await page.locator("section.card", { has: page.locator(`h3:text-is("${translate(lang, "users")}")`) })
        .getByRole("button", { name: translate(lang, "add_user") })
        .click();
      await dialog(page).getByLabel(translate(lang, "pin_label"), { exact: true }).fill(DEMO_PEOPLE.owner[1]);
      await foot(page).locator(".btn-pri").click();
      await page.locator("#user-name").fill("Vanna");
      await page.locator("#user-pin").fill("2958");
      return foot(page).locator(".btn-pri");
    },
    audit: ["ADD_USER"],
    toasts: (lang) => [good(lang, "saved")],
    async after(page) {
      expect(await dialogs(page).count()).toBe(0);
    },
  },
];

const LOOKS = [
  { lang: "en", width: 1280, every: false },
  { lang: "km", width: 700, every: false },
  { lang: "km", width: 1280, every: true },
  { lang: "en", width: 700, every: true },
] as const;

describe.each(LOOKS)("a double-click in $lang at $width px", ({ lang, width, every }) => {
  it.each(CASES.filter((c) => !every || c.everyLook))("on $name acts once, and its second click reaches nothing", async (c) => {
    const page = await openAs(app, c.role, { lang, width, setAside: true });
    const button = await c.reach(page, lang);
    await watchToasts(page);
    const [{ top }] = await sql(page, "SELECT coalesce(max(id), 0) AS top FROM audit_log");
    await button.dblclick();
    const expected = c.toasts(lang);
    await expect.poll(async () => (await toastsSeen(page)).length).toBeGreaterThanOrEqual(expected.length);
    // Long enough for a second act to show, were there one.
    await page.waitForTimeout(800);
    const seen = await toastsSeen(page);
    expect(seen, "toasts shown").toHaveLength(expected.length);
    expected.forEach((e, i) => expect(seen[i]).toMatch(e));
    const audit = await sql(page, "SELECT action FROM audit_log WHERE id > ? AND action NOT IN ('LOGIN', 'LOGOUT') ORDER BY id", [top]);
    expect(audit.map((r) => r.action), "audit rows written").toEqual(c.audit);
    await c.after(page, lang);
    await app.shot(page, `dblclick-${c.name.replace(/\W+/g, "-")}-${lang}-${width}`);
    await page.close();
  });
});

describe("after a double-click that acted", () => {
  it("a click elsewhere at once, a scan, a click of its own on its spot and Enter in the next dialog all still count", async () => {
    const page = await openAs(app, "cashier", { setAside: true });
    await register(page, "en");
    const close = await countDrawer(page);
    const box = (await close.boundingBox())!;
    await close.dblclick();
    await dialogs(page).waitFor({ state: "detached" });
    // Far from the button, at once.
    await page.locator(".ptile:not(:has(.pchips))").first().click();
    await expect.poll(() => cartPieces(page)).toBe(1);
    await scanOnce(page, IBUPROFEN);
    // A click of its own where the button stood: the tile there takes it.
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await expect.poll(() => cartPieces(page)).toBe(3);
    // The drawer opened by Enter in its float.
    await watchToasts(page);
    await drawerButton(page).click();
    const float = dialog(page).locator(".money-in input").first();
    await expect.poll(() => float.inputValue()).not.toBe("");
    await float.press("Enter");
    await dialogs(page).waitFor({ state: "detached" });
    await expect.poll(() => toastsSeen(page)).toEqual([`good: ${translate("en", "drawer_saved")}`]);
    expect(await cartPieces(page)).toBe(3);
    await page.close();
  });
});
