// Every view of the real application over the demo and every dialog its
// buttons open, in English at the default window size and in both languages
// in a narrow window: no money figure is drawn across two lines, and in a
// narrow window no word of a view's table either. (The Khmer screens at the
// default size are read for figures in khmer.browser.test.ts.)
import { describe, expect, it } from "vitest";
import { appPerFile, openAs } from "../test/appBrowser";
import { translate } from "../i18n";
import { brokenWords, readFigures, walkScreens, wideTables, type Finding } from "../test/screenWalk";

const app = appPerFile();

describe("every view and the dialogs its buttons open", () => {
  it.each([
    ["en", 1280],
    ["en", 700],
    ["km", 700],
  ] as const)("in %s at %i px break no money figure across two lines, nor a word of a table in a narrow window", async (lang, width) => {
    const page = await openAs(app, "owner", { lang, width, height: 800, setAside: true });
    const found = new Map<string, Finding[]>();
    const narrow = width <= 700;
    const walked = await walkScreens(page, lang, async (label, view) => {
      await readFigures(page, label, lang, found);
      if (!view) return;
      if (label === translate(lang, "inventory")) await app.shot(page, `inventory-${lang}-${width}`);
      if (!narrow) return;
      const words = await page.evaluate(brokenWords);
      if (words.length) found.set(`${label}: words`, words);
      if (label === translate(lang, "suppliers")) {
        // Its names take their words' width and the Edit buttons still fit the frame.
        const wide = await wideTables(page);
        if (wide.length) found.set(`${label}: sideways`, wide);
        await app.shot(page, `suppliers-${lang}-${width}`);
      }
    });
    expect(Object.fromEntries(found)).toEqual({});
    expect(walked.views).toBeGreaterThanOrEqual(11);
    expect(walked.dialogs).toBeGreaterThan(10);
    await page.close();
  }, 300_000);
});
