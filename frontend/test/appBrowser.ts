// Browser tests of the real application: a development build of index.html
// (so StrictMode runs every effect twice), served on 127.0.0.1 at a free port,
// driven with Debian's chromium. Sign-in goes through the PIN pad's buttons.
import { afterAll, beforeAll, expect } from "vitest";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { chromium, type Browser, type Page } from "playwright-core";
import { mkdir, mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { assetFileNames } from "../assets/fontFiles";
import type { DbAdapter, SqlParam } from "../data/adapter";
import { AFTERNOON, CHROMIUM_FLAGS, closeServed, SCREENSHOTS, serveFolder, viewportShot } from "./screens/harness";

export { AFTERNOON, LOCAL_TODAY } from "./screens/harness";

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, "..");

export interface AppPageOptions {
  /** The page's query, e.g. "fresh=1&tos=1". */
  query?: string;
  lang?: "en" | "km";
  width?: number;
  height?: number;
  /** Installs the page clock here, time running; page.clock.runFor moves it on. */
  time?: Date | string;
  /** Keeps every keydown in `window.__keys` ("Enter", "Enter*" for a repeat), heard before the page's own listeners. */
  watchKeys?: boolean;
}

export interface AppBrowser {
  origin: string;
  browser: Browser;
  /** A new page on the application; waits until the start has finished. */
  open(opts?: AppPageOptions): Promise<Page>;
  /** A viewport screenshot to build/screenshots/<name>.png. */
  shot(page: Page, name: string): Promise<string>;
  close(): Promise<void>;
}

/** The demo's people a test signs in as, with their PINs. */
export const DEMO_PEOPLE = { cashier: ["Dara", "5678"], owner: ["Sophea", "1234"] } as const;

/** The application for the calling test file: built before its first test, closed after its last. */
export function appPerFile(): AppBrowser {
  const app = {} as AppBrowser;
  beforeAll(async () => {
    Object.assign(app, await startApp());
  }, 180_000);
  afterAll(async () => {
    await app.close?.();
  });
  return app;
}

/**
 * A page at AFTERNOON (time running, unless the options say otherwise), signed in as the role's person;
 * with `setAside`, whatever the start offers after sign-in (the drawer prompt, notices) is closed.
 */
export async function openAs(
  app: AppBrowser,
  role: keyof typeof DEMO_PEOPLE,
  opts: AppPageOptions & { setAside?: boolean } = {},
): Promise<Page> {
  const { setAside, ...pageOpts } = opts;
  const page = await app.open({ time: AFTERNOON, ...pageOpts });
  const [name, pin] = DEMO_PEOPLE[role];
  await signIn(page, name, pin);
  if (setAside) while ((await page.locator(".modal").count()) > 0) await page.keyboard.press("Escape");
  return page;
}

/** Builds the application once (call in beforeAll with a timeout of 120 s or more). */
export async function startApp(): Promise<AppBrowser> {
  const outDir = await mkdtemp(path.join(tmpdir(), "quenby-app-"));
  await build({
    configFile: false,
    root: frontend,
    plugins: [react()],
    base: "/",
    logLevel: "error",
    mode: "development",
    define: { "process.env.NODE_ENV": JSON.stringify("development") },
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, rolldownOptions: { output: { assetFileNames } } },
  });
  const served = await serveFolder(outDir);
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_FLAGS });
  await mkdir(SCREENSHOTS, { recursive: true });
  return {
    origin: served.origin,
    browser,
    async open(opts = {}) {
      const context = await browser.newContext({
        viewport: { width: opts.width ?? 1280, height: opts.height ?? 860 },
        locale: "en-US",
        timezoneId: "Asia/Phnom_Penh",
      });
      const page = await context.newPage();
      page.on("close", () => void context.close().catch(() => undefined));
      if (opts.time !== undefined) await page.clock.install({ time: new Date(opts.time) });
      if (opts.watchKeys) {
        await page.addInitScript(() => {
          const w = window as unknown as { __keys: string[] };
          w.__keys = [];
          window.addEventListener("keydown", (e) => void w.__keys.push(e.code + (e.repeat ? "*" : "")), true);
        });
      }
      if (opts.lang) {
        await page.addInitScript((l) => {
          if (sessionStorage.getItem("qnb-test-lang-set") === null) {
            localStorage.setItem("qnb_lang", l);
            sessionStorage.setItem("qnb-test-lang-set", "1");
          }
        }, opts.lang);
      }
      await page.goto(`${served.origin}/${opts.query ? `?${opts.query}` : ""}`);
      await waitStarted(page);
      return page;
    },
    shot: viewportShot,
    close: () => closeServed(browser, served, outDir),
  };
}

/** Waits until the start has finished: the loading text is gone. */
export async function waitStarted(page: Page): Promise<void> {
  await page.waitForSelector("#root > *", { timeout: 60_000 });
  await page.waitForFunction(() => !document.querySelector(".boot-wait"), undefined, { timeout: 60_000 });
}

/** Types a PIN by clicking the pad's digit buttons, then its Enter button. */
export async function pressPin(page: Page, pin: string): Promise<void> {
  const pad = page.locator(".pin-pad");
  for (const digit of pin) await pad.getByRole("button", { name: digit, exact: true }).click();
  await page.locator(".pad-ok").click();
}

/** Signs in from the tiles: the user's tile, then the PIN on the pad (none for a user without a PIN). */
export async function signIn(page: Page, name: string, pin?: string): Promise<void> {
  await page.locator(".user-tile", { hasText: name }).click();
  if (pin !== undefined) await pressPin(page, pin);
  await page.waitForSelector(".shell", { timeout: 30_000 });
}

