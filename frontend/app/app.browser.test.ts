import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { DEMO_PRODUCTS } from "../ledger/seed";
import { translate, translateWith } from "../i18n";
import { AFTERNOON, appPerFile, DEMO_PEOPLE, openAs, pressPin, scanKeys, signIn, unlock } from "../test/appBrowser";
import { formatUsd } from "../ledger/money";
import { dayTime } from "../i18n/dates";

const app = appPerFile();

const NEW_PIN = "482915";
const menuLabels = (page: Page, sel = "nav.nav button") =>
  page.locator(sel).evaluateAll((b) => b.map((x) => x.getAttribute("aria-label") ?? x.textContent));
const appSql = <T>(page: Page, sql: string) =>
  page.evaluate((q) => (window as unknown as { __appDb: { all(s: string): Promise<unknown[]> } }).__appDb.all(q), sql) as Promise<T[]>;

describe("the first run", () => {
  it.each(["en", "km"] as const)("goes terms → setup → the owner's dashboard with the drawer prompt (%s)", async (lang) => {
    const page = await app.open({ query: "fresh=1&tos=1", lang });
    await page.waitForSelector(".terms-screen");
    await app.shot(page, `terms-${lang}-1280`);
    await page.setViewportSize({ width: 600, height: 860 });
    await app.shot(page, `terms-${lang}-600`);
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.locator(".terms-agree input").check();
    await page.locator(".terms-go").click();
    await page.waitForSelector(".terms-screen", { state: "detached" });
    await page.waitForSelector(".pre-screen input");
    await app.shot(page, `setup-${lang}-1280`);
    const fields = page.locator(".pre-screen input");
    await fields.nth(0).fill("Corner Pharmacy");
    await fields.nth(2).fill("Sophea");
    await fields.nth(3).fill(NEW_PIN);
    await fields.nth(4).fill(NEW_PIN);
    await page.locator(".pre-screen .btn-pri").last().click();
    await page.waitForSelector(".shell");
    expect(await page.locator(".topbar h1").textContent()).toBe(lang === "en" ? "Dashboard" : "ផ្ទាំងគ្រប់គ្រង");
    await page.waitForSelector(".modal");
    expect(await page.locator(".modal h2").textContent()).toBe(translate(lang, "open_drawer"));
    const terms = await appSql<{ value: string }>(page, "SELECT value FROM settings WHERE key = 'terms_accepted'");
    expect(JSON.parse(terms[0].value).v).toBe(4);
    // Skipped, the prompt leaves a dashboard with nothing to show yet, which says so.
    await page.locator(".modal-foot .btn-out").click();
    await page.waitForSelector(".modal", { state: "detached" });
    await page.getByText(translate(lang, "no_activity")).waitFor();
    expect(await page.getByText(translate(lang, "no_profit_30")).isVisible()).toBe(true);
    expect(await page.locator(".grid-line text").allTextContents()).toEqual(["$0"]);
    await app.shot(page, `dashboard-new-${lang}-1280`);
    await page.close();
  });
});

