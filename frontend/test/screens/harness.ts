// Browser tests of screens: builds the screens test page once per test file,
// serves it on 127.0.0.1 and drives Debian's chromium. Screenshots go to
// build/screenshots/<name>.png.
import { build } from "vite";
import { chromium, type Browser, type Locator, type Page } from "playwright-core";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const SCREENSHOTS = path.resolve(here, "../../../build/screenshots");
export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];
/** Today in the shop's time zone, YYYY-MM-DD. */
export const LOCAL_TODAY = new Intl.DateTimeFormat("en-CA", { timeZone: "Asia/Phnom_Penh" }).format(new Date());
/** 15:00 local today: after the demo's last sale of the day, so a demo seeded then holds the whole
 * morning, and what a test records stands clear of it. */
export const AFTERNOON = `${LOCAL_TODAY}T15:00:00+07:00`;
/** The four looks a screen's screenshots are taken in: each language, wide and narrow. */
export const LOOKS = [
  ["en", 1280],
  ["km", 1280],
  ["en", 800],
  ["km", 800],
] as const;
const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".svg": "image/svg+xml",
  ".json": "application/json",
};

/** Serves a built folder on 127.0.0.1 at a free port. */
export async function serveFolder(dir: string): Promise<{ origin: string; close(): Promise<void> }> {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    const file = path.join(dir, path.normalize(url.pathname === "/" ? "/index.html" : decodeURIComponent(url.pathname)));
    if (!file.startsWith(dir)) return void res.writeHead(403).end();
    try {
      const body = await readFile(file);
      res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    close: () => new Promise<void>((ok) => server.close(() => ok())),
  };
}

/** A viewport screenshot, once the fonts are in, to build/screenshots/<name>.png; answers the file. */
export async function viewportShot(page: Page, name: string): Promise<string> {
  const file = path.join(SCREENSHOTS, `${name}.png`);
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await page.screenshot({ path: file });
  return file;
}

/**
 * How many pixels of the element a person cannot see without scrolling
 * sideways: it or a part of it past either edge of the window, or a box in it
 * that scrolls sideways. 0 when it is drawn whole across. Parts hidden on
 * purpose (texts for screen readers, one pixel wide) are left out.
 */
export const sideways = (target: Locator): Promise<number> =>
  target.evaluate((el) => {
    const width = document.documentElement.clientWidth;
    let worst = 0;
    for (const part of [el, ...Array.from(el.querySelectorAll("*"))]) {
      const box = part.getBoundingClientRect();
      if (box.width <= 1 || box.height <= 1) continue;
      worst = Math.max(worst, Math.ceil(box.right - width), Math.ceil(-box.left));
      // A field's own text may scroll in it; any other box that scrolls hides a part.
      const scrolls = ["auto", "scroll"].includes(getComputedStyle(part).overflowX);
      if (scrolls && !part.matches("input, textarea, select")) worst = Math.max(worst, part.scrollWidth - part.clientWidth);
    }
    return worst;
  });

/** Whether a text reads in the language: Khmer letters on a Khmer screen, none on an English one. */
export const readsIn = (lang: "en" | "km", text: string | null): boolean => /[\u1780-\u17ff]/.test(text ?? "") === (lang === "km");

/** Waits until the element's and its children's animations (a dialog's opening) are over. */
export const settled = (target: Locator): Promise<void> =>
  target.evaluate((el) => Promise.all(el.getAnimations({ subtree: true }).map((a) => a.finished)).then(() => undefined));

/** Closes the browser and the server, and removes the built page. */
export async function closeServed(browser: Browser, served: { close(): Promise<void> }, outDir: string): Promise<void> {
  await browser.close();
  await served.close();
  await rm(outDir, { recursive: true, force: true });
}

export interface ScreenOptions {
  role?: "owner" | "pharmacist" | "cashier";
  lang?: "en" | "km";
  width?: number;
  height?: number;
  /** Adds "fresh=1": no demo data. */
  fresh?: boolean;
  /** Starts the page clock here with time running (see the screens notes). */
  time?: Date | string;
  /** Freezes the page clock here (page.clock.setFixedTime). The demo image was seeded at AFTERNOON
   * of the test run's local date: pick a time on that date. */
  fixedTime?: Date | string;
  /** One SQL statement run on the demo copy before the screen starts: data the page did not write. */
  sql?: string;
  /** Records every keydown in window.__keys before the page's own listeners see it (as appBrowser's). */
  watchKeys?: boolean;
}

export interface Screens {
  open(screen: string, opts?: ScreenOptions): Promise<Page>;
  /** A viewport screenshot to build/screenshots/<name>.png. */
  shot(page: Page, name: string): Promise<string>;
  close(): Promise<void>;
}

/** Call in beforeAll with a timeout of 120 s or more: it builds the page and seeds the demo once.
 * `configFile` builds with another Vite config (one that extends ./vite.config.ts). */
export async function startScreens(options: { configFile?: string } = {}): Promise<Screens> {
  const outDir = await mkdtemp(path.join(tmpdir(), "quenby-screens-"));
  const configFile = options.configFile ?? path.join(here, "vite.config.ts");
  await build({ configFile, build: { outDir, emptyOutDir: true }, logLevel: "error" });
  const served = await serveFolder(outDir);
  const browser: Browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
  await mkdir(SCREENSHOTS, { recursive: true });
  // Seeding the demo takes half a minute: the first page seeds it, later pages
  // start from a copy of its database as it was right after seeding.
  let image: string | undefined;
  const screens: Screens = {
    async open(screen, opts = {}) {
      const page = await browser.newPage({
        viewport: { width: opts.width ?? 1280, height: opts.height ?? 860 },
        locale: "en-US",
        timezoneId: "Asia/Phnom_Penh",
      });
      if (opts.time !== undefined) await page.clock.install({ time: new Date(opts.time) });
      if (opts.fixedTime !== undefined) await page.clock.setFixedTime(new Date(opts.fixedTime));
      if (image !== undefined && !opts.fresh) {
        await page.addInitScript((b64) => {
          window.__screensImage = b64;
        }, image);
      }
      if (opts.sql !== undefined) {
        await page.addInitScript((sql) => {
          window.__screensSql = sql;
        }, opts.sql);
      }
      if (opts.watchKeys) {
        await page.addInitScript(() => {
          const w = window as unknown as { __keys: string[] };
          w.__keys = [];
          window.addEventListener("keydown", (e) => void w.__keys.push(e.code + (e.repeat ? "*" : "")), true);
        });
      }
      const errors: string[] = [];
      page.on("pageerror", (e) => errors.push(e.message));
      const q = new URLSearchParams({ screen, role: opts.role ?? "owner", lang: opts.lang ?? "en" });
      if (opts.fresh) q.set("fresh", "1");
      await page.goto(`${served.origin}/?${q}`);
      await page.waitForSelector("#screen-ready, #screens-error", { timeout: 30_000 });
      if ((await page.locator("#screens-error").count()) > 0) {
        throw new Error((await page.locator("#screens-error").textContent()) ?? "the screen did not start");
      }
      await page.evaluate(() => document.fonts.ready.then(() => undefined));
      if (errors.length) throw new Error(errors.join("\n"));
      return page;
    },
    shot: viewportShot,
    close: () => closeServed(browser, served, outDir),
  };
  // Seeded at AFTERNOON: the demo holds today's sales up to the moment it is
  // seeded, and every test file must find the same day whenever it runs.
  const seeding = await screens.open("sample", { time: AFTERNOON });
  image = await seeding.evaluate(() => {
    const bytes = window.__screensDb!.exportBytes!();
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  await seeding.close();
  return screens;
}