/**
 * The page's own database (the demo's; a development build keeps it on the window), reached from the
 * test as the ledger reaches it, so a fixture is written by the seeds' own code.
 */
export function pageDb(page: Page): DbAdapter {
  type Db = Pick<DbAdapter, "run" | "all" | "get" | "lastId">;
  const call = <T>(name: keyof Db, sql?: string, params?: readonly SqlParam[]) =>
    page.evaluate(
      ([name, sql, params]): Promise<unknown> => {
        const db = (window as unknown as { __appDb: Db }).__appDb;
        return name === "lastId" ? db.lastId() : db[name](sql!, params);
      },
      [name, sql, params] as const,
    ) as Promise<T>;
  return {
    run: (sql, params) => call("run", sql, params),
    all: (sql, params) => call("all", sql, params),
    get: (sql, params) => call("get", sql, params),
    lastId: () => call("lastId"),
    close: () => Promise.reject(new Error("the page's database stays open with the page")),
  };
}

/** Unlocks the idle lock by the pad. */
export async function unlock(page: Page, pin: string): Promise<void> {
  await pressPin(page, pin);
  await page.waitForSelector(".lock-layer", { state: "detached", timeout: 30_000 });
}

/**
 * Types digits and letters, "\n" for Enter, as a scanner does: every key is
 * sent to the browser at once, and the page's clock stands still until the
 * page has handled the last one, so however long a loaded machine takes
 * between two keys, the scanner sees one burst. The keys are real ones: a
 * field with the focus takes them as typing, and an Enter the scanner leaves
 * alone submits. Returns once the page has handled every key.
 */
export async function scanKeys(page: Page, text: string): Promise<void> {
  const keys = [...text];
  await page.evaluate((count) => {
    const w = window as unknown as { qnbScanDone?: Promise<void> };
    const running = performance.now;
    const held = running.call(performance);
    performance.now = () => held;
    let left = count;
    w.qnbScanDone = new Promise<void>((done) => {
      const up = () => {
        if (--left > 0) return;
        window.removeEventListener("keyup", up, true);
        performance.now = running;
        done();
      };
      window.addEventListener("keyup", up, true);
    });
  }, keys.length);
  const cdp = await page.context().newCDPSession(page);
  try {
    const sends: Promise<unknown>[] = [];
    for (const ch of keys) {
      const enter = ch === "\n";
      const key = enter ? "Enter" : ch;
      const code = enter ? "Enter" : /\d/.test(ch) ? `Digit${ch}` : `Key${ch.toUpperCase()}`;
      const windowsVirtualKeyCode = enter ? 13 : ch.toUpperCase().charCodeAt(0);
      sends.push(cdp.send("Input.dispatchKeyEvent", { type: "keyDown", key, code, windowsVirtualKeyCode, text: enter ? "\r" : ch }));
      sends.push(cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key, code, windowsVirtualKeyCode }));
    }
    await Promise.all(sends);
  } finally {
    await cdp.detach();
  }
  await page.evaluate(() => (window as unknown as { qnbScanDone?: Promise<void> }).qnbScanDone);
}

/** Every piece in the cart: the lines' quantities added up. */
export const cartPieces = (page: Page): Promise<number> =>
  page
    .locator(".cart .cline")
    .getByRole("textbox", { name: "qty" })
    .evaluateAll((fields) => fields.reduce((n, f) => n + Number((f as HTMLInputElement).value), 0));

/**
 * Scans a code once with the focus on no field and waits for the cart to hold
 * exactly one piece more: a scan the page dropped or took twice fails here.
 */
export async function scanOnce(page: Page, code: string): Promise<void> {
  const before = await cartPieces(page);
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await scanKeys(page, code + "\n");
  await expect.poll(() => cartPieces(page)).toBe(before + 1);
}

/** Sells what is in the cart through the register's own payment dialog, on an English screen; answers the receipt number. */
export async function pay(page: Page, method: "cash" | "riel" | "aba" = "cash", quick = 0): Promise<string> {
  const dialog = page.locator(".modal").last();
  await page.locator(".cart .btn-pri").last().click();
  if (method === "aba") {
    await dialog.getByRole("button", { name: "ABA transfer" }).click();
    await dialog.getByLabel("Transfer reference").fill("7788");
  } else {
    if (method === "riel") await dialog.getByRole("button", { name: "Cash KHR" }).click();
    await dialog.locator(".quick-amts button").nth(quick).click();
  }
  await dialog.getByRole("button", { name: "Complete sale" }).click();
  const receipt = page.locator(".receipt");
  await receipt.waitFor();
  const number = /#(\d{5,})/.exec(await receipt.innerText())![1];
  await page.keyboard.press("Escape");
  await page.locator(".modal").waitFor({ state: "detached" });
  return number;
}

/** Opens the returns of the sale with that receipt number and takes back all of it, on an English screen; the dialog stays open at its refund. */
export async function returnAll(page: Page, number: string): Promise<void> {
  const dialog = page.locator(".modal").last();
  await page.getByRole("button", { name: "Returns" }).click();
  await dialog.getByLabel("Receipt number, e.g. 412").fill(number);
  await expect.poll(() => dialog.locator("tbody tr").count()).toBe(1);
  await dialog.locator("tbody tr").getByRole("button", { name: "Return" }).click();
  await dialog.getByRole("button", { name: "Return everything" }).click();
  await dialog.locator(".returns-give").waitFor();
}
