// Browser tests of the UI kit and the style sheet: the kit page is built with
// Vite, served on 127.0.0.1 and driven in Debian's chromium.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build } from "vite";
import { chromium, type Browser, type Page } from "playwright-core";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { CHROMIUM_FLAGS, SCREENSHOTS, serveFolder } from "../screens/harness";

const here = path.dirname(fileURLToPath(import.meta.url));

let outDir = "";
let served: Awaited<ReturnType<typeof serveFolder>> | undefined;
let origin = "";
let browser: Browser;

beforeAll(async () => {
  outDir = await mkdtemp(path.join(tmpdir(), "quenby-kit-"));
  await build({ configFile: path.join(here, "vite.config.ts"), build: { outDir, emptyOutDir: true }, logLevel: "error" });
  served = await serveFolder(outDir);
  origin = served.origin;
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await served?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function openKit(
  opts: { lang?: "en" | "km"; width?: number; reducedMotion?: "reduce" | "no-preference"; clock?: boolean } = {},
) {
  const page = await browser.newPage({
    viewport: { width: opts.width ?? 1280, height: 900 },
    reducedMotion: opts.reducedMotion ?? "no-preference",
  });
  if (opts.clock) await page.clock.install();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${origin}/${opts.lang === "km" ? "?lang=km" : ""}`);
  await page.waitForSelector(".shell");
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  expect(errors).toEqual([]);
  return page;
}

const activeId = (page: Page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.className || "");
const dialogs = (page: Page) => page.locator('[role="dialog"]').count();

describe("modal dialogs in the browser", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openKit();
  }, 60_000);
  afterAll(() => page?.close());
  // Leave no dialog open for the next case.
  async function closeAll() {
    for (let i = 0; i < 3 && (await dialogs(page)) > 0; i++) await page.keyboard.press("Escape");
    expect(await dialogs(page)).toBe(0);
  }

  it("nested modals close from the top with Escape and give focus back to their openers", async () => {
    await page.click("#open-dialog");
    // The first text field of the body, not the close button before it.
    expect(await page.evaluate(() => document.activeElement?.closest(".money-in") !== null)).toBe(true);
    await page.click("#open-nested");
    expect(await dialogs(page)).toBe(2);
    expect(await activeId(page)).toBe("modal"); // no text field: the dialog itself

    // Escape closes only the top one, also with the focus outside every dialog.
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await page.keyboard.press("Escape");
    expect(await dialogs(page)).toBe(1);
    expect(await activeId(page)).toBe("open-nested");
    await page.keyboard.press("Escape");
    expect(await dialogs(page)).toBe(0);
    expect(await activeId(page)).toBe("open-dialog");
  });

  it("Tab wraps at both ends and skips a hidden button", async () => {
    await page.click("#open-dialog");
    await page.keyboard.press("Shift+Tab"); // amount field → close button (the browser's own move)
    expect(await activeId(page)).toBe("xbtn");
    await page.keyboard.press("Shift+Tab"); // first → last displayed, past the hidden one
    expect(await activeId(page)).toBe("dialog-save");
    await page.keyboard.press("Tab");
    expect(await activeId(page)).toBe("xbtn");
    await closeAll();
  });

  it("a press that starts in the dialog and ends on the backdrop does not close it; one on the backdrop does", async () => {
    await page.click("#open-dialog");
    const box = (await page.locator(".modal h2").boundingBox())!;
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(6, 6, { steps: 4 });
    await page.mouse.up();
    expect(await dialogs(page)).toBe(1);
    await page.mouse.click(6, 6);
    expect(await dialogs(page)).toBe(0);
  });
});

describe("frame layout by window width", () => {
  let page: Page;
  beforeAll(async () => {
    page = await openKit();
  }, 60_000);
  afterAll(() => page?.close());

  it.each([
    { width: 1081, labels: true, sidebar: 224, tabs: false },
    { width: 1080, labels: false, sidebar: 74, tabs: false },
    { width: 641, labels: false, sidebar: 74, tabs: false },
    { width: 640, labels: false, sidebar: 0, tabs: true },
  ])("at $width px", async ({ width, labels, sidebar, tabs }) => {
    await page.setViewportSize({ width, height: 900 });
    const got = await page.evaluate(() => {
      const shown = (sel: string) => {
        const el = document.querySelector(sel) as HTMLElement;
        return getComputedStyle(el).display !== "none" && el.getClientRects().length > 0;
      };
      const side = document.querySelector(".sidebar") as HTMLElement;
      const content = document.querySelector(".content") as HTMLElement;
      const tabs = document.querySelector(".m-tabs") as HTMLElement;
      const icon = document.querySelector(".nav button:nth-child(7) svg")!.getBoundingClientRect();
      const badge = document.querySelector(".nav .bdg")!.getBoundingClientRect();
      return {
        labels: shown(".nav .txt"),
        sidebar: shown(".sidebar") ? Math.round(side.getBoundingClientRect().width) : 0,
        tabs: shown(".m-tabs"),
        roomForTabs: parseFloat(getComputedStyle(content).paddingBottom) >= (tabs.offsetHeight || 1e9) + 28,
        badgeOnIcon: badge.left > icon.left && badge.top < icon.top && badge.left < icon.right + 20,
        scrollsSideways: document.documentElement.scrollWidth > window.innerWidth,
      };
    });
    expect(got).toMatchObject({ labels, sidebar, tabs, scrollsSideways: false });
    if (tabs) expect(got.roomForTabs).toBe(true);
    if (sidebar === 74) expect(got.badgeOnIcon).toBe(true);
  });
});

describe("Khmer text", () => {
  it("renders in the carried Noto Sans Khmer, in the sans and mono stacks, with line height 1.7", async () => {
    const page = await openKit({ lang: "km" });
    const checked = await page.evaluate(async () => {
      await document.fonts.load('16px "Noto Sans Khmer"', "ក");
      const face = Array.from(document.fonts).find((f) => f.family.replace(/"/g, "") === "Noto Sans Khmer");
      const p = document.getElementById("khmer-text")!;
      const cs = getComputedStyle(p);
      return {
        check: document.fonts.check('16px "Noto Sans Khmer"', "ក"),
        status: face?.status,
        lineHeight: parseFloat(cs.lineHeight) / parseFloat(cs.fontSize),
      };
    });
    expect(checked.check).toBe(true);
    expect(checked.status).toBe("loaded");
    expect(checked.lineHeight).toBeCloseTo(1.7, 2);

    // Ask the engine which fonts actually drew the glyphs (this machine has no Khmer system font).
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument");
    for (const sel of ["#khmer-text", "#khmer-mono"]) {
      const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: sel });
      const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
      expect(fonts.find((f) => f.familyName === "Noto Sans Khmer")?.isCustomFont, sel).toBe(true);
    }
    await page.close();
  });
});

describe("motion", () => {
  it.each([
    { reducedMotion: "reduce" as const, max: 0.01 },
    // The kit's longest timing is the placeholders' 1.3 s shimmer.
    { reducedMotion: "no-preference" as const, max: 1300 },
  ])("with $reducedMotion, animations and transitions last at most $max ms", async ({ reducedMotion, max }) => {
    const page = await openKit({ reducedMotion, clock: true });
    // The toast leaves after a few seconds of page time: held still, a slow machine still finds it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await page.click("#toast-good");
    await page.click("#add-sale");
    await page.click("#open-dialog");
    const got = await page.evaluate(() => {
      const ms = (t: string) => Math.max(...t.split(",").map((s) => parseFloat(s) * (s.trim().endsWith("ms") ? 1 : 1000)));
      const anim = (sel: string) => ms(getComputedStyle(document.querySelector(sel)!).animationDuration);
      const trans = (sel: string) => ms(getComputedStyle(document.querySelector(sel)!).transitionDuration);
      const tick = getComputedStyle(document.querySelector(".toast .tick-p")!);
      return {
        animations: [".modal", ".backdrop", ".toast", ".content", ".sk"].map(anim),
        transitions: [".btn", ".roll-strip", ".nav button"].map(trans),
        modal: anim(".modal"),
        tickDrawn: tick.animationName === "none" && parseFloat(tick.strokeDashoffset) === 0,
      };
    });
    for (const v of [...got.animations, ...got.transitions]) expect(v).toBeLessThanOrEqual(max);
    if (reducedMotion === "reduce") expect(got.tickDrawn).toBe(true);
    else expect(got.modal).toBe(350);
    await page.close();
  });
});

// How many colours the PNG file holds (counting stops at 65): a blank or
// failed render has one or two. Decoded by the browser itself.
async function coloursIn(file: string): Promise<number> {
  const png = await readFile(file);
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (b64) => {
      const image = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
      const canvas = new OffscreenCanvas(image.width, image.height);
      const g = canvas.getContext("2d")!;
      g.drawImage(image, 0, 0);
      const px = g.getImageData(0, 0, image.width, image.height).data;
      const seen = new Set<number>();
      for (let i = 0; i < px.length && seen.size <= 64; i += 4) seen.add((px[i] << 16) | (px[i + 1] << 8) | px[i + 2]);
      return seen.size;
    }, png.toString("base64"));
  } finally {
    await page.close();
  }
}

describe("screenshots for a person to look at", () => {
  it("saves the kit in both languages at 1280 and 600 px", { timeout: 180_000 }, async () => {
    await mkdir(SCREENSHOTS, { recursive: true });
    for (const lang of ["en", "km"] as const) {
      for (const width of [1280, 600]) {
        const page = await openKit({ lang, width, reducedMotion: "reduce" });
        const shots = [path.join(SCREENSHOTS, `kit-${lang}-${width}.png`)];
        await rm(shots[0], { force: true });
        await page.screenshot({ path: shots[0], fullPage: true });
        if (width === 1280) {
          shots.push(path.join(SCREENSHOTS, `kit-${lang}-${width}-dialog.png`));
          await rm(shots[1], { force: true });
          await page.click("#toast-warn");
          await page.click("#open-dialog");
          await page.screenshot({ path: shots[1] });
        }
        await page.close();
        // Each picture is written anew, and shows something.
        for (const file of shots) expect(await coloursIn(file), file).toBeGreaterThan(16);
      }
    }
  });
});
