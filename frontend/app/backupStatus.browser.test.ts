// The day's backup line on the sign-in screen and the owner's notice of a
// backup not made at close, in both languages, wide and narrow.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { settled, startScreens, type Screens } from "../test/screens/harness";
import { DICTIONARY } from "../i18n";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 120_000);
afterAll(() => screens?.close());

const LOOKS = [
  ["en", 1280],
  ["km", 1280],
  ["en", 700],
  ["km", 700],
] as const;

describe("the page's own backups on screen", () => {
  it.each(LOOKS)("the sign-in with the backup line (%s, %i)", async (lang, width) => {
    const page = await screens.open("backupline", { lang, width, height: 800 });
    const line = page.locator(".backup-line");
    await line.waitFor();
    expect(await line.textContent()).toBe(DICTIONARY[lang].backup_running);
    // The line stays inside the window, however narrow.
    const box = (await line.boundingBox())!;
    expect(box.x + box.width).toBeLessThanOrEqual(width);
    await page.waitForTimeout(400);
    await screens.shot(page, `backup-line-signin-${lang}-${width}`);
    await page.close();
  });

  it.each([LOOKS[0], LOOKS[3]])("the close prompt while the close waits for its backup (%s, %i)", async (lang, width) => {
    const page = await screens.open("backupclose", { lang, width, height: 600 });
    const prompt = page.getByRole("dialog");
    await prompt.waitFor();
    expect(await prompt.textContent()).toBe(DICTIONARY[lang].closing_title + DICTIONARY[lang].closing_backup);
    await page.waitForTimeout(400);
    await screens.shot(page, `backup-close-${lang}-${width}`);
    await page.close();
  });

  it.each(LOOKS)("the owner's notice (%s, %i)", async (lang, width) => {
    const page = await screens.open("backupnotice", { lang, width, height: 600 });
    const notice = page.getByRole("alert");
    await notice.waitFor();
    // The backend's English for the full disk is said in the person's words.
    expect(await notice.textContent()).toContain(DICTIONARY[lang].disk_full);
    expect(await notice.textContent()).not.toContain("No space left on device");
    expect(await notice.getByRole("button", { name: DICTIONARY[lang].backup_now }).isVisible()).toBe(true);
    await screens.shot(page, `backup-notice-${lang}-${width}`);
    await page.close();
  });

  it.each(LOOKS)("the backups card's Back up now on a full disk (%s, %i)", async (lang, width) => {
    const page = await screens.open("backups-full", { lang, width, height: 600 });
    await page.getByRole("button", { name: DICTIONARY[lang].backup_now }).click();
    const toast = page.locator(".toast");
    await toast.waitFor();
    expect(await toast.textContent()).toBe(DICTIONARY[lang].disk_full);
    await settled(toast);
    await screens.shot(page, `backups-card-full-${lang}-${width}`);
    await page.close();
  });
});
