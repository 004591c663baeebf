// Real double-clicks and triple clicks on every dialog button that records or
// closes, in the real application over the demo: each acts once, and the rest
// of the clicks reaches nothing (not the tile under a closed dialog, not the
// backdrop of the receipt just opened, not the emptied form's own button).
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { appPerFile, cartPieces, openAs, scanOnce } from "../test/appBrowser";
import {
  ACTING_CASES,
  ACTING_LOOKS,
  actsOnce,
  countDrawer,
  dialog,
  dialogs,
  drawerButton,
  IBUPROFEN,
  register,
  toastsSeen,
  watchToasts,
  type Press,
} from "../test/actsOnce";

const app = appPerFile();
const CLICKED = ACTING_CASES.filter((c) => !c.keysOnly);
const slug = (name: string) => name.replace(/\W+/g, "-");

const doubleClick: Press = (_, button) => button.dblclick();

/**
 * A triple click on the button's middle: its first press, then, once that has
 * acted, the second and third of the same series (counted 2 and 3 as the
 * system counts them), so both land on whatever lies there by then.
 */
const tripleClick: Press = async (page: Page, button, acted) => {
  const box = (await button.boundingBox())!;
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await expect.poll(acted, { message: "the first click acted" }).toBe(true);
  for (const clickCount of [2, 3]) {
    await page.mouse.down({ clickCount });
    await page.mouse.up({ clickCount });
  }
};

describe.each(ACTING_LOOKS)("a double-click in $lang at $width px", (look) => {
  it.each(CLICKED.filter((c) => !look.every || c.everyLook))("on $name acts once, and its second click reaches nothing", async (c) => {
    const page = await actsOnce(app, c, look, doubleClick, `dblclick-${slug(c.name)}-${look.lang}-${look.width}`);
    await page.close();
  });
});

describe("a triple click in en at 1280 px", () => {
  it.each(CLICKED.filter((c) => c.everyLook))("on $name acts once, and its second and third clicks reach nothing", async (c) => {
    const page = await actsOnce(app, c, ACTING_LOOKS[0], tripleClick, `tripleclick-${slug(c.name)}-en-1280`);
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