// The demo's drawer is open today, so signing in there asks nothing.
describe("the demo", () => {
  it("boots once: two users, every demo product once; the owner gets the short-PIN banner, the menu and the rate", async () => {
    const page = await app.open();
    await page.waitForSelector(".user-tile");
    expect(await page.locator(".user-tile").count()).toBe(2);
    expect(await page.locator(".demo-hint").count()).toBe(1);
    const [{ n }] = await appSql<{ n: number }>(page, "SELECT COUNT(*) AS n FROM products");
    expect(n).toBe(DEMO_PRODUCTS.length);
    await signIn(page, "Sophea", "1234");
    await page.waitForSelector(".app-banner");
    expect(await page.locator(".app-banner").first().textContent()).toContain("fewer than 6 digits");
    await app.shot(page, "frame-banner-en-1280");
    expect(await menuLabels(page)).toEqual([
      "Dashboard",
      "Register",
      "Cash & Expenses",
      "Inventory",
      "Purchasing",
      "Products",
      "Alerts",
      "Barcodes",
      "Suppliers",
      "Settings",
      "Help",
    ]);
    expect(await page.locator(".sidebar .rate-note").textContent()).toBe("$1 = 4,100៛");
    await page.close();
  });

  it("gives a cashier Register and Help", async () => {
    const page = await app.open();
    await signIn(page, "Dara", "5678");
    expect(await menuLabels(page)).toEqual(["Register", "Help"]);
    expect(await page.locator(".topbar h1").textContent()).toBe("Register");
    await page.close();
  });

  it("switches every text to Khmer and keeps it in qnb_lang and ui_lang; signs out", async () => {
    const page = await app.open();
    await signIn(page, "Sophea", "1234");
    await page.locator(".sidebar .lang-sw button", { hasText: "ខ្មែរ" }).click();
    await page.waitForFunction(() => document.querySelector(".topbar h1")?.textContent === "ផ្ទាំងគ្រប់គ្រង");
    const labels = await menuLabels(page);
    expect(labels.every((l) => l !== null && !/[A-Za-z]/.test(l))).toBe(true);
    expect(await page.locator(".app-banner").first().textContent()).not.toContain("fewer");
    await page.setViewportSize({ width: 600, height: 860 });
    await app.shot(page, "frame-banner-km-600");
    await page.setViewportSize({ width: 1280, height: 860 });
    expect(await page.evaluate(() => localStorage.getItem("qnb_lang"))).toBe("km");
    await page.waitForFunction(() =>
      (window as unknown as { __appDb: { all(s: string): Promise<{ value: string }[]> } }).__appDb
        .all("SELECT value FROM settings WHERE key = 'ui_lang'")
        .then((r) => r[0]?.value === "km"),
    );
    await page.locator(".sidebar .logout").click();
    await page.waitForSelector(".user-tile");
    expect(await page.locator(".shell").count()).toBe(0);
    const [row] = await appSql<{ detail: string }>(page, "SELECT detail FROM audit_log WHERE action = 'LOGOUT' ORDER BY id DESC LIMIT 1");
    expect(row.detail).toBe("manual");
    await page.close();
  });
});

describe("the frame's widths", () => {
  it.each(["en", "km"] as const)("shows tabs and More at 600 px, hides labels at 1080 and shows them at 1081 (%s)", async (lang) => {
    const page = await app.open({ lang });
    await signIn(page, "Sophea", "1234");
    await page.locator(".app-banner .btn-ghost").click();
    await app.shot(page, `frame-${lang}-1280`);
    await page.setViewportSize({ width: 1081, height: 860 });
    expect(await page.locator(".nav .txt").first().isVisible()).toBe(true);
    await page.setViewportSize({ width: 1080, height: 860 });
    expect(await page.locator(".nav .txt").first().isVisible()).toBe(false);
    await app.shot(page, `frame-${lang}-1080`);
    await page.setViewportSize({ width: 600, height: 860 });
    expect(await page.locator(".sidebar").isVisible()).toBe(false);
    const tabs = page.locator(".m-tabs");
    expect(await tabs.isVisible()).toBe(true);
    expect(await tabs.locator("button").count()).toBe(5);
    await app.shot(page, `frame-${lang}-600`);
    await tabs.locator("button").last().click();
    await page.waitForSelector(".m-sheet");
    await app.shot(page, `frame-sheet-${lang}-600`);
    await page.locator(".m-sheet .m-row").first().click();
    await page.waitForSelector(".m-sheet", { state: "detached" });
    await page.close();
  });

  // A window 800 high: the Khmer menu and foot together are taller than what the strip leaves.
  // At 700 the long note takes several lines, so the strip is taller still.
  it.each([
    ["en", 1280, "close_seal_toast"],
    ["km", 1280, "close_seal_toast"],
    ["en", 700, "update_note"],
    ["km", 700, "update_note"],
  ] as const)("keeps the side bar's foot whole above a note that stays, and Sign out works (%s, %i)", async (lang, width, key) => {
    const page = await openAs(app, "owner", { lang, width, height: 800, query: "toastprobe=1", setAside: true });
    await page.evaluate(([k]) => window.qnbStayingToast!(k, { code: "7K2Q-M4XD-9PLA" }), [key] as const);
    await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue("--stays-h"))).not.toBe("");
    await app.shot(page, `sidebar-stays-${lang}-${width}`);
    const where = await page.evaluate(() => {
      const box = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
      const foot = box(".side-foot");
      const logout = document.querySelector(".side-foot .logout")!;
      const b = logout.getBoundingClientRect();
      // What a click meets at the button's top and bottom edges: the button itself, not the strip or nothing.
      const hits = [b.top + 2, b.bottom - 2].map((y) => logout.contains(document.elementFromPoint(b.left + b.width / 2, y)));
      return { top: foot.top, bottom: foot.bottom, strip: box(".toast-stays").top, sidebar: box(".sidebar").bottom, hits };
    });
    expect(where.top).toBeGreaterThanOrEqual(0);
    expect(where.bottom).toBeLessThanOrEqual(where.strip);
    expect(where.bottom).toBeLessThanOrEqual(where.sidebar);
    expect(where.hits).toEqual([true, true]);
    await page.locator(".side-foot .logout").click();
    await page.locator(".user-tile").first().waitFor();
    await page.close();
  });
});

