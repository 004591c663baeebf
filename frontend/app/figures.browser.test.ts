// Every view of the real application over the demo and every dialog its
// buttons open, in English at the default window size and in both languages
// in a narrow window: no money figure is drawn across two lines, and in a
// narrow window no word of a view's table either. (The Khmer screens at the
// default size are read for figures in khmer.browser.test.ts.) A view that
// shows money over the demo must show figures to measure, or the check would
// pass on nothing.
import { describe, expect, it } from "vitest";
import { appPerFile, openAs } from "../test/appBrowser";
import { translate, type DictKey } from "../i18n";
import { brokenWords, readFigures, rowsLanded, walkScreens, wideTables, type Finding } from "../test/screenWalk";

const app = appPerFile();

// The views whose matter is money, each with money to show over the demo;
// "reports" is the dashboard's tab.
const MONEY_VIEWS: readonly DictKey[] = ["dashboard", "reports", "pos", "cash", "inventory", "purchasing", "products", "barcodes", "suppliers"];

describe("every view and the dialogs its buttons open", () => {
  it.each([
    ["en", 1280],
    ["en", 700],
    ["km", 700],
  ] as const)("in %s at %i px break no money figure across two lines, nor a word of a table in a narrow window", async (lang, width) => {
    const page = await openAs(app, "owner", { lang, width, height: 800, setAside: true });
    const found = new Map<string, Finding[]>();
    const figures = new Map<string, number>(); // measured per view
    const narrow = width <= 700;
    const walked = await walkScreens(page, lang, async function atStop(label, view) {
      const measured = await readFigures(page, label, lang, found);
      if (!view) return;
      figures.set(label, measured);
      if (label === translate(lang, "dashboard")) {
        // The reports are a tab of the dashboard: read as a view of their own, then back to the overview.
        await page.getByRole("tab", { name: translate(lang, "reports") }).click();
        await rowsLanded(page);
        await atStop(translate(lang, "reports"), true);
        await page.getByRole("tab", { name: translate(lang, "overview") }).click();
        await rowsLanded(page);
      }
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
    console.log(`money figures measured per view, ${lang} at ${width} px:\n${[...figures].map(([v, n]) => `  ${v}: ${n}`).join("\n")}`);
    expect(Object.fromEntries(found)).toEqual({});
    const moneyViews = MONEY_VIEWS.map((k) => translate(lang, k));
    expect(moneyViews.filter((v) => !figures.has(v)), "money views the walk never reached").toEqual([]);
    expect(moneyViews.filter((v) => figures.get(v) === 0), "money views with no figure measured").toEqual([]);
    expect(walked.views).toBeGreaterThanOrEqual(11);
    expect(walked.dialogs).toBeGreaterThan(10);
    await page.close();
  }, 300_000);
});
