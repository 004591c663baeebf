// Returns at the register and the owner's cash view in the real application
// over the demo: closing and opening the drawer, an expense in riel, the seal,
// a cashier's return behind a PIN; screenshots in English and Khmer.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { appPerFile, DEMO_PEOPLE, LOCAL_TODAY, openAs, pay, returnAll, scanOnce, signIn } from "../test/appBrowser";
import { readsIn, sideways } from "../test/screens/harness";

const app = appPerFile();
const IBUPROFEN = "8851234500031";
const SEAL_TOAST = /^Day closed\. Audit seal [0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}: write it in your cash book\.$/;
async function go(page: Page, view: string, lang: "en" | "km"): Promise<void> {
  const nav = page.locator(`nav.nav button[aria-label="${translate(lang, view as "pos")}"]`);
  if (await nav.isVisible()) await nav.click();
}
const toasts = (page: Page) => page.locator(".toast").allInnerTexts();
const dialog = (page: Page) => page.locator(".modal").last();
const card = (page: Page) => page.locator(".cash-card");
const row = (page: Page, label: string) => card(page).locator("tr", { has: page.locator(`td:text-is("${label}")`) });
async function shot(page: Page, name: string): Promise<void> {
  await page.waitForTimeout(600);
  await app.shot(page, name);
}
/** The approval dialog: the approver picked by name, the PIN typed at a person's pace. */
async function approve(page: Page, name: string, pin: string): Promise<void> {
  const box = page.locator(".modal", { has: page.getByRole("button", { name: "Approve" }) });
  const who = box.getByLabel("Approved by");
  await who.waitFor();
  await who.selectOption((await who.locator("option", { hasText: name }).getAttribute("value"))!);
  await box.getByLabel("PIN").pressSequentially(pin, { delay: 60 });
  await box.getByRole("button", { name: "Approve" }).click();
}

describe("the owner's cash view", () => {
  it("closes, opens with a rounded riel float, records a riel expense and seals the close", async () => {
    const page = await openAs(app, "owner");
    await go(page, "cash", "en");
    await card(page).waitFor();
    // The demo's drawer is open since the morning: close it with nothing counted.
    const close = row(page, "Close drawer");
    await close.locator("input").nth(0).fill("0");
    await close.locator("input").nth(1).fill("0");
    await close.getByRole("button", { name: "Close drawer" }).click();
    await expect.poll(() => card(page).locator(".card-head .hint").textContent()).toBe("No drawer is open.");

    const openRow = card(page).locator(".cash-open");
    await openRow.locator("input").nth(0).fill("50");
    await openRow.locator("input").nth(1).fill("12345");
    await openRow.getByRole("button", { name: "Open drawer" }).click();
    await expect.poll(() => row(page, "Float").locator("td").nth(1).textContent()).toBe("$50.00");
    expect(await row(page, "Float").locator("td").nth(2).textContent()).toBe("12,300៛");

    await page.getByRole("button", { name: "Add expense" }).click();
    await dialog(page).getByPlaceholder("e.g. Electricity").fill("Ice");
    await dialog(page).getByLabel("$ / ៛").selectOption("khr");
    await dialog(page).locator(".money-in input").fill("40");
    await dialog(page).getByRole("button", { name: "Record" }).click();
    await expect.poll(() => dialog(page).locator(".field.bad").count()).toBe(1);
    expect(await toasts(page)).not.toContain("Expense recorded");
    await dialog(page).getByPlaceholder("e.g. Electricity").fill("");
    await dialog(page).getByRole("button", { name: "Record" }).click();
    await expect.poll(() => dialog(page).locator(".field.bad").count()).toBe(2);
    await shot(page, "expense-en-1280");
    await dialog(page).getByPlaceholder("e.g. Electricity").fill("Ice");
    await dialog(page).locator(".money-in input").fill("149");
    await dialog(page).getByRole("button", { name: "Record" }).click();
    await expect.poll(() => toasts(page)).toContain("Expense recorded");
    const spent = page.locator(".cash-expenses tbody tr").first();
    await expect.poll(() => spent.innerText()).toMatch(/Expense\s+Ice\s+−\u2060100៛/);

    const count = row(page, "Close drawer");
    await count.locator("input").nth(0).fill("50");
    await count.locator("input").nth(1).fill("12200");
    await count.getByRole("button", { name: "Close drawer" }).click();
    // The seals stay, one strip showing the newest: this close's.
    await expect.poll(async () => SEAL_TOAST.test((await page.locator(".toast.stays .toast-text").textContent()) ?? "")).toBe(true);
    await expect.poll(() => card(page).locator("h2").textContent()).toBe("Last drawer");
    await card(page).locator(".cash-seal").waitFor();
    expect(await row(page, "Difference").innerText()).toMatch(/OK\s+OK/);
    await shot(page, "cash-en-1280");

    // A recount with dollars only keeps the riel counted before, after the owner's PIN.
    const recount = row(page, "Counted at close");
    await recount.locator("input").nth(0).fill("51.5");
    await recount.getByRole("button", { name: "Re-enter count" }).click();
    await approve(page, "Sophea", "1234");
    await expect.poll(() => row(page, "Difference").innerText()).toMatch(/\+\u2060\$1\.50\s+OK/);
    await page.close();
  });

  it.each([
    { lang: "km", width: 1280 },
    { lang: "en", width: 800 },
    { lang: "km", width: 800 },
  ] as const)("in $lang at $width px", async ({ lang, width }) => {
    const page = await openAs(app, "owner", { lang, width });
    await go(page, "cash", lang);
    await card(page).waitFor();
    const count = row(page, translate(lang, "close_drawer"));
    await count.locator("input").nth(0).fill("30");
    await count.locator("input").nth(1).fill("0");
    await count.getByRole("button", { name: translate(lang, "close_drawer") }).click();
    await card(page).locator(".cash-seal").waitFor();
    await page.waitForTimeout(3000);
    await shot(page, `cash-${lang}-${width}`);
    await page.locator(".cash-history").scrollIntoViewIfNeeded();
    await shot(page, `cash-history-${lang}-${width}`);
    await page.getByRole("button", { name: translate(lang, "add_expense") }).click();
    await dialog(page).getByRole("button", { name: translate(lang, "record") }).click();
    await expect.poll(() => dialog(page).locator(".field.bad").count()).toBe(2);
    await shot(page, `expense-${lang}-${width}`);
    await page.close();
  });
});

