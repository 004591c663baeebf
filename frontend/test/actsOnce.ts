// The controls that record, open or close, each brought within reach in the
// real application over the demo, and the check that one press of them acts
// once: its toasts, its audit rows and the screen it leaves. The browser tests
// drive them with a double-click, a triple click and a held Enter.
import { expect } from "vitest";
import type { Locator, Page } from "playwright-core";
import { translate, type DictKey, type Lang } from "../i18n";
import { cartPieces, DEMO_PEOPLE, LOCAL_TODAY, openAs, pressPin, scanOnce, type AppBrowser } from "./appBrowser";

export const IBUPROFEN = "8851234500031";
const A_YEAR_AHEAD = `${Number(LOCAL_TODAY.slice(0, 4)) + 1}${LOCAL_TODAY.slice(4)}`;

type AppDb = { all(q: string, p?: unknown[]): Promise<Record<string, unknown>[]> };
export const sql = (page: Page, q: string, p: unknown[] = []) =>
  page.evaluate(([q, p]) => (window as unknown as { __appDb: AppDb }).__appDb.all(q as string, p as unknown[]), [q, p] as const);

export const dialogs = (page: Page) => page.locator(".modal");
export const dialog = (page: Page) => dialogs(page).last();
export const foot = (page: Page) => dialog(page).locator(".modal-foot");
const cartLines = (page: Page) => page.locator(".cart .cline").count();

/** Every toast that shows from now on, as "good: text" or "warn: text", however soon it leaves. */
export async function watchToasts(page: Page): Promise<void> {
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
export const toastsSeen = (page: Page) => page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts);

export async function go(page: Page, lang: Lang, view: DictKey): Promise<void> {
  await page.locator(`nav.nav button[aria-label="${translate(lang, view)}"]`).click();
}

