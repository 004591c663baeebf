// The close's question about an export still being written, in a real
// browser: each of its buttons acts once for a double-click and for a held
// Enter, and the rest of the press reaches nothing behind the dialog.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { DICTIONARY } from "../i18n";
import { holdKey } from "../test/actsOnce";
import { saidTwiceIn } from "../test/nothingKept";
import { settled, sideways, startScreens, type Screens } from "../test/screens/harness";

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

describe("the close's question after the export failed", () => {
  it.each([
    ["en", 1280],
    ["km", 1280],
    ["en", 900],
    ["km", 900],
  ] as const)("in %s at %i px names the export and why it stopped once, the note what the close did", async (lang, width) => {
    const d = DICTIONARY[lang];
    const page = await screens.open("exportclose-failed", { lang, width, height: 700 });
    const dialog = page.getByRole("dialog");
    await dialog.locator(".rep-export-failed").waitFor();
    await settled(dialog);
    expect(await dialog.locator(".rep-export-failed").textContent()).toBe(`${d.exp_sales} · ${d.export_failed.replace("{d}", d.disk_full)}`);
    expect(await dialog.locator(".export-close-note").textContent()).toBe(d.exports_not_closed);
    const texts = await dialog.evaluate((el) => {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const found: string[] = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) found.push(n.textContent ?? "");
      return found;
    });
    expect(saidTwiceIn(texts, lang)).toEqual([]);
    expect(await sideways(dialog)).toBe(0);
    await screens.shot(page, `export-close-failed-${lang}-${width}`);
    await page.close();
  });
});