describe("a drawer closed at midday, then another opened", () => {
  it("keeps the closed drawer's row and the dashboard as they were at its close through later sales and an expense", { timeout: 150_000 }, async () => {
    const page = await openAs(app, "owner", { setAside: true });
    const earlier = page.locator(".cash-history tbody tr").first();
    const offBy = (lang: "en" | "km") => page.locator(".action-card", { hasText: translate(lang, "cash_gap") });
    /** The dashboard once its cards are drawn: whether a drawer was off. */
    async function drawerOff(lang: "en" | "km"): Promise<number> {
      await go(page, "dashboard", lang);
      await page.locator(".action-card").first().waitFor();
      return offBy(lang).count();
    }
    await go(page, "cash", "en");
    await card(page).waitFor();
    // The demo's day session, counted at exactly what it expects.
    const expected = card(page).locator(".cash-expected td");
    const [usdExpected, rielExpected] = [await expected.nth(1).innerText(), await expected.nth(2).innerText()];
    const close = row(page, "Close drawer");
    await close.locator("input").nth(0).fill(usdExpected.replace("$", ""));
    await close.locator("input").nth(1).fill(rielExpected.replace("៛", ""));
    await close.getByRole("button", { name: "Close drawer" }).click();
    await expect.poll(() => card(page).locator("h2").textContent()).toBe("Last drawer");
    expect(await row(page, "Difference").innerText()).toMatch(/OK\s+OK/);

    const openRow = card(page).locator(".cash-open");
    await openRow.locator("input").nth(0).fill("20");
    await openRow.locator("input").nth(1).fill("0");
    await openRow.getByRole("button", { name: "Open drawer" }).click();
    await expect.poll(() => row(page, "Float").locator("td").nth(1).textContent()).toBe("$20.00");
    await earlier.waitFor();
    const atClose = await earlier.innerText();
    expect(atClose).toContain(`${usdExpected}\n${rielExpected}`);
    expect(atClose).toMatch(/OK\s+OK$/);
    expect(await drawerOff("en")).toBe(0);

    // The new drawer pays out and takes cash in dollars and in riel.
    await go(page, "cash", "en");
    await page.getByRole("button", { name: "Add expense" }).click();
    await dialog(page).getByPlaceholder("e.g. Electricity").fill("Ice");
    await dialog(page).locator(".money-in input").fill("1.50");
    await dialog(page).getByRole("button", { name: "Record" }).click();
    await expect.poll(() => toasts(page)).toContain("Expense recorded");
    await go(page, "pos", "en");
    await page.locator(".ptile").first().waitFor();
    await scanOnce(page, IBUPROFEN);
    await pay(page);
    await scanOnce(page, IBUPROFEN);
    await pay(page, "riel");

    await go(page, "cash", "en");
    await expect.poll(() => row(page, "Cash sales").locator("td").nth(1).textContent()).toBe("+\u2060$0.90");
    expect(await earlier.innerText()).toBe(atClose);
    expect(await drawerOff("en")).toBe(0);

    // The seal noted, the row and the cards are looked at with nothing over them.
    await page.locator(".toast-stays .toast-x").click();
    await expect.poll(() => page.locator(".toast").count()).toBe(0);
    const looks = [["en", 1280], ["en", 700], ["km", 1280], ["km", 700]] as const;
    for (const [lang, width] of looks) {
      if (lang === "km" && width === 1280) await page.locator(".sidebar .lang-sw button", { hasText: "ខ្មែរ" }).click();
      await go(page, "cash", lang);
      await page.setViewportSize({ width, height: 860 });
      await page.locator(".cash-history").evaluate((el) => el.scrollIntoView({ block: "start" }));
      expect(await earlier.locator(".cash-badges .bdg").allInnerTexts()).toEqual([translate(lang, "diff_none"), translate(lang, "diff_none")].map((w) => expect.stringContaining(w)));
      await shot(page, `earlier-drawers-${lang}-${width}`);
      await page.setViewportSize({ width: 1280, height: 860 });
      expect(await drawerOff(lang)).toBe(0);
      await page.setViewportSize({ width, height: 860 });
      await shot(page, `dashboard-after-close-${lang}-${width}`);
      await page.setViewportSize({ width: 1280, height: 860 });
    }
    await page.close();
  });
});

