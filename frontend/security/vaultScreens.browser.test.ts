// The vault screens in chromium over a stand-in desktop bridge, with their
// screenshots in English and Khmer, and the recovery sheet printed to PDF.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { translate } from "../i18n";
import { catchPrints } from "../test/printCapture";
import { SHEET_WORDS, SUPPORT_WORDS } from "../test/installWords";
import { SCREENSHOTS, sideways, startScreens, type Screens } from "../test/screens/harness";
import { groupsOf4 } from "./recoveryKey";
import { SAMPLE_KEY } from "../test/screens/entries/vaultBridge";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 120_000);
afterAll(() => screens?.close());

const SIZES = [
  ["en", 1280, 860],
  ["km", 1280, 860],
  ["en", 600, 900],
  ["km", 800, 900],
] as const;
const dialog = (page: Page) => page.locator(".modal").last();
const calls = (page: Page) => page.evaluate(() => (window as unknown as { __vaultCalls: [string, unknown][] }).__vaultCalls.map((c) => c[0]));
async function settle(page: Page, name: string) {
  await page.waitForTimeout(450);
  await screens.shot(page, name);
}

/** The caught sheet as a PDF (and its page as PNG) rendered at the page's origin; answers pdffonts' list. */
async function sheetPdf(page: Page, name: string): Promise<{ fonts: string; title: string }> {
  await expect.poll(() => page.evaluate(() => (window as unknown as { __printed: unknown[] }).__printed.length)).toBeGreaterThan(0);
  const printed = await page.evaluate(() => (window as unknown as { __printed: { title: string; html: string }[] }).__printed[0]!);
  const sheet = await page.context().browser()!.newPage();
  const at = new URL(page.url()).origin + "/print-recovery-sheet.html";
  await sheet.route(at, (r) => r.fulfill({ body: printed.html, contentType: "text/html; charset=utf-8" }));
  await sheet.goto(at);
  await sheet.evaluate(() => document.fonts.ready.then(() => undefined));
  const dir = path.join(SCREENSHOTS, "..", "print");
  mkdirSync(dir, { recursive: true });
  const pdf = path.join(dir, `${name}.pdf`);
  writeFileSync(pdf, await sheet.pdf({ format: "A4", preferCSSPageSize: true }));
  await sheet.close();
  execFileSync("pdftoppm", ["-png", "-r", "80", "-singlefile", pdf, path.join(SCREENSHOTS, name)]);
  return { fonts: execFileSync("pdffonts", [pdf]).toString(), title: printed.title };
}

