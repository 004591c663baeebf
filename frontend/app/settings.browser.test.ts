// The settings page in the real application over the demo, signed in as Sophea.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import path from "node:path";
import { SCREENSHOTS } from "../test/screens/harness";
import { appPerFile, signIn } from "../test/appBrowser";
import { translate } from "../i18n";

const app = appPerFile();

// Clear of the demo's own sales, time running so later writes get later stamps.
const AFTERNOON = () => {
  const d = new Date();
  d.setHours(15, 0, 0, 0);
  return d;
};

const sql = <T>(page: Page, q: string) =>
  page.evaluate((s) => (window as unknown as { __appDb: { all(s: string): Promise<unknown[]> } }).__appDb.all(s), q) as Promise<T[]>;
const toasts = (page: Page) => page.locator(".toast").allTextContents();
const card = (page: Page, title: string) => page.locator("section.card", { has: page.locator(`h3:text-is("${title}")`) });

async function openSettings(opts: { lang?: "en" | "km"; width?: number } = {}): Promise<Page> {
  const page = await app.open({ time: AFTERNOON(), ...opts });
  await signIn(page, "Sophea", "1234");
  await page.locator("nav.nav button", { hasText: translate(opts.lang ?? "en", "settings") }).first().click();
  await page.waitForSelector(".settings");
  return page;
}

/** Answers the owner's re-confirmation with the demo PIN. */
async function confirmPin(page: Page) {
  const dialog = page.locator(".modal", { hasText: "Confirm it is you" });
  await dialog.getByLabel("PIN", { exact: true }).fill("1234");
  await dialog.getByRole("button", { name: "Approve" }).click();
  await dialog.waitFor({ state: "detached" });
}

describe("general cards", () => {
  it("the rate table; three flags for two empty names and a bad rate; the sidebar follows a save", async () => {
    const page = await openSettings();
    const pharmacy = card(page, "Pharmacy");
    const rate = pharmacy.getByLabel("Exchange rate (KHR per USD)");
    const save = pharmacy.getByRole("button", { name: "Save" });
    for (const bad of ["2,999", "6,001", "4100.5", "abc"]) {
      await rate.fill(bad);
      await save.click();
      await pharmacy.locator(".field-line.bad").waitFor();
    }
    await pharmacy.getByLabel("Pharmacy name").fill("");
    await pharmacy.getByLabel("Khmer name (receipt)").fill(" ");
    await save.click();
    expect(await pharmacy.locator(".field.bad").count()).toBe(3);
    expect((await toasts(page)).at(-1)).toBe(translate("en", "rate_bad"));
    await pharmacy.getByLabel("Pharmacy name").fill("Corner Pharmacy");
    await pharmacy.getByLabel("Khmer name (receipt)").fill("ឱសថស្ថាន");
    for (const [typed, stored] of [
      ["3000", "3000"],
      ["6,000", "6000"],
      [" 4 100 ", "4100"],
      ["4,250", "4250"],
    ]) {
      await rate.fill(typed);
      await save.click();
      await expect.poll(async () => (await sql<{ value: string }>(page, "SELECT value FROM settings WHERE key = 'khr_rate'"))[0]?.value).toBe(stored);
    }
    expect(await rate.inputValue()).toBe("4,250");
    expect(await page.locator(".sidebar .rate-note").textContent()).toBe("$1 = 4,250៛");
    const audit = await sql<{ detail: string }>(page, "SELECT detail FROM audit_log WHERE action = 'EDIT_SETTINGS' ORDER BY id");
    expect(audit.map((r) => r.detail)).toEqual(["rate 3000", "rate 6000", "rate 4100", "rate 4250"]);
    await page.close();
  });

  it("Help moved up ten times leads the menu after Save; Reset and Save bring Dashboard back", async () => {
    const page = await openSettings();
    const order = card(page, "Menu order");
    const help = order.locator(".nav-sort-row", { hasText: "Help" });
    for (let i = 0; i < 10; i += 1) await help.getByRole("button", { name: "up" }).click();
    expect(await help.getByRole("button", { name: "up" }).isDisabled()).toBe(true);
    await order.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => page.locator("nav.nav button").first().textContent()).toContain("Help");
    await order.getByRole("button", { name: "Reset to default" }).click();
    await order.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => page.locator("nav.nav button").first().textContent()).toContain("Dashboard");
    await page.close();
  });

  it("the demo's backup downloads under the regular name, then says so, with no latest line", async () => {
    const page = await openSettings();
    const backups = card(page, "Backups");
    const [download] = await Promise.all([page.waitForEvent("download"), backups.getByRole("button", { name: "Download backup file" }).click()]);
    expect(download.suggestedFilename()).toMatch(/^quenby-backup-\d{4}-\d{2}-\d{2}-\d{4}\.db$/);
    await expect.poll(() => toasts(page)).toContain("Backup created");
    expect(await backups.getByText("Latest backup").count()).toBe(0);
    const about = card(page, "About");
    expect(await about.locator(".about-version").textContent()).toBe("demo");
    await about.getByRole("button", { name: "Check for updates" }).click();
    await about.getByText("You have the latest version.").waitFor();
    expect(await about.getByText("Get test builds on this computer").count()).toBe(0);
    await page.close();
  });
});

