// The program left open overnight, in the real application over the demo,
// with the page's clock moved on and no reload: the demo's day drawer left
// open into the next day and closed there on an exact count, and the screens
// that show or decide by today's date once local midnight has passed, also
// behind the idle lock.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate, translateWith } from "../i18n";
import { dayMonth, todayText } from "../i18n/dates";
import { formatSigned } from "../ledger/money";
import { toastsSeen, watchToasts } from "../test/actsOnce";
import { appPerFile, DEMO_PEOPLE, LOCAL_TODAY, openAs, pay, scanOnce, signIn, unlock } from "../test/appBrowser";

const app = appPerFile();
const IBUPROFEN = "8851234500031";
const TOMORROW = new Date(Date.parse(`${LOCAL_TODAY}T00:00:00.000Z`) + 86_400_000).toISOString().slice(0, 10);
/** A moment on the shop's clock (Phnom Penh). */
const at = (day: string, clock: string) => new Date(`${day}T${clock}+07:00`);

type AppDb = { all(s: string): Promise<unknown[]>; run(s: string): Promise<void> };
const appSql = <T>(page: Page, sql: string) =>
  page.evaluate((q) => (window as unknown as { __appDb: AppDb }).__appDb.all(q), sql) as Promise<T[]>;
const appRun = (page: Page, sql: string) => page.evaluate((q) => (window as unknown as { __appDb: AppDb }).__appDb.run(q), sql);

async function go(page: Page, view: string, lang: "en" | "km" = "en"): Promise<void> {
  await page.locator(`nav.nav button[aria-label="${translate(lang, view as "pos")}"]`).click();
}
const header = (page: Page) => page.locator(".topbar .crumb").textContent();
const todaySales = (page: Page) => page.locator(".stat-btn .val .sr").textContent();
const statSubs = (page: Page) => page.locator(".stat-row .stat .sub").allTextContents();

describe("the demo's day drawer left open into the next day", () => {
  it("counts the next day's sales, closes on an exact count at 0 and is no drawer off on the dashboard", { timeout: 240_000 }, async () => {
    // Seeded in the afternoon; the machine then stands idle until the next afternoon.
    const page = await app.open({ time: at(LOCAL_TODAY, "15:00:00") });
    await page.clock.setSystemTime(at(TOMORROW, "15:00:00"));
    await signIn(page, ...DEMO_PEOPLE.owner);
    expect(await header(page)).toBe(todayText("en", TOMORROW));

    await go(page, "cash");
    const card = page.locator(".cash-card");
    const row = (label: string) => card.locator("tr", { has: page.locator(`td:text-is("${label}")`) });
    const expectedRow = card.locator("tr.cash-expected");
    await expectedRow.waitFor();
    expect(await card.locator(".card-head .hint").textContent()).toBe(`Open since ${dayMonth(LOCAL_TODAY, "en")}`);
    const cashBefore = await row("Cash sales").locator("td").nth(1).textContent();
    // The day's transfers are yesterday's now, and say so.
    const transferTimes = await card.locator(".cash-transfer-list tr td:first-child").allTextContents();
    expect(transferTimes.length).toBeGreaterThan(0);
    for (const time of transferTimes) expect(time).toMatch(new RegExp(`^${dayMonth(LOCAL_TODAY, "en")}, \\d\\d:\\d\\d$`));

    await go(page, "pos");
    for (let i = 0; i < 2; i++) {
      await scanOnce(page, IBUPROFEN);
      await pay(page);
    }
    await go(page, "cash");
    await expect.poll(() => row("Cash sales").locator("td").nth(1).textContent()).not.toBe(cashBefore);
    const expected = await expectedRow.locator("td").allTextContents();
    const count = row("Close drawer");
    await count.locator("input").nth(0).fill(expected[1].replace(/[^\d.]/g, ""));
    await count.locator("input").nth(1).fill(expected[2].replace(/[^\d]/g, ""));
    await count.getByRole("button", { name: "Close drawer" }).click();
    await expect.poll(() => card.locator(".card-head .hint").textContent()).toBe("No drawer is open.");
    // The closed day as it stands the next day: counted exactly, both currencies OK.
    await expect.poll(() => row("Difference").locator(".bdg").allTextContents()).toEqual([" OK", " OK"]);
    await card.locator(".cash-seal").waitFor();

    // The next drawer opens; the day moves to the earlier drawers, still at 0.
    const openRow = card.locator(".cash-open");
    await openRow.locator("input").nth(0).fill("20");
    await openRow.getByRole("button", { name: "Open drawer" }).click();
    const earlier = page.locator(".cash-history tbody tr").first();
    await expect.poll(() => earlier.locator("td").first().textContent()).toBe(dayMonth(LOCAL_TODAY, "en"));
    expect(await earlier.locator("td").nth(1).textContent()).toMatch(new RegExp(`^${dayMonth(TOMORROW, "en")}, 15:\\d\\d$`));
    expect(await earlier.locator(".cash-badges .bdg").allTextContents()).toEqual([" OK", " OK"]);
    // Nothing of the day leaks into the next drawer.
    expect(await page.locator(".cash-transfer-list").count()).toBe(0);
    expect(await row("Cash sales").locator("td").nth(1).textContent()).toBe(formatSigned(0, "usd"));

    // The seal noted, the toasts out of the way of the pictures.
    while ((await page.locator(".toast-x").count()) > 0) await page.locator(".toast-x").first().click();
    await expect.poll(() => page.locator(".toast").count(), { timeout: 30_000 }).toBe(0);
    for (const lang of ["en", "km"] as const) {
      if (lang === "km") await page.locator(".sidebar .lang-sw button", { hasText: "ខ្មែរ" }).click();
      for (const width of [1280, 700]) {
        await page.setViewportSize({ width, height: 860 });
        await page.locator(".cash-history").scrollIntoViewIfNeeded();
        await page.waitForTimeout(400);
        await app.shot(page, `cash-overnight-${lang}-${width}`);
        if (width < 1280) {
          // The narrow table scrolls sideways: its far end, with the differences.
          await page.locator(".cash-history .tbl-wrap").evaluate((w) => (w.scrollLeft = w.scrollWidth));
          await app.shot(page, `cash-overnight-${lang}-${width}-end`);
        }
      }
      await page.setViewportSize({ width: 1280, height: 860 });
    }
    await go(page, "dashboard", "km");
    await page.locator(".dash .stat-row").waitFor();
    expect(await page.locator(".action-card", { hasText: translate("km", "cash_gap") }).count()).toBe(0);
    await page.close();
  });
});

