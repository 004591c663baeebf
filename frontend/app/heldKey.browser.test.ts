// A key held down, in the real application over the demo: its press acts once
// and its repeats reach nothing that records, opens or closes (not the button
// a closing dialog gives the focus back to, not the dialog opened next), while
// a press of its own still acts and a held key in a text field still types.
import { describe, expect, it } from "vitest";
import { appPerFile, cartPieces, openAs, scanOnce } from "../test/appBrowser";
import {
  ACTING_CASES,
  ACTING_LOOKS,
  actsOnce,
  countDrawer,
  dialog,
  dialogs,
  drawerButton,
  go,
  heldEnter,
  holdKey,
  IBUPROFEN,
  register,
  sellLeavingReceipt,
  sql,
} from "../test/actsOnce";

const app = appPerFile();
const slug = (name: string) => name.replace(/\W+/g, "-");

describe.each(ACTING_LOOKS.filter((l) => !l.every))("a held Enter in $lang at $width px", (look) => {
  it.each(ACTING_CASES)("on $name acts once, and its repeats reach nothing", async (c) => {
    const page = await actsOnce(app, c, look, heldEnter(c), `heldkey-${slug(c.name)}-${look.lang}-${look.width}`);
    await page.close();
  });
});

describe("a held key other than Enter", () => {
  it("Escape closes the top dialog only: the receipt under the labels stays", async () => {
    const page = await openAs(app, "cashier", { setAside: true, watchKeys: true });
    await register(page, "en");
    await sellLeavingReceipt(page);
    await dialog(page).locator(".receipt-labels button").first().click();
    await expect.poll(() => dialogs(page).count()).toBe(2);
    await holdKey(page, "Escape", async () => (await dialogs(page).count()) === 1);
    expect(await dialogs(page).count(), "dialogs open").toBe(1);
    expect(await page.locator(".receipt").count(), "receipts showing").toBe(1);
    await page.close();
  });

  it("Space on a row that unfolds unfolds it once", async () => {
    const page = await openAs(app, "owner", { setAside: true, watchKeys: true });
    await go(page, "en", "inventory");
    const row = page.locator(".inv-row", { hasText: "Amoxicillin 500 mg" });
    // Every flip of the row's state, however soon it flips back.
    await row.evaluate((el) => {
      const w = window as unknown as { __flips: number };
      w.__flips = 0;
      new MutationObserver(() => void w.__flips++).observe(el, { attributeFilter: ["aria-expanded"] });
    });
    await row.focus();
    await holdKey(page, "Space", async () => (await row.getAttribute("aria-expanded")) === "true");
    expect(await row.getAttribute("aria-expanded")).toBe("true");
    expect(await page.evaluate(() => (window as unknown as { __flips: number }).__flips), "times unfolded or folded").toBe(1);
    await page.close();
  });
});

describe("after a held Enter", () => {
  it("a press of its own still acts, a scan still counts, and held keys in a text field type on", async () => {
    const page = await openAs(app, "cashier", { setAside: true, watchKeys: true });
    await register(page, "en");
    const [{ top }] = await sql(page, "SELECT max(id) AS top FROM audit_log");
    await countDrawer(page);
    await dialog(page).locator(".money-in input").nth(1).focus();
    await holdKey(page, "Enter", async () => (await dialogs(page).count()) === 0);
    // The closing dialog gave the focus back to the drawer button: a press of its own there opens the drawer's dialog.
    expect(await drawerButton(page).evaluate((b) => b === document.activeElement), "the drawer button has the focus").toBe(true);
    await page.keyboard.press("Enter");
    const float = dialog(page).locator(".money-in input").first();
    await expect.poll(() => float.inputValue()).not.toBe("");
    await page.keyboard.press("Enter");
    await dialogs(page).waitFor({ state: "detached" });
    const audit = await sql(page, "SELECT action FROM audit_log WHERE id > ? AND action NOT IN ('LOGIN', 'LOGOUT') ORDER BY id", [top]);
    expect(audit.map((r) => r.action)).toEqual(["CLOSE_DAY", "OPEN_DAY"]);
    await scanOnce(page, IBUPROFEN);
    expect(await cartPieces(page)).toBe(1);

    const search = page.locator(".search-box input");
    await search.focus();
    const typed: [string, string][] = [["KeyA", "a"], ["Space", " "], ["Digit7", "7"]];
    let text = "";
    for (const [code, ch] of typed) text += ch.repeat(await holdKey(page, code));
    await expect.poll(() => search.inputValue()).toBe(text);
    const deleted = await holdKey(page, "Backspace");
    await expect.poll(() => search.inputValue()).toBe(text.slice(0, Math.max(0, text.length - deleted)));
    await page.close();
  });
});
