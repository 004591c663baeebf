// The close's question about an export still being written, in a real
// browser: each of its buttons acts once for a double-click and for a held
// Enter, and the rest of the press reaches nothing behind the dialog.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { DICTIONARY } from "../i18n";
import { holdKey } from "../test/actsOnce";
import { startScreens, type Screens } from "../test/screens/harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 120_000);
afterAll(() => screens?.close());

const answers = (page: Page) => page.evaluate(() => window.__answers);
const en = DICTIONARY.en;

// Each button, what one press of it answers, and the note the question then shows (none once it is down).
const BUTTONS = [
  [en.exports_wait, [], en.exports_waiting_note],
  [en.exports_stop, ["stop"], en.exports_stopping],
  [en.exports_stay, ["stay"], null],
] as const;

describe("the close's export question", () => {
  it.each(BUTTONS)("%s acts once for a double-click", async (name, answered, note) => {
    const page = await screens.open("exportclose", { width: 1280, height: 700 });
    const dialog = page.getByRole("dialog");
    expect(await dialog.textContent()).toContain("Writing 92,000 of 1,146,121 rows…");
    // The button behind the dialog lies where the second click would land once it is gone.
    await page.locator("#behind").evaluate((b, box) => Object.assign(b.style, { position: "fixed", left: `${box.x}px`, top: `${box.y}px`, width: `${box.width}px`, height: `${box.height}px` }),
      (await dialog.getByRole("button", { name, exact: true }).boundingBox())!);
    await dialog.getByRole("button", { name, exact: true }).dblclick();
    await expect.poll(() => answers(page)).toEqual(answered);
    await page.waitForTimeout(300);
    expect(await answers(page)).toEqual(answered);
    if (note) expect(await dialog.locator(".export-close-note").textContent()).toBe(note);
    else expect(await dialog.count()).toBe(0);
    await page.close();
  });

  it.each(BUTTONS)("%s acts once for a held Enter", async (name, answered, note) => {
    const page = await screens.open("exportclose", { width: 1280, height: 700, watchKeys: true });
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name, exact: true }).focus();
    await holdKey(page, "Enter", async () =>
      note ? (await dialog.locator(".export-close-note").textContent()) === note : (await dialog.count()) === 0,
    );
    expect(await answers(page)).toEqual(answered);
    await page.close();
  });
});
