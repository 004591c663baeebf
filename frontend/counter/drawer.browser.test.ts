// The drawer at the counter in the real application over the demo: a blind
// count, the seal toast, payment that waits for an open drawer, the prompt
// after sign-in; and the customer display window beside the register.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { appPerFile, DEMO_PEOPLE, openAs, scanKeys, scanOnce, signIn } from "../test/appBrowser";

const app = appPerFile();
const IBUPROFEN = "8851234500031";
const SEAL_TOAST = /^Day closed\. Audit seal [0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}: write it in your cash book\.$/;

/** Goes to the register (the owner starts elsewhere) and waits for its tiles. */
async function toRegister(page: Page, lang: "en" | "km"): Promise<void> {
  const nav = page.locator(`nav.nav button[aria-label="${translate(lang, "pos")}"]`);
  if (await nav.isVisible()) await nav.click();
  await page.locator(".ptile").first().waitFor();
}

const dialog = (page: Page) => page.locator(".modal");
const usd = (page: Page) => dialog(page).getByLabel(/^(USD|ដុល្លារ) \(\$\)/);
const riel = (page: Page) => dialog(page).getByLabel(/^(Riel|រៀល) \(៛\)/);
const toasts = (page: Page) => page.locator(".toast").allInnerTexts();
const drawerButton = (page: Page) => page.locator(".pos-tools .pos-drawer");
const cartText = (page: Page) => page.locator(".cart").evaluate((el) => (el as HTMLElement).innerText);

/** A screenshot once the dialog's opening animation is over. */
async function shot(page: Page, name: string): Promise<void> {
  await page.waitForTimeout(600);
  await app.shot(page, name);
}


describe("the drawer at the counter", () => {
  it("a cashier counts blind, closes with both currencies and must open again before taking payment", async () => {
    const page = await openAs(app, "cashier");
    await toRegister(page, "en");
    // The demo's drawer is a day session, open since the morning.
    await expect.poll(() => drawerButton(page).textContent()).toBe("Close drawer");
    await drawerButton(page).click();
    await usd(page).fill("100");
    await dialog(page).getByRole("button", { name: "Close drawer" }).click();
    await expect.poll(() => toasts(page)).toContain("Count both currencies. If there is none of one, type 0.");
    expect(await dialog(page).textContent()).not.toContain("Expected in drawer");
    await riel(page).fill("0");
    await dialog(page).getByRole("button", { name: "Close drawer" }).click();
    await dialog(page).waitFor({ state: "detached" });
    await expect.poll(() => toasts(page)).toContain("Drawer count saved");
    expect((await toasts(page)).some((t) => SEAL_TOAST.test(t))).toBe(true);
    await expect.poll(() => drawerButton(page).textContent()).toBe("Open drawer");

    await scanOnce(page, IBUPROFEN);
    await page.getByRole("button", { name: "Charge $0.90" }).click();
    await expect.poll(() => toasts(page)).toContain("Open the drawer first.");
    await expect.poll(() => dialog(page).locator("h2").textContent()).toBe("Open drawer");
    await expect.poll(() => usd(page).inputValue()).toBe("100.00");
    expect(await riel(page).inputValue()).toBe("");
    await dialog(page).getByRole("button", { name: "Cancel" }).click();

    // Signing in again finds no drawer open: the prompt, which a scan cannot reach.
    await page.locator(".side-foot .logout").click();
    await signIn(page, ...DEMO_PEOPLE.cashier);
    await expect.poll(() => dialog(page).locator("h2").textContent()).toBe("Open drawer");
    await expect.poll(() => usd(page).inputValue()).toBe("100.00");
    // A scan into the focused float field changes nothing.
    await usd(page).focus();
    await scanKeys(page, IBUPROFEN + "\n");
    expect(await usd(page).inputValue()).toBe("100.00");
    expect(await dialog(page).locator("h2").textContent()).toBe("Open drawer");
    await shot(page, "drawer-prompt-en-1280");
    await dialog(page).getByRole("button", { name: "Skip" }).click();
    await dialog(page).waitFor({ state: "detached" });
    expect(await cartText(page)).not.toContain("Ibuprofen");
    await expect.poll(() => drawerButton(page).textContent()).toBe("Close drawer");
    await page.close();
  }, 90_000);

  it.each([
    { role: "cashier", lang: "en", width: 1280 },
    { role: "cashier", lang: "km", width: 700 },
    { role: "owner", lang: "en", width: 1280 },
    { role: "owner", lang: "km", width: 1280 },
    { role: "owner", lang: "km", width: 700 },
  ] as const)("both modes as the $role in $lang at $width px", async ({ role, lang, width }) => {
    const page = await openAs(app, role, { lang, width });
    await toRegister(page, lang);
    await drawerButton(page).click();
    await usd(page).waitFor();
    const expected = dialog(page).locator(".drawer-expected");
    if (role === "owner") await expect.poll(() => expected.textContent()).toMatch(new RegExp(`^${translate(lang, "expected_close")}: \\$`));
    else expect(await expected.count()).toBe(0);
    await shot(page, `drawer-close-${role}-${lang}-${width}`);
    await usd(page).fill("250");
    await riel(page).fill("40000");
    await dialog(page).locator(".btn-pri").click();
    await dialog(page).waitFor({ state: "detached" });
    await drawerButton(page).click();
    await expect.poll(() => riel(page).inputValue()).toBe("40,000");
    await shot(page, `drawer-open-${role}-${lang}-${width}`);
    await page.close();
  });
});

