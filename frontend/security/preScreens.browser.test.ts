// First-run setup, sign-in and the idle lock on the screens test page, in
// chromium over the browser adapter.
import { pbkdf2Sync } from "node:crypto";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { scanKeys } from "../test/appBrowser";
import { startScreens, type Screens } from "../test/screens/harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 120_000);
afterAll(() => screens?.close());

const query = <T>(page: Page, sql: string, params: (string | number)[] = []) =>
  page.evaluate(([s, p]) => window.__screensDb!.all(s as string, p as (string | number)[]), [sql, params] as const) as Promise<T[]>;
const result = async (page: Page) => (await page.locator("#screen-result").textContent()) ?? "";
// After the test page's own entry animation, which moves the screen's layer while it runs.
async function shot(page: Page, name: string) {
  await page.locator(".pre-screen").waitFor();
  await page.waitForTimeout(400);
  await screens.shot(page, name);
}
const errorLine = (page: Page) => page.locator(".setup-error");

async function clickPin(page: Page, digits: string) {
  for (const d of digits) await page.getByRole("button", { name: d, exact: true }).click();
  await page.getByRole("button", { name: "OK", exact: true }).click();
}

/** Stands in for the desktop shell's bridge: records each command and refuses it as the backend would a wrong PIN. */
async function refusingShell(page: Page) {
  await page.evaluate(() => {
    const calls: unknown[] = [];
    (window as unknown as { __calls: unknown[] }).__calls = calls;
    window.__QUENBY__ = {
      invoke: (name: string, args?: Record<string, unknown>) => {
        calls.push([name, args]);
        return Promise.reject("wrong owner PIN");
      },
    };
  });
}
const shellCalls = (page: Page) => page.evaluate(() => (window as unknown as { __calls: unknown[] }).__calls);

/** Recomputes a "v1:salt:hash" PIN hash the way the backend does. */
function pinMatches(stored: string, pin: string): boolean {
  const [tag, salt, hash] = stored.split(":");
  return tag === "v1" && pbkdf2Sync(pin, Buffer.from(salt, "hex"), 60_000, 32, "sha256").toString("hex") === hash;
}