describe("vault screens", () => {
  it.each(SIZES)("recovery sheet: gate, key, print and check (%s, %i)", async (lang, width, height) => {
    const t = (k: string) => translate(lang, k);
    const page = await screens.open("vault-sheet", { lang, width, height });
    await catchPrints(page);
    await page.locator("#open-gate").click();
    await dialog(page).getByText(t("recovery_gate_risk")).waitFor();
    await settle(page, `recovery-gate-${lang}-${width}`);
    await page.keyboard.press("Escape");
    await dialog(page).getByRole("button", { name: t("recovery_show") }).click();
    await dialog(page).getByText(groupsOf4(SAMPLE_KEY)[13]!).waitFor();
    await settle(page, `recovery-sheet-${lang}-${width}`);

    await dialog(page).getByRole("button", { name: t("recovery_print") }).click();
    const { fonts, title } = await sheetPdf(page, `recovery-sheet-paper-${lang}`);
    expect(title).toBe(t("recovery_sheet_title"));
    if (lang === "km") expect(fonts).toMatch(/NotoSansKhmer/);

    await dialog(page).getByRole("button", { name: t("recovery_next_check") }).click();
    const fields = dialog(page).locator("input.recovery-group-in");
    await expect.poll(() => fields.count()).toBe(3);
    await fields.first().fill("zzzz");
    await fields.nth(1).fill("zzzz");
    await fields.nth(2).fill("zzzz");
    await dialog(page).getByRole("button", { name: t("recovery_done") }).click();
    await dialog(page).getByRole("alert").waitFor();
    await settle(page, `recovery-check-${lang}-${width}`);
    expect(await calls(page)).toEqual(["db_recovery_key"]);
    const shown = await page.evaluate(() => window.__screensDb!.all("SELECT action FROM audit_log WHERE action LIKE 'RECOVERY_KEY_%'"));
    expect(shown).toEqual([{ action: "RECOVERY_KEY_SHOWN" }]);
    await page.close();
  }, 60_000);

  it.each(SIZES)("restore wizard with a checked plain backup (%s, %i)", async (lang, width, height) => {
    const t = (k: string) => translate(lang, k);
    const page = await screens.open("vault-restore", { lang, width, height });
    await page.locator("input[type=file]").setInputFiles({ name: "quenby-backup-2026-03-01-0905.db", mimeType: "application/octet-stream", buffer: Buffer.from("SQLite format 3\0") });
    await dialog(page).getByText(t("restore_plain_note")).waitFor();
    await settle(page, `restore-wizard-${lang}-${width}`);
    await dialog(page).getByRole("button", { name: t("cancel") }).click();
    await expect.poll(() => calls(page)).toEqual(["restore_stage", "restore_cancel"]);
    await page.close();
  }, 60_000);

  it.each([
    ["en", 1280, 860],
    ["km", 1280, 860],
    ["km", 600, 900],
  ] as const)("demo restore: a file that is not a database is refused in the screen's language (%s, %i)", async (lang, width, height) => {
    const page = await screens.open("vault-restore-demo", { lang, width, height });
    await page.locator("input[type=file]").setInputFiles({ name: "notes.db", mimeType: "application/octet-stream", buffer: Buffer.from("these are my notes, not a database\n".repeat(40)) });
    await dialog(page).getByText(translate(lang, "restore_invalid")).waitFor();
    expect(await dialog(page).locator(".small-reason").innerText()).toBe(translate(lang, "restore_not_db"));
    await settle(page, `restore-wizard-demo-${lang}-${width}`);
    await page.close();
  }, 60_000);

  it.each(SIZES)("encryption card (%s, %i)", async (lang, width, height) => {
    const t = (k: string) => translate(lang, k);
    const page = await screens.open("vault-encryption", { lang, width, height });
    await page.getByText(t("recovery_saved_no")).waitFor();
    await page.locator(".enc-plain summary").click();
    await settle(page, `encryption-card-${lang}-${width}`);
    await page.close();
  }, 60_000);

  it.each(SIZES)("recovery screen with a slip and the backend's refusal (%s, %i)", async (lang, width, height) => {
    const t = (k: string) => translate(lang, k);
    const page = await screens.open("vault-recovery", { lang, width, height });
    await page.getByText("7QX4-M2KD", { exact: false }).waitFor();
    await page.locator(".recovery-title").scrollIntoViewIfNeeded();
    await settle(page, `recovery-screen-top-${lang}-${width}`);
    const slip = SAMPLE_KEY.slice(0, 9) + (SAMPLE_KEY[9] === "7" ? "8" : "7") + SAMPLE_KEY.slice(10);
    await page.getByLabel(t("recovery_key")).fill(groupsOf4(slip).join(" "));
    await page.getByRole("button", { name: t("recovery_fix_use") }).waitFor();
    await settle(page, `recovery-screen-${lang}-${width}`);
    await page.getByRole("button", { name: t("recovery_fix_use") }).click();
    await page.getByRole("button", { name: t("recovery_unlock") }).click();
    // The backend's refusal reads in the screen's language.
    await page.getByText(t("err_key_other_db")).waitFor();
    await settle(page, `recovery-screen-refused-${lang}-${width}`);
    expect(await calls(page)).toEqual(["db_recovery_requests", "db_recovery_support", "db_unlock"]);
    await page.close();
  }, 60_000);

  // What the unlock screen and the encryption card say follows the installation: with the support
  // desk's keys, its help; without them, the printed sheet alone and no word of support.
  const INSTALL_LOOKS = [
    ["en", 1280],
    ["km", 1280],
    ["en", 900],
    ["km", 900],
  ] as const;
  // The unlock screen and the restore of another computer's backup ask for a key: both name the sheet.
  const INSTALLS = [
    ["unlock", "sheet", "vault-recovery-sheet", "recovery_sheet_only", ".recovery-col"],
    ["unlock", "support", "vault-recovery", "recovery_call_support", ".recovery-col"],
    ["encryption", "sheet", "vault-encryption", "enc_on_sheet", ".encryption-card"],
    ["encryption", "support", "vault-encryption-support", "enc_on", ".encryption-card"],
    ["restore-other", "sheet", "vault-restore-other-sheet", "restore_needs_key_sheet", ".modal"],
    ["restore-other", "support", "vault-restore-other-support", "restore_needs_key", ".modal"],
  ] as const;
  it.each(INSTALLS.flatMap(([screen, install, ...rest]) => INSTALL_LOOKS.map(([lang, width]) => [screen, install, lang, width, ...rest] as const)))(
    "%s screen, %s installation (%s, %i)",
    async (screen, install, lang, width, entry, said, part) => {
      const page = await screens.open(entry, { lang, width, height: 900 });
      if (screen === "restore-other")
        await page.locator("input[type=file]").setInputFiles({ name: "quenby-backup-2026-03-01-0905.db", mimeType: "application/octet-stream", buffer: Buffer.from("not read by the stand-in") });
      await page.getByText(translate(lang, said)).waitFor();
      const text = await page.locator(part).innerText();
      expect(SUPPORT_WORDS[lang].test(text)).toBe(install === "support");
      if (screen !== "encryption") expect(text).toMatch(SHEET_WORDS[lang]);
      // The state folder's path and the Khmer sentences stay inside the window.
      expect(await sideways(page.locator(part))).toBe(0);
      // The field's focus scrolls the unlock screen down: the picture starts at its title.
      await page.locator(part).evaluate((el) => el.scrollIntoView({ block: "start" }));
      await settle(page, `${screen}-${install}-${lang}-${width}`);
      await page.close();
    },
    60_000,
  );

  // The terms promise a sealed copy and a daily update look only where the installation makes them.
  it.each((["sheet", "support"] as const).flatMap((install) => INSTALL_LOOKS.map(([lang, width]) => [install, lang, width] as const)))(
    "terms, %s installation (%s, %i)",
    async (install, lang, width) => {
      const page = await screens.open(`terms-${install}`, { lang, width, height: 900 });
      const terms = page.locator(".terms-screen");
      await page.getByText(translate(lang, "terms_agree_label")).waitFor();
      const text = await terms.innerText();
      const promises = lang === "en" ? [/sealed recovery copy/, /Once a day/] : [/បិទត្រា/, /ម្តងក្នុងមួយថ្ងៃ/];
      for (const promise of promises) expect(promise.test(text)).toBe(install === "support");
      expect(await sideways(terms)).toBe(0);
      // The pictures show the two paragraphs: section 3 at the top of the scroll, then section 7.
      await settle(page, `terms-${install}-${lang}-${width}`);
      await page.locator(".terms-scroll h3").nth(4).evaluate((el) => el.scrollIntoView({ block: "start" }));
      await settle(page, `terms-${install}-updates-${lang}-${width}`);
      await page.close();
    },
    60_000,
  );

  it.each(SIZES)("forgotten owner PIN from the sign-in pad (%s, %i)", async (lang, width, height) => {
    const t = (k: string) => translate(lang, k);
    const page = await screens.open("vault-forgot", { lang, width, height });
    await page.locator(".user-tile", { hasText: "Sophea" }).click();
    await page.getByRole("button", { name: t("forgot_pin") }).click();
    await page.getByText("QNBP 4D7K", { exact: false }).waitFor();
    await page.getByLabel(t("reset_step_code"), { exact: false }).fill("QNBC " + "ABCD ".repeat(27));
    await page.getByLabel(t("new_pin_owner")).fill("582914");
    await page.getByLabel(t("confirm_pin")).fill("582914");
    await page.getByRole("button", { name: t("reset_set_pin") }).click();
    await page.getByText(t("reset_wrong")).waitFor();
    await settle(page, `forgot-pin-${lang}-${width}`);
    expect(await calls(page)).toEqual(["owner_reset_available", "owner_reset_request", "owner_reset_apply", "owner_reset_request"]);
    await page.close();
  }, 60_000);
});