describe("the customer display", () => {
  it("offers its button above 640 px only", async () => {
    const page = await openAs(app, "cashier", { lang: "km", width: 641 });
    await toRegister(page, "km");
    expect(await page.locator(".pos-tools .pos-display").isVisible()).toBe(true);
    await page.setViewportSize({ width: 640, height: 860 });
    await expect.poll(() => page.locator(".pos-tools .pos-display").isVisible()).toBe(false);
    await page.setViewportSize({ width: 600, height: 860 });
    await shot(page, "register-tools-km-600");
    await page.close();
  });

  it("shows the welcome, the sale with Khmer-grouped riel and the thank-you, without the database", async () => {
    const page = await openAs(app, "cashier");
    await toRegister(page, "en");
    const display = await page.context().newPage();
    const requests: string[] = [];
    display.on("request", (r) => requests.push(r.url()));
    await display.setViewportSize({ width: 820, height: 640 });
    const origin = new URL(page.url()).origin;
    await display.goto(`${origin}/?display=1`);
    await display.locator(".cdisp").waitFor();
    const shown = () => display.locator(".cdisp").evaluate((el) => (el as HTMLElement).innerText.replace(/\s+/g, " "));
    // A display opened mid-session learns the names and the rate from the next message.
    await page.evaluate(() => new BroadcastChannel("tillwright://display").postMessage({
      nameEn: "Demo Pharmacy", nameKm: "ឱសថស្ថាន សាកល្បង", rate: 4100, lines: [], subtotalCents: 0, discountCents: 0,
      totalCents: 0, tenderedCents: null, changeCents: null, done: false,
    }));
    for (const s of ["Demo Pharmacy", "ឱសថស្ថាន សាកល្បង", "អត្រាប្តូរប្រាក់ · Exchange rate", "$1 = 4,100៛", "សូមស្វាគមន៍", "Welcome"])
      await expect.poll(shown).toContain(s);
    await app.shot(display, "customer-display-welcome-km-820");

    await scanOnce(page, IBUPROFEN);
    for (const s of ["Ibuprofen 400 mg", "× 1", "សរុប · Total", "$0.90", "≈ 3.700៛"]) await expect.poll(shown).toContain(s);
    expect(await shown()).not.toContain("Discount");
    await display.waitForTimeout(900);
    await app.shot(display, "customer-display-sale-km-820");
    // While the customer pays, at the smallest window the display allows.
    await page.evaluate(() => new BroadcastChannel("tillwright://display").postMessage({
      nameEn: "Demo Pharmacy", nameKm: "ឱសថស្ថាន សាកល្បង", rate: 4100,
      lines: [{ name: "Ibuprofen 400 mg", qty: 1, totalCents: 90 }, { name: "Amoxicillin 500 mg · box of 100", qty: 2, totalCents: 2400 }],
      subtotalCents: 2490, discountCents: 90, totalCents: 2400, tenderedCents: 5000, changeCents: 2600, done: false,
    }));
    for (const s of ["បានទទួល · Received", "$50.00", "$26.00", "≈ 106.600៛", "−\u2060$0.90"]) await expect.poll(shown).toContain(s);
    await display.setViewportSize({ width: 480, height: 400 });
    await display.waitForTimeout(900);
    await app.shot(display, "customer-display-paying-km-480");
    await display.setViewportSize({ width: 820, height: 640 });

    await page.evaluate(() => new BroadcastChannel("tillwright://display").postMessage({
      nameEn: "Demo Pharmacy", nameKm: "ឱសថស្ថាន សាកល្បង", rate: 4100, lines: [], subtotalCents: 0, discountCents: 0,
      totalCents: 0, tenderedCents: null, changeCents: 410, done: true,
    }));
    for (const s of ["សូមអរគុណ", "Thank you", "ប្រាក់អាប់ · Change", "$4.10", "≈ 16.800៛"]) await expect.poll(shown).toContain(s);
    await app.shot(display, "customer-display-thanks-km-820");
    await display.setViewportSize({ width: 480, height: 400 });
    await app.shot(display, "customer-display-thanks-km-480");

    expect(requests.filter((u) => /\.wasm|sqlite|seed|demo|adapter/i.test(u))).toEqual([]);
    await page.close();
  }, 60_000);
});
