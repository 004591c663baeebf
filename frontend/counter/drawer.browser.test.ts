// The drawer at the counter in the real application over the demo: a blind
// count, the seal toast, payment that waits for an open drawer, the prompt
// after sign-in; and the customer display window beside the register.
import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { translate, translateWith } from "../i18n";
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
    // The float is filled in as this screen writes riel.
    await expect.poll(() => riel(page).inputValue()).toBe(lang === "km" ? "40.000" : "40,000");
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

describe("seals that stay until closed", () => {
  const CODE = /[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}/;
  const staying = (page: Page) => page.locator(".toast.stays");
  const foot = (page: Page) => page.locator(".modal").last().locator(".modal-foot");

  /** The code of the newest seal once it differs from `before`. */
  async function nextSeal(page: Page, before: string | null): Promise<string> {
    const newest = async () => CODE.exec((await staying(page).last().textContent().catch(() => "")) ?? "")?.[0] ?? null;
    await expect.poll(async () => {
      const code = await newest();
      return code !== null && code !== before;
    }).toBe(true);
    return (await newest())!;
  }

  /**
   * Where an element stands: "free" when it is enabled, nothing on the page lies over its centre
   * and no part of it is under the staying toast (which is drawn over the page, so a partly
   * hidden button or choice can still take a click at its centre).
   */
  const placement = (target: Locator): Promise<string> =>
    target.evaluate((el) => {
      if ((el as HTMLButtonElement).disabled) return "disabled";
      const r = el.getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      if (hit === null || !el.contains(hit)) return `under ${hit?.closest("[class]")?.getAttribute("class") ?? hit?.tagName ?? "nothing"}`;
      const toast = el.closest(".toast-stays") ? undefined : document.querySelector(".toast.stays")?.getBoundingClientRect();
      if (toast && r.bottom > toast.top && r.top < toast.bottom && r.right > toast.left && r.left < toast.right)
        return `${Math.ceil(r.bottom - toast.top)} px under the staying toast`;
      return "free";
    });

  /**
   * A real click, once the button is free. It is first scrolled to the middle, as a person brings
   * a button into sight: what still lies under the strip then is under it wherever the page stands.
   */
  async function press(button: Locator): Promise<void> {
    await button.evaluate((el) => el.scrollIntoView({ block: "center" }));
    await expect.poll(() => placement(button)).toBe("free");
    await button.click();
  }

  async function view(page: Page, key: "pos" | "cash", lang: "en" | "km"): Promise<void> {
    await press(page.locator(`nav.nav button[aria-label="${translate(lang, key)}"]`));
    await page.locator(key === "pos" ? ".ptile" : ".cash-card").first().waitFor();
  }

  /** Closes the drawer in the cash view, counting nothing, and answers the new seal's code. */
  async function closeInView(page: Page, before: string | null): Promise<string> {
    await page.locator(".cash-count input").nth(0).fill("0");
    await page.locator(".cash-count input").nth(1).fill("0");
    await press(page.locator(".cash-count .btn-pri"));
    return nextSeal(page, before);
  }

  async function openInView(page: Page): Promise<void> {
    await page.locator(".cash-open input").nth(0).fill("50");
    await press(page.locator(".cash-open .btn-pri"));
    await page.locator(".cash-open").waitFor({ state: "detached" });
  }

  /**
   * Presses every footer button of the payment, returns, drawer and approval dialogs, from an
   * empty cart with the drawer open; ends in the cash view. Screenshots are named `<shots>-<dialog>-<lang>-<width>`.
   */
  async function everyFooterButton(page: Page, lang: "en" | "km", width: number, shots = "stays"): Promise<void> {
    await view(page, "pos", lang);

    // Payment: Cancel, then Complete sale.
    await scanOnce(page, IBUPROFEN);
    if (width <= 1080 && (await page.locator(".cart.open").count()) === 0) await press(page.locator(".cart .cart-head h2"));
    await press(page.locator(".paybar .btn-pri"));
    await dialog(page).locator(".quick-amts button").first().waitFor();
    await shot(page, `${shots}-payment-${lang}-${width}`);
    await press(foot(page).locator(".btn-out"));
    await dialog(page).waitFor({ state: "detached" });
    await press(page.locator(".paybar .btn-pri"));
    await press(dialog(page).locator(".quick-amts button").first());
    await press(foot(page).locator(".btn-pri"));
    const receipt = page.locator(".receipt");
    await receipt.waitFor();
    const sale = /#(\d{5,})/.exec(await receipt.innerText())![1];
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });

    // Returns: Cancel on the list, Cancel on the lines, then Refund.
    await press(page.locator(".pos-returns"));
    await dialog(page).locator("tbody tr").first().waitFor();
    await press(foot(page).locator(".btn-out"));
    await dialog(page).waitFor({ state: "detached" });
    await press(page.locator(".pos-returns"));
    await dialog(page).locator('input[type="search"]').fill(sale);
    await expect.poll(() => dialog(page).locator("tbody tr").count()).toBe(1);
    await press(dialog(page).locator("tbody tr .btn"));
    await press(dialog(page).getByRole("button", { name: "+" }));
    await dialog(page).locator(".returns-give").waitFor();
    await shot(page, `${shots}-returns-${lang}-${width}`);
    await press(foot(page).locator(".btn-out"));
    await press(dialog(page).locator("tbody tr .btn"));
    await press(dialog(page).getByRole("button", { name: "+" }));
    await dialog(page).locator(".returns-give").waitFor();
    await press(foot(page).locator(".btn-danger"));
    await dialog(page).waitFor({ state: "detached" });

    // Closing the drawer: Cancel, and its button with nothing counted, which only asks for the count.
    await press(drawerButton(page));
    await usd(page).waitFor();
    await shot(page, `${shots}-drawer-${lang}-${width}`);
    await press(foot(page).locator(".btn-pri"));
    await expect.poll(() => toasts(page)).toContain(translate(lang, "count_both"));
    await press(foot(page).locator(".btn-out"));
    await dialog(page).waitFor({ state: "detached" });

    // A new float behind the owner's PIN: the approval's Cancel, then Approve.
    await view(page, "cash", lang);
    await press(page.locator(".cash-float .rowbtn"));
    await page.locator(".cash-float input").nth(0).fill(String(60 + width / 10));
    await press(page.locator(".cash-float .rowbtn").first());
    await page.getByLabel(translate(lang, "pin_label")).waitFor();
    await shot(page, `${shots}-approval-${lang}-${width}`);
    await press(foot(page).locator(".btn-out"));
    await dialog(page).waitFor({ state: "detached" });
    await press(page.locator(".cash-float .rowbtn").first());
    await page.getByLabel(translate(lang, "pin_label")).pressSequentially(DEMO_PEOPLE.owner[1], { delay: 60 });
    await press(foot(page).locator(".btn-pri"));
    await dialog(page).waitFor({ state: "detached" });
    await expect.poll(() => page.locator(".cash-float input").count()).toBe(0);
  }

  /** Opens the panel of the first product sold in packs, presses each choice it offers, then its close button. */
  async function packChoices(page: Page, shotName: string): Promise<void> {
    // A cart sheet left open lies over the catalogue.
    if ((await page.locator(".cart.open").count()) > 0) await press(page.locator(".cart .cart-head h2"));
    await page.locator(".ptile .pchips").first().waitFor();
    await press(page.locator(".ptile", { has: page.locator(".pchips") }).first());
    const panel = page.locator(".sel-panel");
    await panel.waitFor();
    await expect.poll(() => placement(panel)).toBe("free");
    await shot(page, shotName);
    for (const choice of await panel.locator(".u-radio:enabled").all()) await press(choice);
    await press(panel.locator(".xbtn"));
    await panel.waitFor({ state: "detached" });
  }

  it("leave every button of the payment, drawer, returns and approval dialogs free at 1280 and 700 px", { timeout: 480_000 }, async () => {
    const page = await openAs(app, "owner", { width: 1280, height: 800 });
    // Two closes and a recount in the cash view: three seals nobody closes.
    await view(page, "cash", "en");
    let seal = await closeInView(page, null);
    await openInView(page);
    seal = await closeInView(page, seal);
    // The recount, behind the owner's PIN.
    await page.locator(".cash-count input").nth(0).fill("1");
    await press(page.locator(".cash-count .btn-pri"));
    await page.getByLabel("PIN").pressSequentially(DEMO_PEOPLE.owner[1], { delay: 60 });
    await press(foot(page).locator(".btn-pri"));
    seal = await nextSeal(page, seal);
    await openInView(page);

    for (const { lang, width } of [
      { lang: "en", width: 1280 },
      { lang: "en", width: 700 },
      { lang: "km", width: 700 },
      { lang: "km", width: 1280 },
    ] as const) {
      await page.setViewportSize({ width, height: 800 });
      await press(page.locator(".side-foot .lang-sw button", { hasText: lang === "en" ? "EN" : "ខ្មែរ" }));
      await everyFooterButton(page, lang, width);
    }

    // A short window: the strip's height comes off the room a dialog may take,
    // so the payment's footer stays clear of it there too.
    await page.setViewportSize({ width: 1280, height: 560 });
    await view(page, "pos", "km");
    await scanOnce(page, IBUPROFEN);
    await press(page.locator(".paybar .btn-pri"));
    await dialog(page).locator(".quick-amts button").first().waitFor();
    await shot(page, "stays-payment-km-1280-short");
    await press(foot(page).locator(".btn-out"));
    await dialog(page).waitFor({ state: "detached" });

    // Every seal is still there, newest first, each closed by its own button.
    const codes: string[] = [];
    while ((await staying(page).count()) > 0) {
      const text = (await staying(page).last().textContent()) ?? "";
      codes.push(CODE.exec(text)![0]);
      await press(staying(page).last().getByRole("button"));
    }
    expect(codes).toHaveLength(3);
    expect(codes[0]).toBe(seal);
    await page.close();
  });

  it("follow a language switch, and keep every button and the pack panel's choices free as a long text wraps and the window narrows", { timeout: 480_000 }, async () => {
    const page = await openAs(app, "owner", { width: 1280, height: 800, query: "toastprobe=1" });
    const text = () => staying(page).locator(".toast-text").textContent();
    const closeName = () => staying(page).getByRole("button").getAttribute("aria-label");
    /** The lines the newest staying text takes. */
    const lines = () =>
      staying(page)
        .locator(".toast-text")
        .evaluate((el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          const tops = [...range.getClientRects()].map((r) => r.top).sort((a, b) => a - b);
          const apart = parseFloat(getComputedStyle(el).fontSize) * 0.8;
          return tops.filter((top, i) => i === 0 || top - tops[i - 1] > apart).length;
        });

    // The seal in English, then the frame's language switch: the strip and its close button read Khmer.
    await view(page, "cash", "en");
    const code = await closeInView(page, null);
    expect(await text()).toBe(translateWith("en", "close_seal_toast", { code }));
    expect(await closeName()).toBe("Close");
    await press(page.locator(".side-foot .lang-sw button", { hasText: "ខ្មែរ" }));
    await expect.poll(text).toBe(translateWith("km", "close_seal_toast", { code }));
    expect(await closeName()).toBe(translate("km", "close"));
    await shot(page, "toast-stays-km-1280");
    await page.setViewportSize({ width: 700, height: 800 });
    await shot(page, "toast-stays-km-700");
    await openInView(page);

    // A long text at 700 px takes several lines: the strip grows, and every button keeps clear of it.
    await page.evaluate(() => window.qnbStayingToast!("update_note"));
    await expect.poll(text).toBe(translate("km", "update_note"));
    const at700 = await lines();
    expect(at700).toBeGreaterThan(2);
    await shot(page, "toast-stays-long-km-700");
    await everyFooterButton(page, "km", 700, "stays-long");
    await view(page, "pos", "km");
    await packChoices(page, "toast-stays-panel-km-700");

    // The window narrowed while it shows, down to the tab bar's layout: more lines again.
    await page.setViewportSize({ width: 420, height: 800 });
    await expect.poll(lines).toBeGreaterThan(at700);
    await packChoices(page, "toast-stays-panel-km-420");
    // And wide, where the panel sits at the foot of the catalogue.
    await page.setViewportSize({ width: 1280, height: 800 });
    await packChoices(page, "toast-stays-panel-km-1280");
    // The cart stands below the view's head until the page is scrolled: with the page at its top,
    // a cart of several lines still shows its Charge clear of the strip, in a tall and a short window.
    const singles = page.locator(".ptile:not(:has(.pchips))");
    for (let i = 0; i < 4; i++) await press(singles.nth(i));
    await expect.poll(() => page.locator(".cart .cline").count()).toBeGreaterThan(4);
    for (const height of [800, 560]) {
      await page.setViewportSize({ width: 1280, height });
      await page.evaluate(() => window.scrollTo(0, 0));
      await expect.poll(() => placement(page.locator(".paybar .btn-pri"))).toBe("free");
      await shot(page, `toast-stays-cart-km-1280x${height}`);
    }
    await page.setViewportSize({ width: 1280, height: 800 });

    // Through the sale the seal kept its Khmer: it shows again once the long text is closed.
    await press(staying(page).getByRole("button"));
    await expect.poll(text).toBe(translateWith("km", "close_seal_toast", { code }));
    await press(staying(page).getByRole("button"));
    await expect.poll(() => staying(page).count()).toBe(0);
    await page.close();
  });
});