describe("first-run setup", () => {
  it("checks in order, then makes the owner, the names and the rate in one step", async () => {
    const page = await screens.open("setup", { fresh: true });
    await shot(page, "setup-en-1280");
    const submit = page.getByRole("button", { name: "Create account and start" });
    const field = (id: string) => page.locator(`#setup-${id}`);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("setup-pharmacy");

    await submit.click();
    await expect.poll(() => errorLine(page).textContent()).toContain("Please enter the pharmacy name.");
    expect(await field("pharmacy").getAttribute("aria-invalid")).toBe("true");
    await field("pharmacy").fill("  Lotus Pharmacy ");
    expect(await errorLine(page).count()).toBe(0);
    // Enter moves on and never submits before the confirmation.
    await field("pharmacy").press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("setup-khmer");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("setup-pin");
    expect(await errorLine(page).count()).toBe(0);
    expect(await page.getByText("Name is required").count()).toBe(1);

    await submit.click();
    await expect.poll(() => errorLine(page).textContent()).toContain("Please enter your name.");
    await field("owner").fill(" Sophea ");
    expect(await page.getByText("Name is required").count()).toBe(0);
    await submit.click();
    await expect.poll(() => errorLine(page).textContent()).toContain("An owner PIN must be 6 to 8 digits.");

    // Only digits stay, at most eight.
    await field("pin").fill("12a3 45-6");
    expect(await field("pin").inputValue()).toBe("123456");
    expect(await page.getByText("✓ PIN accepted").count()).toBe(1);
    await field("confirm").fill("123456");
    await submit.click();
    await expect.poll(() => errorLine(page).textContent()).toContain("too easy to guess");

    await field("pin").fill("4702613859");
    expect(await field("pin").inputValue()).toBe("47026138");
    await field("pin").fill("470261");
    await field("confirm").fill("470262");
    expect(await page.getByText("PINs don't match").count()).toBe(1);
    await shot(page, "setup-check-en-1280");
    await submit.click();
    await expect.poll(() => errorLine(page).textContent()).toContain("The two PINs do not match.");
    expect([await field("pin").inputValue(), await field("confirm").inputValue()]).toEqual(["", ""]);

    // No PIN needs the owner's second tick; unticking clears it.
    await page.getByLabel("I do not want a PIN").check();
    expect(await errorLine(page).count()).toBe(0);
    expect(await field("pin").count()).toBe(0);
    await submit.click();
    await expect.poll(() => errorLine(page).textContent()).toContain("Tick the box to confirm you choose no PIN.");
    await page.getByLabel("I understand, and I choose no PIN.").check();
    await page.getByLabel("I do not want a PIN").uncheck();
    await page.getByLabel("I do not want a PIN").check();
    expect(await page.getByLabel("I understand, and I choose no PIN.").isChecked()).toBe(false);
    await page.getByLabel("I do not want a PIN").uncheck();

    await field("pin").fill("470261");
    await field("confirm").fill("470261");
    expect(await page.getByText("✓ PINs match").count()).toBe(1);
    await field("confirm").press("Enter");
    await expect.poll(() => result(page)).not.toBe("");
    const done = JSON.parse(await result(page));
    expect(done.user).toMatchObject({ name: "Sophea", role: "owner" });
    expect(done.names).toEqual({ en: "Lotus Pharmacy", km: "Lotus Pharmacy" });

    const [owner] = await query<{ id: number; name: string; pin_hash: string; active: number }>(
      page,
      "SELECT id, name, pin_hash, active FROM users",
    );
    expect(owner).toMatchObject({ id: done.user.id, name: "Sophea", active: 1 });
    expect(pinMatches(owner.pin_hash, "470261")).toBe(true);
    expect(await query(page, "SELECT key, value FROM settings WHERE key IN ('pharmacy_name_en','pharmacy_name_km','khr_rate') ORDER BY key")).toEqual([
      { key: "khr_rate", value: "4100" },
      { key: "pharmacy_name_en", value: "Lotus Pharmacy" },
    ]);
    expect(await query(page, "SELECT user_id, action, entity, entity_id, detail FROM audit_log")).toEqual([
      { user_id: owner.id, action: "SETUP_OWNER", entity: "users", entity_id: owner.id, detail: "Sophea (owner)" },
    ]);
    await page.close();
  });

  it("makes a no-PIN owner once he ticks that he understands (Khmer)", async () => {
    const page = await screens.open("setup", { fresh: true, lang: "km", width: 620, height: 900 });
    await shot(page, "setup-km-620");
    await page.locator("#setup-pharmacy").fill("ឱសថស្ថានឡូតុស");
    await page.locator("#setup-khmer").fill(" ឱសថស្ថាន ");
    await page.locator("#setup-owner").fill("សុភា");
    await page.locator(".nopin input").first().check();
    await page.locator(".nopin input").nth(1).check();
    await shot(page, "setup-nopin-km-620");
    // The owner window is asked for with the empty PIN; a refusal does not stop setup.
    await refusingShell(page);
    await page.locator(".setup-submit").click();
    await expect.poll(() => result(page)).not.toBe("");
    expect(await shellCalls(page)).toEqual([["owner_confirm", { userId: JSON.parse(await result(page)).user.id, pin: "" }]]);
    expect(JSON.parse(await result(page)).names).toEqual({ en: "ឱសថស្ថានឡូតុស", km: "ឱសថស្ថាន" });
    expect(await query(page, "SELECT pin_hash FROM users")).toEqual([{ pin_hash: null }]);
    expect(await query(page, "SELECT detail FROM audit_log")).toEqual([{ detail: "សុភា (owner), no PIN" }]);
    await page.close();
  });
  it.each([
    ["km", 1280],
    ["en", 620],
  ] as const)("fits the window in %s at %i px", async (lang, width) => {
    const page = await screens.open("setup", { fresh: true, lang, width, height: 900 });
    await page.locator("#setup-confirm").fill("1");
    await shot(page, `setup-${lang}-${width}`);
    expect(await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth)).toBeLessThanOrEqual(0);
    await page.close();
  });

  it("shows a refusal of the operation as it stands and keeps every value", async () => {
    // Over the demo data someone is active already.
    const page = await screens.open("setup");
    const values = { pharmacy: "Lotus", khmer: "ឡូតុស", owner: "Vanna", pin: "582914", confirm: "582914" };
    for (const [id, value] of Object.entries(values)) await page.locator(`#setup-${id}`).fill(value);
    await page.locator(".setup-submit").click();
    await expect.poll(() => errorLine(page).textContent()).toContain("setup already completed");
    for (const [id, value] of Object.entries(values)) expect(await page.locator(`#setup-${id}`).inputValue()).toBe(value);
    expect(await page.locator(".setup-submit").isEnabled()).toBe(true);
    expect(await query(page, "SELECT id FROM audit_log WHERE action = 'SETUP_OWNER'")).toEqual([]);
    await page.close();
  });
});