describe("the idle lock", () => {
  it.each(["en", "km"] as const)("locks the owner after 180 s, not 179, and the pad lifts it with the view kept (%s)", async (lang) => {
    const page = await app.open({ lang, time: new Date(), query: "scanprobe=1" });
    await signIn(page, "Sophea", "1234");
    await page.locator("nav.nav button").nth(3).click();
    const title = await page.locator(".topbar h1").textContent();
    // The probe view counts what reaches a useScanner callback.
    await scanKeys(page, "88500012345\n");
    await page.waitForFunction(() => document.querySelector("#scan-probe")?.getAttribute("data-count") === "1");
    await page.clock.runFor(179_000);
    expect(await page.locator(".lock-layer").count()).toBe(0);
    await page.clock.runFor(2_000);
    await page.waitForSelector(".lock-layer");
    await app.shot(page, `lock-${lang}-1280`);
    await scanKeys(page, "88500012345\n");
    await page.setViewportSize({ width: 600, height: 860 });
    await app.shot(page, `lock-${lang}-600`);
    await page.setViewportSize({ width: 1280, height: 860 });
    await unlock(page, "1234");
    expect(await page.locator(".topbar h1").textContent()).toBe(title);
    expect(await page.locator("#scan-probe").getAttribute("data-count")).toBe("1");
    await page.close();
  });

  it("only the signed-in user's PIN lifts the lock; Switch user signs out", async () => {
    const page = await app.open({ time: new Date() });
    await signIn(page, "Sophea", "1234");
    await page.clock.runFor(181_000);
    await page.waitForSelector(".lock-layer");
    await pressPin(page, "5678");
    await page.waitForFunction(() => (document.querySelector(".pad-line")?.textContent ?? "") !== "");
    expect(await page.locator(".lock-layer").count()).toBe(1);
    await page.locator(".pad-switch").click();
    await page.waitForSelector(".user-tile");
    await page.close();
  });
});

describe("the customer display window", () => {
  it("never shows the loading text and loads no SQLite file", async () => {
    const context = await app.browser.newContext();
    const page = await context.newPage();
    const requests: string[] = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.addInitScript(() => {
      const seen: string[] = [];
      (window as unknown as { __texts: string[] }).__texts = seen;
      new MutationObserver(() => seen.push(document.body?.textContent ?? "")).observe(document, {
        subtree: true,
        childList: true,
        characterData: true,
      });
    });
    await page.goto(`${app.origin}/?display=1`);
    // The display drawn, and nothing more fetched: a late SQLite load would show.
    await page.waitForSelector(".cdisp-en");
    await page.waitForLoadState("networkidle");
    const texts = await page.evaluate(() => (window as unknown as { __texts: string[] }).__texts);
    expect(texts.some((t) => t.includes("Quenby…"))).toBe(false);
    expect(requests.filter((u) => /\.wasm|sqlite/i.test(u))).toEqual([]);
    await context.close();
  });
});

describe("after the screen restarted", () => {
  it("tells the person who signs in the last recorded sale, in their language, at both widths", async () => {
    // The window shell loads the page again with this switch when the page's process ended.
    const page = await app.open({ query: "restarted=1", time: AFTERNOON });
    expect(new URL(page.url()).search).toBe("");
    await signIn(page, ...DEMO_PEOPLE.cashier);
    while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");
    const [last] = await appSql<{ id: number; at: string; total_cents: number }>(
      page,
      "SELECT id, at, total_cents FROM sales WHERE kind = 'SALE' ORDER BY at DESC LIMIT 1",
    );
    const banner = page.locator(".restart-banner");
    for (const lang of ["en", "km"] as const) {
      await page.locator(".side-foot .lang-sw button", { hasText: lang === "en" ? "EN" : "ខ្មែរ" }).click();
      await expect.poll(() => banner.locator("span").textContent()).toBe(
        `${translate(lang, "restart_notice")} ${translateWith(lang, "restart_last_sale", {
          n: String(last.id).padStart(5, "0"),
          when: dayTime(last.at, lang),
          v: formatUsd(last.total_cents),
        })}`,
      );
      for (const width of [1280, 700]) {
        await page.setViewportSize({ width, height: 800 });
        await app.shot(page, `restart-notice-${lang}-${width}`);
      }
    }
    await banner.getByRole("button").click();
    await banner.waitFor({ state: "detached" });
    await page.close();
  });
});