describe("a screen left open past midnight", () => {
  it.each([
    ["en", 1280],
    ["en", 700],
    ["km", 1280],
    ["km", 700],
  ] as const)("the dashboard moves to the new day at 00:01 in %s at %d px", { timeout: 150_000 }, async (lang, width) => {
    const t = (key: string) => translate(lang, key);
    const page = await openAs(app, "owner", { time: at(LOCAL_TODAY, "23:58:30"), lang, width, setAside: true });
    await page.locator(".dash .stat-row").waitFor();
    expect(await header(page)).toBe(todayText(lang, LOCAL_TODAY));
    const revenue = await todaySales(page);
    const [, profitLine] = await statSubs(page);
    const profit = await page.locator(".stat-row .stat").nth(1).locator(".val .sr").textContent();
    expect(revenue).not.toBe("$0.00");

    await page.clock.fastForward("02:30");
    await expect.poll(() => header(page)).toBe(todayText(lang, TOMORROW));
    await expect.poll(() => todaySales(page)).toBe("$0.00");
    const [salesLine, newProfitLine] = await statSubs(page);
    expect([salesLine, newProfitLine]).toEqual([`0 ${t("sales_word")} · ${t("yesterday")}: ${revenue}`, `${t("yesterday")}: ${profit}`]);
    expect(newProfitLine).not.toBe(profitLine);
    // The chart's last bar is the new day's, empty: its tip answers the pointer over the day, high above the bar.
    await page.locator(".bar-chart .bar-hit").last().hover();
    expect(await page.locator(".chart-tip").innerText()).toBe(`${dayMonth(TOMORROW, lang)}\n$0.00 · 0 ${t("sales_word")}`);
    await page.mouse.move(0, 0);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
    await app.shot(page, `dashboard-midnight-${lang}-${width}`);
    await page.close();
  });

  it.each([
    ["en", 1280],
    ["km", 700],
  ] as const)("the register's suggestion for a line built before midnight moves past the batch that expired at it, in %s at %d px", { timeout: 150_000 }, async (lang, width) => {
    const page = await app.open({ time: at(LOCAL_TODAY, "23:58:00"), lang, width });
    // A batch that may be sold until midnight, the earliest of its product.
    const [{ id }] = await appSql<{ id: number }>(page, `SELECT id FROM products WHERE barcode = '${IBUPROFEN}'`);
    await appRun(
      page,
      `INSERT INTO product_batches(product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents, received_at)
       VALUES(${id}, 'LASTDAY', '${TOMORROW}', 5, 5, 50, '2026-01-01T00:00:00.000Z')`,
    );
    const [{ batch_no: next }] = await appSql<{ batch_no: string }>(
      page,
      `SELECT batch_no FROM product_batches WHERE product_id = ${id} AND qty_remaining > 0 AND expiry > '${TOMORROW}' ORDER BY expiry, id LIMIT 1`,
    );
    await signIn(page, ...DEMO_PEOPLE.cashier);
    await scanOnce(page, IBUPROFEN);
    const suggestion = page.locator(".cart .cline .cb .mono");
    await expect.poll(() => suggestion.textContent()).toBe("LASTDAY");

    await page.clock.fastForward("03:00");
    await expect.poll(() => header(page)).toBe(todayText(lang, TOMORROW));
    await expect.poll(() => suggestion.textContent()).toBe(next);
    await page.close();
  });

  it.each([
    ["en", 1280],
    ["km", 700],
  ] as const)(
    "a line whose picked batch expired at midnight keeps naming it, says to take it back, and Take payment leads to it, in %s at %d px",
    { timeout: 240_000 },
    async (lang, width) => {
      const t = (key: string) => translate(lang, key);
      // Near enough to midnight that the idle lock does not come up before it.
      const page = await app.open({ time: at(LOCAL_TODAY, "23:58:00"), lang, width });
      // Received this evening: may be sold until midnight.
      const [{ id, name }] = await appSql<{ id: number; name: string }>(page, `SELECT id, name FROM products WHERE barcode = '${IBUPROFEN}'`);
      await appRun(
        page,
        `INSERT INTO product_batches(product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents, received_at)
         VALUES(${id}, 'LASTDAY-7', '${TOMORROW}', 5, 5, 50, '2026-01-01T00:00:00.000Z')`,
      );
      // Enough other lines below it that the cart's list scrolls.
      const others = await appSql<{ barcode: string }>(
        page,
        `SELECT p.barcode FROM products p WHERE p.active = 1 AND p.barcode IS NOT NULL AND p.id <> ${id}
           AND (SELECT SUM(qty_remaining) FROM product_batches b WHERE b.product_id = p.id AND b.blocked_at IS NULL AND b.expiry > '${TOMORROW}') > 5
         ORDER BY p.id LIMIT 7`,
      );
      expect(others).toHaveLength(7);
      await signIn(page, ...DEMO_PEOPLE.cashier);
      await scanOnce(page, IBUPROFEN);
      for (const { barcode } of others) await scanOnce(page, barcode);
      // The narrow layout's cart is a sheet: open it.
      if (width < 1080) await page.locator(".cart-head").click();

      // The strip handed over came from the batch received this evening.
      const line = page.locator(".cart .cline").first();
      const batchText = line.locator(".cb .mono");
      const change = line.getByRole("button", { name: t("change_batch"), exact: true });
      await change.click();
      await page.locator(".modal .batch-radio", { hasText: "LASTDAY-7" }).click();
      await page.locator(".modal").waitFor({ state: "detached" });
      await expect.poll(() => batchText.textContent()).toBe("LASTDAY-7");
      expect(await line.locator(".cb-sug").count()).toBe(0);
      expect(await line.locator(".batch-note").count()).toBe(0);
      await line.scrollIntoViewIfNeeded();
      await app.shot(page, `cart-picked-${lang}-${width}`);

      // Midnight passes with the cart on the counter; no reload.
      const left = await page.evaluate(() => {
        const now = new Date();
        return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime() - now.getTime();
      });
      await page.clock.fastForward(left + 30_000);
      await expect.poll(() => header(page)).toBe(todayText(lang, TOMORROW));
      const note = line.locator(".batch-note");
      await expect.poll(() => note.textContent()).toBe(t("line_batch_expired"));
      // Whole: wrapped within the line, never cut at its edge.
      expect(await note.evaluate((el) => el.scrollWidth <= el.clientWidth && el.getBoundingClientRect().right <= el.closest(".cline")!.getBoundingClientRect().right)).toBe(true);
      // Still the batch it holds, and not as a suggestion.
      expect(await batchText.textContent()).toBe("LASTDAY-7");
      expect(await line.locator(".cb-sug").count()).toBe(0);
      await app.shot(page, `cart-expired-${lang}-${width}`);
      // Worded as drawn: the other language says it in its own words.
      const other = lang === "en" ? "km" : "en";
      const langButton = (l: "en" | "km") => page.locator(".sidebar .lang-sw button", { hasText: l === "km" ? "ខ្មែរ" : "EN" });
      await langButton(other).click();
      await expect.poll(() => note.textContent()).toBe(translate(other, "line_batch_expired"));
      await app.shot(page, `cart-expired-${other}-${width}`);
      await langButton(lang).click();
      await expect.poll(() => note.textContent()).toBe(t("line_batch_expired"));

      const lines = page.locator(".cart .cart-lines");
      const payButton = page.locator(".cart .paybar .btn-pri");
      const says = translateWith(lang, "pay_batch_expired", { name, b: "LASTDAY-7" });
      // The line, in view in the cart's list and under nothing, has the focus on its Change link.
      const ledToLine = async () => {
        await expect.poll(() => change.evaluate((el) => el === document.activeElement)).toBe(true);
        const seen = () => change.evaluate((el) => {
          const list = el.closest(".cart-lines")!.getBoundingClientRect();
          const within = (box: DOMRect) => box.top >= list.top - 0.5 && box.bottom <= Math.min(list.bottom, innerHeight) + 0.5;
          const r = el.getBoundingClientRect();
          const note = el.closest(".cline")!.querySelector(".batch-note")!.getBoundingClientRect();
          return within(r) && within(note) && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === el;
        });
        // The narrow layout's sheet may still be sliding up.
        await expect.poll(seen).toBe(true);
        // No payment opened, nor the batch picker.
        await page.waitForTimeout(300);
        expect(await page.locator(".modal").count()).toBe(0);
        // The narrow layout's sheet stays open on the line: a press that toggled it would leave it shut.
        if (width < 1080) expect(await page.locator(".cart.open").count()).toBe(1);
      };
      const scrollAway = async () => {
        await lines.evaluate((el) => (el.scrollTop = el.scrollHeight));
        expect(await change.evaluate((el) => el.getBoundingClientRect().bottom <= el.closest(".cart-lines")!.getBoundingClientRect().top)).toBe(true);
      };

      // Take payment by a click, doubled out of habit: it acts once, and the second click reaches nothing.
      await scrollAway();
      await watchToasts(page);
      await payButton.dblclick();
      await expect.poll(() => page.locator(".toast.warn").allInnerTexts()).toContain(says);
      await ledToLine();
      expect(await toastsSeen(page)).toEqual([`warn: ${says}`]);
      await app.shot(page, `cart-expired-pay-${lang}-${width}`);

      // And by the keyboard, the Enter held a moment: it acts once, and its repeats open nothing on the line.
      // The narrow layout's sheet closed first: the focus can still reach its pay button.
      await scrollAway();
      if (width < 1080) {
        await page.locator(".cart-head").click();
        await expect.poll(() => page.locator(".cart.open").count()).toBe(0);
      }
      await payButton.focus();
      await watchToasts(page);
      await page.keyboard.down("Enter");
      for (let i = 0; i < 3; i++) {
        await page.waitForTimeout(33);
        await page.keyboard.down("Enter");
      }
      await page.keyboard.up("Enter");
      await ledToLine();
      expect(await toastsSeen(page)).toEqual([`warn: ${says}`]);

      // Another batch picked, the payment opens.
      await change.click();
      await page.locator(".modal .batch-radio", { hasText: "FEFO" }).click();
      await page.locator(".modal").waitFor({ state: "detached" });
      await expect.poll(() => note.count()).toBe(0);
      expect(await batchText.textContent()).not.toBe("LASTDAY-7");
      await payButton.click();
      await page.locator(".modal").getByRole("button", { name: t("complete_sale") }).waitFor();
      await page.close();
    },
  );

  it("the dashboard moves to the new day when the screen is unlocked the next morning", { timeout: 150_000 }, async () => {
    const page = await openAs(app, "owner", { time: at(LOCAL_TODAY, "23:50:00"), setAside: true });
    await page.locator(".dash .stat-row").waitFor();
    const revenue = await todaySales(page);
    // The idle lock comes up; the machine then sleeps through midnight, its timers with it.
    await page.clock.fastForward("03:10");
    await page.locator(".lock-layer").waitFor();
    await page.clock.setSystemTime(at(TOMORROW, "08:00:00"));
    await unlock(page, DEMO_PEOPLE.owner[1]);
    await expect.poll(() => header(page)).toBe(todayText("en", TOMORROW));
    await expect.poll(() => todaySales(page)).toBe("$0.00");
    expect((await statSubs(page))[0]).toBe(`0 sales · Yesterday: ${revenue}`);
    await page.close();
  });
});