describe("audit log and users", () => {
  it("the verdict, a note, and a search for dara", async () => {
    const page = await openSettings();
    const audit = card(page, "Audit log");
    const verdict = await audit.locator(".audit-verdict").textContent();
    expect(verdict).toMatch(
      /^ ?Audit log checked: [\d,]+ sealed entries in an unbroken chain, and the closing seals of \d+ day\(s\) still match\. Latest seal (\S+|—)\.$/,
    );
    await audit.locator(".audit-row").first().click();
    const note = audit.getByPlaceholder("Write a note…");
    await note.fill("checked");
    await note.press("Enter");
    await audit.getByText("✎ checked").waitFor();
    // One row that holds the name only in its note.
    await audit.locator(".audit-row").nth(3).click();
    await note.fill("ask Dara");
    await note.press("Enter");
    await audit.getByText("✎ ask Dara").waitFor();
    await audit.getByPlaceholder("Action…").fill("dara");
    const rows = await audit.locator(".audit-row").evaluateAll((trs) => trs.map((tr) => tr.textContent ?? ""));
    expect(rows.length).toBeGreaterThan(0);
    const all = await sql<{ action: string; detail: string | null; note: string | null; user_name: string | null }>(
      page,
      "SELECT a.action, a.detail, a.note, u.name AS user_name FROM audit_log a LEFT JOIN users u ON u.id = a.user_id ORDER BY a.id DESC LIMIT 200",
    );
    const holds = all.filter((r) => [r.action, r.detail ?? "", r.note ?? "", r.user_name ?? ""].join(" ").toLowerCase().includes("dara"));
    expect(rows).toHaveLength(holds.length);
    await page.close();
  });

  it("users: a taken name, Sophea's row and role, a wrong current PIN, one confirmation for several actions", async () => {
    const page = await openSettings();
    const users = card(page, "Users");
    const sophea = users.locator("tr", { hasText: "Sophea" });
    expect(await sophea.getByRole("button", { name: "Deactivate" }).count()).toBe(0);

    await users.getByRole("button", { name: "Add user" }).click();
    await confirmPin(page);
    const add = page.locator(".modal", { hasText: "Add user" });
    await add.getByLabel("Name").fill(" sophea ");
    await add.getByLabel("New PIN (4 to 8 digits)").fill("2958");
    await add.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => toasts(page)).toContain(translate("en", "user_name_taken"));
    await add.getByRole("button", { name: "Cancel" }).click();

    // Within the two minutes, no second question.
    await sophea.getByRole("button", { name: "Edit" }).click();
    const edit = page.locator(".modal", { hasText: "Edit user" });
    expect(await edit.getByLabel("Role").isDisabled()).toBe(true);
    await edit.getByText(translate("en", "last_owner_note")).waitFor();
    await edit.getByRole("button", { name: "Cancel" }).click();

    await sophea.getByRole("button", { name: "Set PIN" }).click();
    const pin = page.locator(".modal", { hasText: "Set PIN" });
    await pin.getByLabel("Current PIN").fill("9999");
    await pin.getByLabel("New PIN (6 to 8 digits)").fill("806142");
    await pin.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => toasts(page)).toContain("Wrong PIN, try again");
    expect(await pin.getByLabel("Current PIN").inputValue()).toBe("");
    const failed = await sql(page, "SELECT id FROM audit_log WHERE action = 'PIN_CONFIRM_FAILED'");
    expect(failed.length).toBeGreaterThan(0);
    await page.close();
  });
});

describe("screenshots", () => {
  const CARDS: Record<string, string> = {
    pharmacy: "pharmacy",
    backups: "backups",
    users: "users",
    "menu-order": "menu_order",
    audit: "audit",
    about: "about",
  };
  it.each([
    ["en", 1280],
    ["km", 1280],
    ["en", 760],
    ["km", 760],
  ] as const)("each card in %s at %i", async (lang, width) => {
    const page = await openSettings({ lang, width });
    await card(page, translate(lang, "audit")).locator(".audit-verdict").waitFor();
    await app.shot(page, `settings-${lang}-${width}`);
    for (const [name, key] of Object.entries(CARDS)) {
      const c = card(page, translate(lang, key));
      await c.scrollIntoViewIfNeeded();
      await c.screenshot({ path: path.join(SCREENSHOTS, `settings-${name}-${lang}-${width}.png`) });
    }
    // Nothing runs past the window.
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth)).toBe(true);
    // The add-user dialog behind the owner's PIN.
    await card(page, translate(lang, "users")).getByRole("button", { name: translate(lang, "add_user") }).click();
    const confirm = page.locator(".modal").last();
    await confirm.locator("input[inputmode=numeric]").fill("1234");
    await confirm.locator(".modal-foot .btn-pri").click();
    await page.locator(".modal", { hasText: translate(lang, "new_pin") }).waitFor();
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
    await app.shot(page, `settings-adduser-${lang}-${width}`);
    await page.close();
  });
});
