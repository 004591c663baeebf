// The approval dialog and the reset notices on the screens test page, over the
// demo data: Sophea (owner, #1, PIN 1234) and Dara (cashier, #2, PIN 5678).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startScreens, type Screens } from "../test/screens/harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 120_000);
afterAll(() => screens?.close());

// Today's local noon: the demo image was seeded today.
const noon = () => {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  return d;
};

/** A screenshot once the view's and the dialog's opening animations have ended. */
async function shot(page: Page, name: string): Promise<void> {
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
  await screens.shot(page, name);
}

async function ask(page: Page, request: object): Promise<void> {
  await page.fill("#approval-request", JSON.stringify(request));
  await page.click("#approval-ask");
  await page.waitForSelector(".modal select, .modal [role=alert]");
}
const answer = (page: Page) => page.locator("#approval-answer").textContent();
const DISCOUNT = { minRole: "pharmacist", reasons: ["discount_over_cap"], title: "Discount", detail: "$4.00 (20%) of $20.00" };

describe("approval dialog", () => {
  it("lets Sophea approve Dara's discount after a wrong PIN", async () => {
    const page = await screens.open("approval", { role: "cashier", fixedTime: noon() });
    expect(await page.locator("#approval-user").textContent()).toBe("Dara");
    await ask(page, DISCOUNT);
    const modal = page.locator(".modal");
    await expect.poll(() => modal.textContent()).toContain(
      "This needs a pharmacist or the owner. They choose their name and type their own PIN.",
    );
    expect(await modal.textContent()).toContain("The discount is more than this account may give alone");
    expect(await page.locator(".modal option").allTextContents()).toEqual(["Sophea · Owner"]);
    const pin = page.getByLabel("PIN");
    const approve = page.getByRole("button", { name: "Approve" });
    await pin.pressSequentially("123");
    expect(await approve.isDisabled()).toBe(true);
    await shot(page, "approval-en-1280");

    await pin.fill("999999");
    await approve.click();
    await page.getByText("Wrong PIN, try again").waitFor();
    expect(await pin.inputValue()).toBe("");
    const failed = await page.evaluate(() =>
      window.__screensDb!.all("SELECT user_id, entity_id, detail FROM audit_log WHERE action = 'APPROVAL_FAILED'"),
    );
    expect(failed).toEqual([
      {
        user_id: 2,
        entity_id: 1,
        detail: "wrong PIN for Sophea (#1), asked by Dara (#2) #1; 1 wrong in a row for this approver",
      },
    ]);

    await pin.fill("1234");
    await pin.press("Enter");
    await expect.poll(() => answer(page)).toBe(JSON.stringify({ userId: 1, pin: "1234" }));
    expect(await page.locator(".modal").count()).toBe(0);
    await page.close();
  });

  it("tells nobody can approve for a cashier, and Cancel answers null", async () => {
    const page = await screens.open("approval", { role: "cashier", fixedTime: noon() });
    await ask(page, { ...DISCOUNT, onlyUserId: 2 });
    expect(await page.locator(".modal [role=alert]").textContent()).toBe(
      "No active account can approve this. Add a pharmacist or owner in Settings.",
    );
    expect(await page.getByRole("button", { name: "Approve" }).isDisabled()).toBe(true);
    await page.locator(".modal-foot").getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => answer(page)).toBe("null");
    await page.close();
  });

  it.each([
    ["km", 800],
    ["en", 600],
  ] as const)("fits the owner's confirmation in %s at %i pixels", async (lang, width) => {
    const page = await screens.open("approval", { role: "owner", lang, width, fixedTime: noon() });
    await ask(page, { minRole: "owner", reasons: ["recount"], title: lang === "km" ? "បញ្ជាក់ថាជាអ្នក" : "Confirm it is you", onlyUserId: 1, detail: "$120.00" });
    await page.locator(".modal input").pressSequentially("12");
    await shot(page, `approval-${lang}-${width}`);
    // The dialog stays inside the window and its buttons are not cut off.
    const box = (await page.locator(".modal").boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(width);
    await page.close();
  });
});

describe("reset notices", () => {
  it.each([
    ["en", 1280],
    ["km", 1280],
    ["km", 600],
  ] as const)("holds the notice until it is read, in %s at %i pixels", async (lang, width) => {
    const page = await screens.open("resetnotices", { lang, width, fixedTime: noon() });
    const ok = page.locator(".modal-foot button");
    await ok.waitFor();
    expect(await ok.evaluate((b) => b === document.activeElement)).toBe(true);
    await shot(page, `resetnotice-${lang}-${width}`);
    await page.keyboard.press("Escape");
    await page.mouse.click(3, 3);
    expect(await page.locator(".modal").count()).toBe(1);
    await ok.click();
    expect(await page.locator(".modal").count()).toBe(0);
    expect(await page.locator("#reset-reads").textContent()).toBe("1");
    await shot(page, `resetbanner-${lang}-${width}`);
    await page.close();
  });

  it("counts resets in the banner only when there are two or more", async () => {
    const page = await screens.open("resetnotices", { fixedTime: noon() });
    await page.locator(".modal-foot button").click();
    const banner = page.locator(".reset-banner");
    expect(await banner.textContent()).toMatch(/^Owner PIN resets in the last 30 days: 2\. The owner PIN for #3 was reset/);
    await page.click("#reset-one");
    expect(await banner.textContent()).toBe(
      "The owner PIN for Sophea was reset with a code from support on 2 Mar 2026, 09:05. Details are in the audit log.",
    );
    await page.close();
  });
});