describe("sign-in", () => {
  it("locks Dara after five misses, counts the lock down, then signs him in", async () => {
    const page = await screens.open("signin", { time: new Date() });
    const tiles = page.locator(".user-tile");
    await expect.poll(() => tiles.count()).toBe(2);
    await shot(page, "signin-tiles-en-1280");
    expect(await tiles.allTextContents()).toEqual([expect.stringContaining("Sophea"), expect.stringContaining("Dara")]);
    expect(await page.getByText("Demo accounts:").count()).toBe(1);

    await tiles.filter({ hasText: "Dara" }).click();
    // The page's clock stands still from here but for what the test moves on: the
    // countdown reads the same however long the PIN checks take.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    const line = page.locator(".pad-line");
    const expected = [
      "Wrong PIN, try again",
      "Wrong PIN, try again",
      "Wrong PIN. Tries left before a short lock: 2.",
      "Wrong PIN. Tries left before a short lock: 1.",
      "Too many wrong PINs. Try again in 30 s.",
    ];
    for (const text of expected) {
      await clickPin(page, "1111");
      await expect.poll(() => line.textContent()).toBe(text);
      expect(await page.locator(".pin-dots").getAttribute("data-count")).toBe("0");
    }
    await shot(page, "signin-pad-en-1280");
    expect(await page.getByRole("button", { name: "5", exact: true }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "OK", exact: true }).isDisabled()).toBe(true);
    const failed = await query<{ detail: string }>(page, "SELECT detail FROM audit_log WHERE action = 'LOGIN_FAILED' ORDER BY id");
    expect(failed.map((r) => r.detail)).toEqual([
      "wrong PIN for Dara (#2) #1",
      "wrong PIN for Dara (#2) #2",
      "wrong PIN for Dara (#2) #3",
      "wrong PIN for Dara (#2) #4",
      "wrong PIN for Dara (#2) #5, account locked 30s",
    ]);

    await page.clock.runFor(10_000);
    await expect.poll(() => line.textContent()).toBe("Too many wrong PINs. Try again in 20 s.");
    await page.clock.runFor(20_000);
    await expect.poll(() => line.textContent()).toBe("");
    await clickPin(page, "5678");
    await expect.poll(() => result(page)).not.toBe("");
    expect(JSON.parse(await result(page))).toEqual({ user: { id: 2, name: "Dara", role: "cashier" }, weakPin: false });

    // Escape goes back to the tiles; Sophea's 4-digit owner PIN is weak. Her sign-in asks the
    // backend's owner window with the PIN typed, and goes on when that is refused.
    await page.keyboard.press("Escape");
    await refusingShell(page);
    await tiles.filter({ hasText: "Sophea" }).click();
    await clickPin(page, "1234");
    await expect.poll(async () => JSON.parse((await result(page)) || "{}").user?.name).toBe("Sophea");
    expect(JSON.parse(await result(page)).weakPin).toBe(true);
    expect(await shellCalls(page)).toEqual([["owner_confirm", { userId: 1, pin: "1234" }]]);
    await page.close();
  });

  it("drops digits typed by a machine on Enter, and signs in when OK is clicked", async () => {
    const page = await screens.open("signin", { lang: "km" });
    await expect.poll(() => page.locator(".user-tile").count()).toBe(2);
    await shot(page, "signin-tiles-km-1280");
    await page.locator(".user-tile").filter({ hasText: "Dara" }).click();
    // At a machine's pace however loaded this machine is.
    await scanKeys(page, "5678");
    await expect.poll(() => page.locator(".pin-dots").getAttribute("data-count")).toBe("4");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.locator(".pin-dots").getAttribute("data-count")).toBe("0");
    await shot(page, "signin-pad-km-1280");
    expect(await query(page, "SELECT id FROM audit_log WHERE action IN ('LOGIN_FAILED', 'LOGIN')")).toEqual([]);
    expect(await result(page)).toBe("");

    await page.keyboard.type("5678", { delay: 5 });
    await page.locator(".pad-ok").click();
    await expect.poll(() => result(page)).not.toBe("");
    expect(JSON.parse(await result(page)).user.name).toBe("Dara");
    expect(await query(page, "SELECT detail FROM audit_log WHERE action = 'LOGIN'")).toEqual([{ detail: "" }]);
    await page.close();
  });

  it("signs a no-PIN account in from its tile, unless approval misses locked it", async () => {
    // A fresh page's stand-in owner has no PIN.
    const page = await screens.open("signin", { fresh: true });
    const tile = page.locator(".user-tile");
    await expect.poll(() => tile.textContent()).toBe("TTest ownerOwner · No PIN");
    await page.evaluate(() =>
      window.__screensDb!.run("UPDATE users SET locked_until = ?", [new Date(Date.now() + 90_500).toISOString()]),
    );
    await tile.click();
    await expect
      .poll(() => page.locator(".danger-note").textContent())
      .toBe("Test owner cannot sign in for now: too many wrong PINs were typed in an approval. Try again in 2 min.");
    await shot(page, "signin-nopin-en-1280");
    expect(await page.locator(".pin-pad").count()).toBe(0);

    await page.evaluate(() => window.__screensDb!.run("UPDATE users SET locked_until = NULL"));
    await tile.click();
    await expect.poll(() => result(page)).not.toBe("");
    expect(JSON.parse(await result(page))).toEqual({ user: { id: 1, name: "Test owner", role: "owner" }, weakPin: false });
    expect(await query(page, "SELECT action, detail FROM audit_log")).toEqual([{ action: "LOGIN", detail: "no PIN" }]);
    await page.close();
  });

  it.each([
    ["en", 620],
    ["km", 620],
    ["km", 700],
  ] as const)("fits a narrow window in %s at %i px", async (lang, width) => {
    const page = await screens.open("signin", { lang, width, height: 900 });
    await expect.poll(() => page.locator(".user-tile").count()).toBe(2);
    await shot(page, `signin-tiles-${lang}-${width}`);
    await page.locator(".user-tile").filter({ hasText: "Sophea" }).click();
    await page.getByRole("button", { name: "7", exact: true }).click();
    await shot(page, `signin-pad-${lang}-${width}`);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overflow).toBeLessThanOrEqual(0);
    await page.close();
  });
});