describe("returns at the register", () => {
  it("a cashier's return of the owner's sale waits for a PIN; cancelling records nothing", { timeout: 90_000 }, async () => {
    // One page: the demo lives in the page, so the owner sells, signs out and the cashier signs in.
    const page = await openAs(app, "owner");
    await go(page, "pos", "en");
    await page.locator(".ptile").first().waitFor();
    await scanOnce(page, IBUPROFEN);
    await pay(page);
    await page.locator(".side-foot .logout").click();
    await signIn(page, ...DEMO_PEOPLE.cashier);
    await page.locator(".ptile").first().waitFor();
    await page.getByRole("button", { name: "Returns" }).click();
    await shot(page, "returns-list-en-1280");
    await dialog(page).locator("tbody tr").first().getByRole("button", { name: "Return" }).click();
    await dialog(page).getByRole("button", { name: "Return everything" }).click();
    await expect
      .poll(() => dialog(page).locator(".returns-approval").textContent())
      .toBe("A pharmacist or the owner must approve: The sale was rung up by someone else");
    await shot(page, "returns-lines-en-1280");
    await dialog(page).getByRole("button", { name: "Refund" }).click();
    const pin = page.getByLabel("PIN");
    await pin.waitFor();
    await page.keyboard.press("Escape");
    await pin.waitFor({ state: "detached" });
    expect(await toasts(page)).toEqual([]);
    await dialog(page).getByRole("button", { name: "Refund" }).click();
    await approve(page, "Sophea", "1234");
    await expect.poll(() => toasts(page)).toContainEqual(expect.stringMatching(/^Return recorded · Give back: Cash USD \$/));
    await page.close();
  });

  it("a sale paid in riel refunds in riel; an ABA refund lowers the transfers of the cash view", { timeout: 90_000 }, async () => {
    const page = await openAs(app, "owner");
    await go(page, "pos", "en");
    await page.locator(".ptile").first().waitFor();
    // The $12.34 cart: Multivitamin adult, Ibuprofen, the syrup and 2 tablets of Paracetamol, paid with 55,000៛.
    for (const code of ["8851234500222", IBUPROFEN, "8851234500024"]) await scanOnce(page, code);
    const para = page.locator(".ptile", { has: page.locator(".pn", { hasText: /^Paracetamol 500 mg$/ }) });
    // A tile with packs opens its unit panel, one without adds a tablet per tap: decided by the
    // tile's pack chips once the packs are in, since the panel can show late on a loaded machine.
    await page.locator(".ptile .pchips").first().waitFor();
    if ((await para.locator(".pchips").count()) > 0) {
      await para.click();
      const panel = page.locator(".sel-panel");
      await panel.waitFor();
      await panel.locator(".u-radio").first().click();
      await panel.locator(".u-radio").first().click();
    } else {
      await para.click();
      await para.click();
    }
    await page.getByRole("button", { name: "Charge $12.34" }).waitFor();
    const riel = await pay(page, "riel", 1);
    await returnAll(page, `#${riel}`);
    expect(await dialog(page).locator(".returns-refund").innerText()).toMatch(/\$12\.34$/);
    expect(await dialog(page).locator(".returns-give").innerText()).toBe("Give back: Cash KHR 50,600៛");
    await dialog(page).getByRole("button", { name: "Refund" }).click();
    await expect.poll(() => toasts(page)).toContain("Return recorded · Give back: Cash KHR 50,600៛");

    await go(page, "cash", "en");
    const transfers = () => card(page).locator(".cash-transfers").innerText();
    await expect.poll(transfers).toMatch(/^ABA \/ Wing\s+\$/);
    const before = await transfers();
    await go(page, "pos", "en");
    await scanOnce(page, IBUPROFEN);
    const aba = await pay(page, "aba");
    await returnAll(page, aba);
    expect(await dialog(page).locator(".returns-give").innerText()).toBe("Give back: ABA transfer $0.90 (send by transfer, not from the drawer)");
    await dialog(page).getByRole("button", { name: "Refund" }).click();
    await dialog(page).waitFor({ state: "detached" });
    await go(page, "cash", "en");
    await expect.poll(() => card(page).getByText("ABA transfer · Refund").count()).toBe(1);
    expect(await transfers()).toBe(before);
    await page.close();
  });

  it("a demo opened at 12:49 lists the sale just rung up above the whole morning", { timeout: 120_000 }, async () => {
    const page = await openAs(app, "owner", { time: `${LOCAL_TODAY}T12:49:00+07:00` });
    await go(page, "pos", "en");
    await page.locator(".ptile").first().waitFor();
    await scanOnce(page, IBUPROFEN);
    const number = await pay(page);
    const looks = [["en", 1280], ["en", 700], ["km", 1280], ["km", 700]] as const;
    for (const [lang, width] of looks) {
      if (lang === "km" && width === 1280) await page.locator(".sidebar .lang-sw button", { hasText: "ខ្មែរ" }).click();
      await page.setViewportSize({ width, height: 860 });
      await page.getByRole("button", { name: translate(lang, "returns") }).click();
      const rows = dialog(page).locator("tbody tr");
      await rows.first().waitFor();
      expect(await rows.first().locator("td").first().textContent()).toBe(`#${number}`);
      if (lang === "en") {
        // The demo's sales of the day all came before it ("15 Dec, 12:49"): none waits at a later hour.
        const times = await rows.evaluateAll((trs) => trs.map((tr) => tr.children[1]?.textContent ?? ""));
        const today = times.filter((t) => t.startsWith(times[0].split(", ")[0] + ", "));
        expect(today.length).toBeGreaterThan(1);
        expect(today.filter((t) => t.slice(-5) > "12:49")).toEqual([]);
      }
      await shot(page, `returns-midday-${lang}-${width}`);
      await page.keyboard.press("Escape");
      await dialog(page).waitFor({ state: "detached" });
      await page.setViewportSize({ width: 1280, height: 860 });
    }
    await page.close();
  });

  it.each([
    { lang: "km", width: 1280 },
    { lang: "en", width: 800 },
    { lang: "km", width: 800 },
  ] as const)("both steps in $lang at $width px", async ({ lang, width }) => {
    const page = await openAs(app, "owner", { lang, width });
    await go(page, "pos", lang);
    await page.locator(".ptile").first().waitFor();
    await page.getByRole("button", { name: translate(lang, "returns") }).click();
    const first = dialog(page).locator("tbody tr").first();
    await first.waitFor();
    // The day's sales, a receipt number and a dollar total on each, the list within the window.
    expect(await first.locator("td").first().textContent()).toMatch(/^#\d+/);
    expect(await first.locator("td").nth(3).textContent()).toMatch(/^\$\d+\.\d\d$/);
    expect(await dialog(page).locator("th").nth(3).textContent()).toBe(translate(lang, "total"));
    expect(await sideways(dialog(page))).toBe(0);
    await shot(page, `returns-list-${lang}-${width}`);
    const sale = await first.locator("td").first().textContent();
    await first.getByRole("button", { name: translate(lang, "return_qty") }).click();
    await dialog(page).getByRole("button", { name: translate(lang, "return_all") }).click();
    // The chosen sale, and what to give back in the screen's language.
    const give = dialog(page).locator(".returns-give");
    await give.waitFor();
    expect(await dialog(page).locator(".returns-sale b").textContent()).toBe(sale);
    expect(await give.locator("b").textContent()).toBe(translate(lang, "give_back"));
    expect(readsIn(lang, await give.textContent())).toBe(true);
    expect(await sideways(dialog(page))).toBe(0);
    await shot(page, `returns-lines-${lang}-${width}`);
    await page.close();
  });
});