/** The register, once its tiles are in. */
export async function register(page: Page, lang: Lang): Promise<void> {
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
export const drawerButton = (page: Page) => page.locator(".pos-tools .pos-drawer");

/** The register's drawer counted for its close, 100 dollars and no riel; answers the dialog's Close drawer. */
export async function countDrawer(page: Page): Promise<Locator> {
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

/** Sells one Ibuprofen with single clicks; answers the receipt's number, the receipt left open. */
export async function sellLeavingReceipt(page: Page): Promise<string> {
  await (await payIbuprofen(page)).click();
  const receipt = page.locator(".receipt");
  await receipt.waitFor();
  return /#(\d{5,})/.exec(await receipt.innerText())![1];
}

/** Sells one Ibuprofen with single clicks; answers the receipt's number, the receipt closed. */
async function sellOnce(page: Page): Promise<string> {
  const number = await sellLeavingReceipt(page);
  await page.keyboard.press("Escape");
  await dialogs(page).waitFor({ state: "detached" });
  return number;
}

/** The cash view's drawer counted for its close in its own row, 100 dollars and no riel; answers the row's Close drawer. */
async function countInCashView(page: Page, lang: Lang): Promise<Locator> {
  await go(page, lang, "cash");
  const row = page.locator(".cash-count");
  await row.locator(".money-in input").first().fill("100");
  await row.locator(".money-in input").nth(1).fill("0");
  return row.locator(".btn-pri");
}

/** Signs out from the side bar's foot. */
async function signOut(page: Page): Promise<void> {
  await page.locator(".side-foot .logout").click();
  await page.locator(".user-tile").first().waitFor();
}

/** The register's drawer closed with single clicks, then signed out: the next sign-in finds no drawer open. */
async function closeDrawerAndSignOut(page: Page, lang: Lang): Promise<void> {
  await register(page, lang);
  await (await countDrawer(page)).click();
  await dialogs(page).waitFor({ state: "detached" });
  await signOut(page);
}

/** The float field of the drawer prompt after a sign-in, once its amounts are in. */
async function promptFloat(page: Page): Promise<Locator> {
  const float = dialog(page).locator(".money-in input").first();
  await expect.poll(() => float.inputValue()).not.toBe("");
  return float;
}

export interface ActingCase {
  name: string;
  /** Taken in all four looks, not only English wide and Khmer narrow: the faults staff met. */
  everyLook?: boolean;
  /** Driven only by keys: a double-click there is no case of its own. */
  keysOnly?: boolean;
  role: keyof typeof DEMO_PEOPLE;
  /** Brings the screen to the control that acts; answers it. */
  reach(page: Page, lang: Lang): Promise<Locator>;
  /**
   * Where a held Enter is pressed when not on the control itself: a field whose Enter does what the
   * control does; null for the keys to go where the focus already is.
   */
  enterIn?(page: Page): Locator | null;
  /** Whether the act is done, when not as soon as its toasts have shown. */
  acted?(page: Page): Promise<boolean>;
  /** The audit rows one press writes, sign-ins and sign-outs aside. */
  audit: string[];
  /** The toasts one press shows (a pattern for a code that changes). */
  toasts(lang: Lang): (string | RegExp)[];
  /** What the screen shows once one press has done its work. */
  after(page: Page, lang: Lang): Promise<void>;
}

const good = (lang: Lang, key: DictKey) => `good: ${translate(lang, key)}`;
const SEAL = /^good: .*[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}/;
const moneyField = (page: Page, n: number) => dialog(page).locator(".money-in input").nth(n);

/** The register as one press leaves it: no dialog open, and the next sale's cart empty. */
async function registerAfter(page: Page): Promise<void> {
  expect(await dialogs(page).count(), "dialogs open").toBe(0);
  expect(await cartLines(page), "lines in the next sale's cart").toBe(0);
}
/** The cash view as one press leaves it: no dialog open over it. */
async function cashAfter(page: Page): Promise<void> {
  expect(await dialogs(page).count(), "dialogs open").toBe(0);
}

export const ACTING_CASES: ActingCase[] = [
  {
    name: "close drawer",
    everyLook: true,
    role: "cashier",
    async reach(page, lang) {
      await register(page, lang);
      return countDrawer(page);
    },
    enterIn: (page) => moneyField(page, 1),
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
      await expect.poll(() => moneyField(page, 0).inputValue()).not.toBe("");
      return foot(page).locator(".btn-pri");
    },
    enterIn: (page) => moneyField(page, 0),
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
    name: "receipt done",
    keysOnly: true,
    role: "cashier",
    async reach(page, lang) {
      await register(page, lang);
      await sellLeavingReceipt(page);
      return foot(page).locator(".btn-pri");
    },
    acted: async (page) => (await page.locator(".receipt").count()) === 0,
    audit: [],
    toasts: () => [],
    // No payment or drawer dialog opened behind, and the next sale starts empty.
    after: (page) => registerAfter(page),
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
    // Its form submits on Enter in the note.
    enterIn: (page) => page.locator("#reason-text"),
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
    // Back on the table, with no other product's count opened by the next press.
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
    enterIn: (page) => moneyField(page, 0),
    audit: ["EXPENSE"],
    toasts: (lang) => [good(lang, "expense_done")],
    after: (page) => cashAfter(page),
  },
  {
    name: "cash view close",
    keysOnly: true,
    role: "owner",
    reach: (page, lang) => countInCashView(page, lang),
    enterIn: (page) => page.locator(".cash-count .money-in input").nth(1),
    audit: ["CLOSE_DAY"],
    toasts: (lang) => [good(lang, "drawer_saved"), SEAL],
    // No recount asked for, no drawer opened.
    async after(page) {
      await cashAfter(page);
      await page.locator(".cash-open").waitFor();
    },
  },
  {
    name: "cash view open",
    keysOnly: true,
    role: "owner",
    async reach(page, lang) {
      await (await countInCashView(page, lang)).click();
      // The close is done once its seal shows.
      await page.locator(".cash-seal").waitFor();
      const open = page.locator(".cash-open");
      await open.locator(".money-in input").first().fill("20");
      return open.locator(".btn-pri");
    },
    enterIn: (page) => page.locator(".cash-open .money-in input").first(),
    audit: ["OPEN_DAY"],
    toasts: (lang) => [good(lang, "drawer_saved")],
    async after(page) {
      await cashAfter(page);
      expect(await page.locator(".cash-open").count(), "the open row").toBe(0);
    },
  },
  {
    name: "sign-in",
    keysOnly: true,
    role: "cashier",
    async reach(page, lang) {
      await closeDrawerAndSignOut(page, lang);
      const [name, pin] = DEMO_PEOPLE.cashier;
      await page.locator(".user-tile", { hasText: name }).click();
      // Typed by a hand, not a scanner.
      await page.keyboard.type(pin, { delay: 60 });
      return page.locator(".pad-ok");
    },
    enterIn: () => null,
    acted: async (page) => (await page.locator(".drawer-dlg").count()) > 0,
    // Only the sign-in itself: no drawer opened through the prompt.
    audit: [],
    toasts: () => [],
    // The prompt is up, with the amounts of the last count, not submitted.
    async after(page) {
      expect(await dialogs(page).count(), "dialogs open").toBe(1);
      expect(await promptFloat(page).then((f) => f.inputValue())).toBe("100.00");
      const logins = await sql(page, "SELECT count(*) AS n FROM audit_log WHERE action = 'LOGIN' AND id > (SELECT max(id) FROM audit_log WHERE action = 'LOGOUT')");
      expect(logins[0].n, "sign-ins").toBe(1);
    },
  },
  {
    name: "drawer prompt",
    keysOnly: true,
    role: "cashier",
    async reach(page, lang) {
      await closeDrawerAndSignOut(page, lang);
      const [name, pin] = DEMO_PEOPLE.cashier;
      await page.locator(".user-tile", { hasText: name }).click();
      await pressPin(page, pin);
      await promptFloat(page);
      return foot(page).locator(".btn-pri");
    },
    enterIn: (page) => moneyField(page, 0),
    audit: ["OPEN_DAY"],
    // The prompt closes without a word.
    toasts: () => [],
    // Not the Close dialog of the drawer just opened.
    after: (page) => registerAfter(page),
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
    // Its form submits on Enter in a field.
    enterIn: (page) => page.locator("#user-pin"),
    audit: ["ADD_USER"],
    toasts: (lang) => [good(lang, "saved")],
    async after(page) {
      expect(await dialogs(page).count()).toBe(0);
    },
  },
  {
    name: "export",
    role: "owner",
    async reach(page, lang) {
      await go(page, lang, "dashboard");
      await page.locator(".dash-tabs button", { hasText: translate(lang, "reports") }).click();
      await page.getByRole("button", { name: translate(lang, "exp_products") }).click();
      await dialog(page).getByLabel(translate(lang, "pin_label"), { exact: true }).fill(DEMO_PEOPLE.owner[1]);
      return foot(page).locator(".btn-pri");
    },
    // The PIN field, whose Enter approves.
    enterIn: (page) => dialog(page).locator("input[id$=\"-pin\"]"),
    acted: async (page) => (await page.locator(".rep-export-done").count()) > 0,
    audit: ["EXPORT_CSV"],
    // The browser's download, named for the day.
    toasts: () => [/^good: quenby-products-\d{4}-\d{2}-\d{2}\.csv$/],
    async after(page) {
      expect(await dialogs(page).count(), "dialogs open").toBe(0);
      expect(await page.locator(".rep-export").count(), "exports shown").toBe(1);
    },
  },
];

/** English wide and Khmer narrow for every case; Khmer wide and English narrow for the cases marked `everyLook`. */
export const ACTING_LOOKS = [
  { lang: "en", width: 1280, every: false },
  { lang: "km", width: 700, every: false },
  { lang: "km", width: 1280, every: true },
  { lang: "en", width: 700, every: true },
] as const;
export type ActingLook = (typeof ACTING_LOOKS)[number];

/** How a test presses: the control, and a question whether the first press's act is done. */
export type Press = (page: Page, control: Locator, acted: () => Promise<boolean>) => Promise<void>;

/**
 * Opens the case's screen in the look, presses as `press` does and checks that
 * exactly one press's toasts and audit rows came and the screen is as one
 * press leaves it; a viewport screenshot named `shot` is taken at the end.
 */
export async function actsOnce(app: AppBrowser, c: ActingCase, look: ActingLook, press: Press, shot: string): Promise<Page> {
  const { lang, width } = look;
  const page = await openAs(app, c.role, { lang, width, setAside: true, watchKeys: true });
  const control = await c.reach(page, lang);
  await watchToasts(page);
  const [{ top }] = await sql(page, "SELECT coalesce(max(id), 0) AS top FROM audit_log");
  const actions = async () =>
    (await sql(page, "SELECT action FROM audit_log WHERE id > ? AND action NOT IN ('LOGIN', 'LOGOUT') ORDER BY id", [top])).map((r) => r.action);
  const expected = c.toasts(lang);
  const acted = async () => {
    if (c.acted) return c.acted(page);
    return (await toastsSeen(page)).length >= expected.length && (await actions()).length >= c.audit.length;
  };
  await press(page, control, acted);
  await expect.poll(acted, { message: "the press acted" }).toBe(true);
  // Long enough for a second act to show, were there one.
  await page.waitForTimeout(800);
  const seen = await toastsSeen(page);
  expect(seen, "toasts shown").toHaveLength(expected.length);
  expected.forEach((e, i) => expect(seen[i]).toMatch(e));
  expect(await actions(), "audit rows written").toEqual(c.audit);
  await c.after(page, lang);
  await app.shot(page, shot);
  return page;
}

/** The keydowns the page received since the last call, by their key's place ("Enter", "KeyA", "Space"), "*" after a repeat. */
export const keysSeen = (page: Page): Promise<string[]> =>
  page.evaluate(() => {
    const w = window as unknown as { __keys: string[] };
    return w.__keys.splice(0);
  });

/** A key repeat's interval, as a keyboard sends them. */
const REPEAT_MS = 33;
/** How long a hand keeps a key down after its press acted: a firm press of about half a second. */
const HELD_AFTER_MS = 600;

/**
 * Holds a key (its place: "Enter", "Space", "KeyA", "Digit7") as a firm hand
 * does: its press, then repeats 33 ms apart until `acted` says the press's work
 * is done and for 0.6 s after, then its release. Checks that the page saw one
 * press and the rest as repeats; answers how many keydowns it saw.
 */
export async function holdKey(page: Page, code: string, acted: () => Promise<boolean> = async () => true): Promise<number> {
  await keysSeen(page);
  await page.keyboard.down(code);
  const until = Date.now() + 20_000;
  while (!(await acted()) && Date.now() < until) {
    await page.waitForTimeout(REPEAT_MS);
    await page.keyboard.down(code);
  }
  for (let held = 0; held < HELD_AFTER_MS; held += REPEAT_MS) {
    await page.waitForTimeout(REPEAT_MS);
    await page.keyboard.down(code);
  }
  await page.keyboard.up(code);
  const seen = (await keysSeen(page)).filter((k) => k.replace("*", "") === code);
  expect(seen[0], "the first keydown is the press").toBe(code);
  expect(seen.slice(1), "the rest are repeats").toEqual(seen.slice(1).map(() => `${code}*`));
  expect(seen.length).toBeGreaterThan(HELD_AFTER_MS / REPEAT_MS);
  return seen.length;
}

/** A held Enter, pressed in the case's field, or on its control. */
export const heldEnter =
  (c: ActingCase): Press =>
  async (page, control, acted) => {
    const at = c.enterIn ? c.enterIn(page) : control;
    await at?.focus();
    await holdKey(page, "Enter", acted);
  };