describe("idle lock", () => {
  it("keeps keys from the application, offers no way back, unlocks and switches user", async () => {
    const page = await screens.open("lock");
    await shot(page, "lock-en-1280");
    expect(await page.locator(".user-tile").count()).toBe(0);
    await page.keyboard.press("Escape");
    await page.keyboard.press("a");
    await page.keyboard.type("12", { delay: 40 });
    expect(await page.locator("#under-keys").textContent()).toBe("");
    expect(await page.locator(".user-tile").count()).toBe(0);
    expect(await page.getByText("Forgot PIN?").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Back" }).count()).toBe(0);
    expect(await page.locator(".pin-dots").getAttribute("data-count")).toBe("2");

    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await clickPin(page, "1234");
    await expect.poll(() => result(page)).not.toBe("");
    expect(JSON.parse(await result(page))).toEqual({ user: { id: 1, name: "Sophea", role: "owner" }, weakPin: true });

    await page.getByRole("button", { name: "Switch user" }).click();
    await expect.poll(() => result(page)).toBe("switched");
    expect(await query(page, "SELECT user_id, action, detail FROM audit_log WHERE action IN ('LOGIN', 'LOGOUT') ORDER BY id")).toEqual([
      { user_id: 1, action: "LOGIN", detail: "" },
      { user_id: 1, action: "LOGOUT", detail: "manual" },
    ]);
    await page.close();
  });
});
