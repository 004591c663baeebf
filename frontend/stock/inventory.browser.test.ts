// The inventory screen in chromium over the demo data: write-off, block and
// unblock, a stock count with a batch that moves, and screenshots.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { translate } from "../i18n";
import { AFTERNOON, type Screens, sideways, startScreens } from "../test/screens/harness";

let screens: Screens;
beforeAll(async () => {
  screens = await startScreens();
}, 180_000);
afterAll(() => screens?.close());

const lastToast = (page: Page) => page.locator(".toast").last();
const productRow = (page: Page, name: string) => page.locator(".inv-row", { hasText: name });
const batchRow = (page: Page, batchNo: string) => page.locator("tr.batch-rows", { hasText: batchNo });
/** Lets a dialog's opening animation finish before a screenshot. */
const settled = (page: Page) => page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished)).then(() => undefined));
const sql = (page: Page, text: string) => page.evaluate((q) => window.__screensDb!.all(q), text);

async function unfold(page: Page, name: string, batchNo: string) {
  await productRow(page, name).click();
  await batchRow(page, batchNo).waitFor();
}

describe("inventory", () => {
  it("writes off an expired batch and lists it first among the stock movements", async () => {
    const page = await screens.open("inventory", { time: AFTERNOON });
    await unfold(page, "Chlorpheniramine 4 mg", "CHL2600");
    const row = batchRow(page, "CHL2600");
    expect(await row.textContent()).toContain("Expired");
    await screens.shot(page, "inventory-en-1280");
    await row.getByText("Write off").click();
    const dialog = page.locator(".modal");
    expect(await dialog.locator("p").first().textContent()).toBe(
      "Write off remaining 30 units of batch CHL2600? Chlorpheniramine 4 mg",
    );
    expect(await dialog.getByLabel("Reason").inputValue()).toBe("r_expired");
    await settled(page);
    await screens.shot(page, "writeoff-en-1280");
    await dialog.locator(".btn-danger").click();
    await expect.poll(() => lastToast(page).textContent()).toBe("Stock written off");
    await expect.poll(() => batchRow(page, "CHL2600").count()).toBe(0);

    await page.getByText("Stock movements").click();
    const first = page.locator(".mov-tbl tbody tr").first();
    await expect.poll(() => first.textContent()).toContain("CHL2600");
    expect(await first.locator(".bdg").textContent()).toBe("Write-off");
    expect(await first.locator(".n2").textContent()).toBe("Expired");
    await screens.shot(page, "movements-en-1280");
    await page.close();
  });

  it("blocks Ibuprofen with a reason and puts it back on sale", async () => {
    const page = await screens.open("inventory", { time: AFTERNOON });
    const product = productRow(page, "Ibuprofen 400 mg");
    await product.waitFor();
    const batches = await sql(page, "SELECT b.batch_no FROM product_batches b JOIN products p ON p.id = b.product_id WHERE p.name = 'Ibuprofen 400 mg' AND b.qty_remaining > 0");
    await product.click();
    for (const { batch_no } of batches as { batch_no: string }[]) {
      const row = batchRow(page, batch_no);
      await row.getByText("Block", { exact: true }).click();
      await page.locator(".modal input").fill("recall");
      await page.locator(".modal").getByText("Save").click();
      await expect.poll(() => lastToast(page).textContent()).toBe("Batch taken off sale");
      await expect.poll(() => row.textContent()).toContain("Off sale · recall");
    }
    await expect.poll(() => product.locator(".bdg").first().textContent()).toBe("Out of stock");

    const first = batchRow(page, (batches as { batch_no: string }[])[0].batch_no);
    await first.getByText("Unblock").click();
    await expect.poll(() => lastToast(page).textContent()).toBe("Batch back on sale");
    await expect.poll(() => first.textContent()).not.toContain("Off sale");
    await page.close();
  });

  it("counts Multivitamin adult: a batch that moves must be counted again, then the count closes", async () => {
    const page = await screens.open("inventory", { time: AFTERNOON });
    const product = productRow(page, "Multivitamin adult");
    await product.getByText("Count stock").click();
    // Its one batch, counted as every count is.
    await expect.poll(() => page.locator(".count-product .n2").textContent()).toMatch(/^1 batch · /);
    await screens.shot(page, "count-head-en-1280");
    const field = page.getByLabel("Counted MUL2690");
    await field.fill("10");
    await field.press("Enter");
    await expect.poll(() => page.locator(".count-tbl tr", { hasText: "MUL2690" }).textContent()).not.toContain("not counted");

    // A sale of one from that batch while counting.
    await page.evaluate(async () => {
      const db = window.__screensDb!;
      const b = (await db.get<{ id: number; product_id: number }>("SELECT id, product_id FROM product_batches WHERE batch_no = 'MUL2690'"))!;
      await db.run("UPDATE product_batches SET qty_remaining = qty_remaining - 1 WHERE id = ?", [b.id]);
      await db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty) VALUES(?,?,?,?,?)", [new Date().toISOString(), "ADJUST", b.product_id, b.id, -1]);
    });
    await page.getByText("Close count and adjust").click();
    await page.getByText("Stock moved after these batches were counted: MUL2690. Count them again before closing.").waitFor();
    expect(await page.locator(".count-tbl tr.stale").textContent()).toContain("Moved, count again");
    await screens.shot(page, "count-en-1280");

    await field.focus();
    await field.press("Enter");
    await expect.poll(() => page.locator(".count-tbl tr.stale").count()).toBe(0);
    await page.getByText("Close count and adjust").click();
    await expect.poll(() => lastToast(page).textContent()).toBe("Count closed, stock adjusted");
    await expect.poll(() => product.textContent()).toContain("Counted today");
    expect(await product.locator(".bdg").first().textContent()).toBe("10");
    expect(await sql(page, "SELECT qty_remaining FROM product_batches WHERE batch_no = 'MUL2690'")).toEqual([{ qty_remaining: 10 }]);
    await page.close();
  });

  it.each([
    ["en", 1280],
    ["km", 1280],
    ["km", 700],
  ] as const)("asks before cancelling a count with stored lines in its own dialog, in %s at %d px", async (lang, width) => {
    const word = (key: string) => translate(lang, key);
    const page = await screens.open("inventory", { time: AFTERNOON, lang, width });
    await productRow(page, "Multivitamin adult").getByText(word("count_stock")).click();
    const field = page.getByLabel(`${word("counted_qty")} MUL2690`);
    await field.fill("12");
    await field.press("Enter");
    await expect.poll(() => page.locator(".count-tbl tr", { hasText: "MUL2690" }).textContent()).not.toContain(word("not_counted"));
    const cancel = page.locator(".count-btns").getByRole("button", { name: word("cancel_count") });
    await cancel.click();
    const question = page.getByRole("dialog");
    await expect.poll(() => question.locator(".modal-body").textContent()).toBe(word("cancel_count_q"));
    expect(await question.locator(".modal-foot button").allTextContents()).toEqual([word("back"), word("cancel_count")]);
    await settled(page);
    expect(await sideways(question)).toBe(0);
    await screens.shot(page, `count-cancel-question-${lang}-${width}`);
    await question.getByRole("button", { name: word("back") }).click();
    await question.waitFor({ state: "detached" });
    expect(await field.inputValue()).toBe("12");
    expect(await sql(page, "SELECT status FROM stock_counts")).toEqual([{ status: "open" }]);

    await cancel.click();
    await question.getByRole("button", { name: word("cancel_count") }).click();
    await productRow(page, "Multivitamin adult").waitFor();
    expect(await sql(page, "SELECT status FROM stock_counts")).toEqual([{ status: "cancelled" }]);
    await page.close();
  });

  it.each([
    ["km", 1280],
    ["en", 820],
    ["km", 700],
    ["km", 600],
  ] as const)("looks right in %s at %d px", async (lang, width) => {
    const page = await screens.open("inventory", { time: AFTERNOON, lang, width });
    await unfold(page, "Chlorpheniramine 4 mg", "CHL2600");
    await screens.shot(page, `inventory-${lang}-${width}`);
    // Every column in view, an unfolded batch's buttons too, with no sideways scroll bar.
    expect(await sideways(page.locator(".inv-view"))).toBe(0);

    await batchRow(page, "CHL2600").locator(".rowbtn.danger").click();
    await settled(page);
    await screens.shot(page, `writeoff-${lang}-${width}`);
    await page.keyboard.press("Escape");

    await page.locator(".seg button").nth(1).click();
    await page.locator(".mov-tbl tbody tr").first().waitFor();
    await screens.shot(page, `movements-${lang}-${width}`);
    await page.locator(".seg button").nth(0).click();

    await productRow(page, "Multivitamin adult").locator(".btn-out").click();
    await page.locator(".count-tbl").waitFor();
    // The list was scrolled to reach the product: the count's head is pictured in view.
    await page.locator(".count-head").scrollIntoViewIfNeeded();
    await screens.shot(page, `count-head-${lang}-${width}`);
    const field = page.locator(".count-in").first();
    await field.fill("10");
    await field.press("Enter");
    await page.locator(".count-sum .chips").waitFor();
    await screens.shot(page, `count-${lang}-${width}`);
    await page.close();
  });
});
