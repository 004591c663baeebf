// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter, SqlParam } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { onDisplay, type DisplayState } from "../shell/display";
import { landReads, renderWithApp, settleScreen } from "../test/appHarness";
import { clickOn } from "../test/clicks";
import { failingDisk } from "../test/db";
import { engineRefusals, ROLLBACK_AFTER_FULL_DISK } from "../test/engineLog";
import { addBatch, addProduct, addStaff, openDrawerRow, STAFF_PINS } from "../test/ledgerFixtures";
import { translate, translateWith, type Lang } from "../i18n";
import { discountPercent } from "./Checkout";
import { RegisterView } from "./RegisterView";

let db: DbAdapter;
let cashier: UserRow;
let pharmacist: number;
let ibu: number;
let ibuBatch: number;
beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  const staff = await addStaff(db);
  pharmacist = staff.pharmacist;
  cashier = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [staff.cashier]))!;
  ibu = await addProduct(db, { name: "Ibuprofen 400 mg", priceCents: 90 });
  ibuBatch = await addBatch(db, { productId: ibu, qty: 5, batchNo: "IBU77" });
  await openDrawerRow(db);
});
afterEach(async () => {
  await settleScreen();
  cleanup();
  await db.close();
});

const sales = async () => (await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM sales WHERE kind = 'SALE'"))!.n;

/** The register with Ibuprofen in the cart, a discount typed, and the payment dialog open. */
/** A press on a product's tile, and the preview of the batch it takes read. */
async function addToCart(tile: HTMLElement) {
  fireEvent.click(tile);
  await landReads();
}

async function payFor(discountPct = "", lang: Lang = "en", on: DbAdapter = db) {
  renderWithApp(<RegisterView active />, { db: on, user: cashier, rate: 4100, nameEn: "Lotus", nameKm: "ឡូតុស", lang });
  await addToCart(await screen.findByRole("button", { name: /^Ibuprofen 400 mg/ }));
  if (discountPct) fireEvent.change(screen.getByRole("textbox", { name: "Discount" }), { target: { value: discountPct } });
  fireEvent.click(await screen.findByRole("button", { name: new RegExp(`^${translate(lang, "charge").replace(" {v}", "")}`) }));
  return screen.findByRole("dialog");
}
const complete = (dialog: HTMLElement, lang: Lang = "en") => within(dialog).getByRole("button", { name: translate(lang, "complete_sale") });

describe("checkout", () => {
  it("records the sale once, empties the cart, shows the receipt and the thank-you with the change", async () => {
    const seen: DisplayState[] = [];
    const stop = await onDisplay((s) => seen.push(s));
    const dialog = await payFor();
    fireEvent.click(within(dialog).getByRole("button", { name: "$1.00" }));
    await waitFor(() => expect(seen.at(-1)).toMatchObject({ tenderedCents: 100, changeCents: 10 }));
    // Pressed twice before the first recording ends: one sale.
    fireEvent.click(complete(dialog));
    fireEvent.click(complete(dialog));
    const receipt = await screen.findByTestId("receipt");
    expect(await sales()).toBe(1);
    expect(receipt.textContent).toContain("Change$0.10 / 400៛");
    expect(screen.queryByRole("button", { name: "Complete sale" })).toBeNull();
    expect(await screen.findByText("Sale recorded")).toBeTruthy();
    expect(screen.getByText("No items yet. Tap a medicine to add it.")).toBeTruthy();
    await waitFor(() => expect(seen.at(-1)).toMatchObject({ done: true, changeCents: 10, tenderedCents: null }));
    // The emptied cart does not reach the display while the receipt shows.
    expect(seen.at(-1)!.done).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    await waitFor(() => expect(seen.at(-1)).toMatchObject({ done: false, lines: [], changeCents: null }));
    stop();
  });

  it.each([
    ["Cancel", (dialog: HTMLElement) => fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }))],
    ["the head's Close", (dialog: HTMLElement) => fireEvent.click(within(dialog).getByRole("button", { name: "Close" }))],
    ["Escape", (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: "Escape" })],
  ])("a payment given up by %s takes the tender and its change off the display, and keeps the cart", async (_, giveUp) => {
    const seen: DisplayState[] = [];
    const stop = await onDisplay((s) => seen.push(s));
    const dialog = await payFor();
    fireEvent.click(within(dialog).getByRole("button", { name: "$5.00" }));
    await waitFor(() => expect(seen.at(-1)).toMatchObject({ tenderedCents: 500, changeCents: 410 }));
    giveUp(dialog);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(seen.at(-1)).toMatchObject({ tenderedCents: null, changeCents: null, done: false, totalCents: 90 }));
    expect(await sales()).toBe(0);
    stop();
  });

  it("asks approval for a cashier's 20 %; cancelling records nothing and keeps cart, discount and dialog", async () => {
    const dialog = await payFor("20");
    fireEvent.click(within(dialog).getByRole("button", { name: "$0.72" }));
    fireEvent.click(complete(dialog));
    const asked = await screen.findByText("Discount $0.18 (20%) · Total $0.72");
    const approval = asked.closest<HTMLElement>('[role="dialog"]')!;
    fireEvent.click(within(approval).getAllByRole("button", { name: "Cancel" }).at(-1)!);
    await waitFor(() => expect(screen.getAllByRole("dialog")).toHaveLength(1));
    expect(await sales()).toBe(0);
    expect(complete(screen.getByRole("dialog"))).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Discount" }) as HTMLInputElement).value).toBe("20");

    // Approved by the pharmacist, the same confirmation records once.
    fireEvent.click(complete(screen.getByRole("dialog")));
    const again = await screen.findByText("Discount $0.18 (20%) · Total $0.72");
    const box = again.closest<HTMLElement>('[role="dialog"]')!;
    fireEvent.change(await within(box).findByRole("combobox"), { target: { value: String(pharmacist) } });
    const pin = await within(box).findByLabelText("PIN");
    fireEvent.change(pin, { target: { value: STAFF_PINS.pharmacist } });
    fireEvent.click(within(box).getByRole("button", { name: "Approve" }));
    await screen.findByTestId("receipt");
    expect(await db.get("SELECT total_cents, discount_cents FROM sales")).toEqual({ total_cents: 72, discount_cents: 18 });
  });

  it.each<[string, () => DbAdapter, () => Promise<unknown>, string, string[]]>([
    [
      "stock sold meanwhile gives Out of stock",
      () => db,
      () => db.run("UPDATE product_batches SET qty_remaining = 0 WHERE id = ?", [ibuBatch]),
      "Out of stock",
      [],
    ],
    [
      "a full disk, which the engine has rolled back, is said in words",
      () => failingDisk(db, (sql) => sql === "COMMIT"),
      async () => undefined,
      "The disk is full: nothing was saved. Free some space and try again.",
      [ROLLBACK_AFTER_FULL_DISK],
    ],
  ])("%s and keeps the cart and the dialog; the rest of a double-click does not try again", async (_case, on, meanwhile, says, refused) => {
    const dialog = await payFor("", "en", on());
    await meanwhile();
    fireEvent.click(within(dialog).getByRole("button", { name: "$0.90" }));
    clickOn(complete(dialog));
    expect(await screen.findByText(says)).toBeTruthy();
    clickOn(complete(dialog), { detail: 2 });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(screen.getAllByText(says)).toHaveLength(1);
    expect(engineRefusals()).toEqual(refused);
    expect(await sales()).toBe(0);
    expect(complete(screen.getByRole("dialog"))).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Charge \$0\.90/ })).toBeTruthy();
  });

  it("a split typed the way cashiers write it: $0,50 and Khmer-grouped riel, read and shown as used", async () => {
    const dialog = await payFor();
    fireEvent.click(within(dialog).getByRole("button", { name: "Split payment" }));
    const usd = within(dialog).getByRole("textbox", { name: "Cash USD" }) as HTMLInputElement;
    fireEvent.change(usd, { target: { value: "0,50" } });
    fireEvent.blur(usd);
    expect(usd.value).toBe("0.50");
    fireEvent.click(within(dialog).getByRole("button", { name: "Add payment" }));
    const riel = within(dialog).getByRole("textbox", { name: "Cash KHR" }) as HTMLInputElement;
    fireEvent.change(riel, { target: { value: "1.700" } });
    expect(riel.value).toBe("1,700");
    fireEvent.click(complete(dialog));
    await screen.findByTestId("receipt");
    expect(await db.all("SELECT method, tendered_amount FROM sale_payments ORDER BY id")).toEqual([
      { method: "cashUSD", tendered_amount: 0.5 },
      { method: "cashKHR", tendered_amount: 1700 },
    ]);
  });

  it.each([
    ["letters", "1.7OO", "Only digits here, with a point or comma."],
    ["a riel row under one note", "50", "A riel payment is at least 100៛."],
  ])("%s in a split riel row: a message beside it and Complete off", async (_name, typed, says) => {
    const dialog = await payFor();
    fireEvent.click(within(dialog).getByRole("button", { name: "Split payment" }));
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Cash USD" }), { target: { value: "0.89" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add payment" }));
    fireEvent.change(within(dialog).getByRole("textbox", { name: "Cash KHR" }), { target: { value: typed } });
    expect(within(dialog).getByRole("alert").textContent).toBe(says);
    expect((complete(dialog) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a scanner burst into the tendered field leaves it as it was and records nothing", async () => {
    const dialog = await payFor();
    const tendered = within(dialog).getByRole("textbox") as HTMLInputElement;
    fireEvent.change(tendered, { target: { value: "0.5" } });
    // The scanner's keys come at once, however slow the test machine is.
    const now = vi.spyOn(performance, "now").mockReturnValue(1000);
    for (const key of "8851234500031") {
      fireEvent.keyDown(tendered, { key });
      fireEvent.change(tendered, { target: { value: tendered.value + key } });
    }
    fireEvent.keyDown(tendered, { key: "Enter" });
    now.mockRestore();
    await waitFor(() => expect(tendered.value).toBe("0.5"));
    expect((complete(dialog) as HTMLButtonElement).disabled).toBe(true);
    expect(await sales()).toBe(0);
  });

  /** The register (Khmer unless told) with Ibuprofen in the cart, after the product `before` when named, and its batch IBU77 picked as handed over. */
  async function pickedIbu77(lang: Lang = "km", before?: string) {
    renderWithApp(<RegisterView active />, { db, user: cashier, rate: 4100, lang });
    if (before) fireEvent.click(await screen.findByRole("button", { name: new RegExp(`^${before}`) }));
    fireEvent.click(await screen.findByRole("button", { name: /^Ibuprofen 400 mg/ }));
    const line = [...document.querySelectorAll<HTMLElement>(".cart .cline")].at(-1)!;
    fireEvent.click(within(line).getByRole("button", { name: translate(lang, "change_batch") }));
    fireEvent.click(await within(await screen.findByRole("dialog")).findByRole("button", { name: /IBU77/ }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  }
  const blockIbu77 = () =>
    db.run("UPDATE product_batches SET blocked_at = '2026-01-01T00:00:00.000Z', blocked_reason = 'recall' WHERE id = ?", [ibuBatch]);
  const expireIbu77 = () => db.run("UPDATE product_batches SET expiry = '2020-01-31' WHERE id = ?", [ibuBatch]);
  const sellIbu77Elsewhere = () => db.run("UPDATE product_batches SET qty_remaining = 0 WHERE id = ?", [ibuBatch]);
  const chargeButton = (lang: Lang) => screen.getByRole("button", { name: new RegExp(`^${translate(lang, "charge").replace(" {v}", "")}`) });
  const batchText = (line: Element) => line.querySelector(".cb .mono")!.textContent;

  it("a picked batch blocked while the cart waits: Take payment opens no payment and leads to the line, which says why, in Khmer", async () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    await pickedIbu77();
    // Blocked on another screen; nothing has told the register yet.
    await blockIbu77();
    fireEvent.click(screen.getByRole("button", { name: /^គិតប្រាក់/ }));
    expect(await screen.findByText(translateWith("km", "pay_batch_blocked", { name: "Ibuprofen 400 mg", b: "IBU77" }))).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    // The line keeps naming its batch and says why, and its Change link has the focus.
    const line = document.querySelector<HTMLElement>(".cart .cline")!;
    expect(line.querySelector(".cb .mono")!.textContent).toBe("IBU77");
    expect(within(line).getByRole("alert").textContent).toBe(translate("km", "line_batch_blocked"));
    const change = within(line).getByRole("button", { name: translate("km", "change_batch") });
    await waitFor(() => expect(document.activeElement).toBe(change));
    expect(scrolled.mock.contexts).toContain(line);
    expect(await sales()).toBe(0);
  });

  it.each([
    { lang: "km", why: "blocked", meanwhile: blockIbu77, pay: "pay_batch_blocked", note: "line_batch_blocked" },
    { lang: "en", why: "expired", meanwhile: expireIbu77, pay: "pay_batch_expired", note: "line_batch_expired" },
    { lang: "en", why: "used up at another till", meanwhile: sellIbu77Elsewhere, pay: "pay_batch_used", note: "line_batch_used" },
    { lang: "km", why: "used up at another till", meanwhile: sellIbu77Elsewhere, pay: "pay_batch_used", note: "line_batch_used" },
  ] as const)(
    "the second line's picked batch $why ($lang): Take payment passes the good first line, opens no payment and leads to the second, again on the next press with the sheet open or shut",
    async ({ lang, meanwhile, pay, note }) => {
      const scrolled = vi.fn();
      Element.prototype.scrollIntoView = scrolled;
      const amox = await addProduct(db, { name: "Amoxicillin 250 mg", priceCents: 40 });
      await addBatch(db, { productId: amox, qty: 10, batchNo: "AMX12" });
      await pickedIbu77(lang, "Amoxicillin 250 mg");
      await meanwhile();
      fireEvent.click(chargeButton(lang));
      expect(await screen.findByText(translateWith(lang, pay, { name: "Ibuprofen 400 mg", b: "IBU77" }))).toBeTruthy();
      expect(screen.queryByRole("dialog")).toBeNull();
      const [first, second] = document.querySelectorAll<HTMLElement>(".cart .cline");
      expect([batchText(first), within(first).queryByRole("alert")]).toEqual(["AMX12", null]);
      expect(batchText(second)).toBe("IBU77");
      expect(within(second).getByRole("alert").textContent).toBe(translate(lang, note));
      const change = within(second).getByRole("button", { name: translate(lang, "change_batch") });
      // The narrow layout's cart is a sheet: it opens on the line, whose Change has the focus.
      const ledToSecond = async () => {
        await waitFor(() => expect(document.activeElement).toBe(change));
        expect(scrolled.mock.contexts).toContain(second);
        expect(document.querySelector(".cart")!.classList.contains("open")).toBe(true);
      };
      await ledToSecond();

      // The person looks elsewhere with the sheet left open; the next press leaves it open.
      screen.getByRole("searchbox").focus();
      scrolled.mockClear();
      fireEvent.click(chargeButton(lang));
      await ledToSecond();

      // The person looks elsewhere and shuts the sheet; the next press leads there all over again.
      screen.getByRole("searchbox").focus();
      fireEvent.click(document.querySelector(".cart-head")!);
      expect(document.querySelector(".cart.open")).toBeNull();
      scrolled.mockClear();
      fireEvent.click(chargeButton(lang));
      await ledToSecond();
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(await sales()).toBe(0);
    },
  );

  /** The test's database, whose reads of a product's batches the test can hold until it lets them go, or fail. */
  function batchReads() {
    const reads = { hold: false, fail: null as Error | null, waiting: [] as (() => void)[], db };
    reads.db = {
      ...db,
      async all<T>(sql: string, params?: readonly SqlParam[]) {
        if (sql.startsWith("SELECT * FROM product_batches WHERE product_id")) {
          if (reads.fail) throw reads.fail;
          if (reads.hold) await new Promise<void>((go) => reads.waiting.push(go));
        }
        return db.all<T>(sql, params);
      },
    };
    return reads;
  }

  it("a cart changed while Take payment reads its batches opens no payment for the cart read; the next press pays the cart as it stands", async () => {
    const reads = batchReads();
    renderWithApp(<RegisterView active />, { db: reads.db, user: cashier, rate: 4100 });
    const tile = await screen.findByRole("button", { name: /^Ibuprofen 400 mg/ });
    fireEvent.click(tile);
    const line = () => document.querySelector(".cart .cline")!;
    await waitFor(() => expect(batchText(line())).toBe("IBU77"));
    reads.hold = true;
    fireEvent.click(chargeButton("en"));
    await waitFor(() => expect(reads.waiting).toHaveLength(1));
    // A second tablet added before the read answers.
    fireEvent.click(tile);
    reads.hold = false;
    for (const go of reads.waiting.splice(0)) go();
    await waitFor(() => expect(batchText(line())).toBe("IBU77"));
    // The press has done with its answer by the next task.
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.queryByRole("dialog")).toBeNull();

    fireEvent.click(chargeButton("en"));
    expect(within(await screen.findByRole("dialog")).getByRole("button", { name: "$1.80" })).toBeTruthy();
  });

  it("a read of the batches that fails on Take payment is said in the person's language, and no payment opens", async () => {
    const reads = batchReads();
    renderWithApp(<RegisterView active />, { db: reads.db, user: cashier, rate: 4100, lang: "km" });
    fireEvent.click(await screen.findByRole("button", { name: /^Ibuprofen 400 mg/ }));
    await waitFor(() => expect(batchText(document.querySelector(".cart .cline")!)).toBe("IBU77"));
    reads.fail = new Error("disk I/O error");
    fireEvent.click(chargeButton("km"));
    expect(await screen.findByText(translate("km", "disk_failed"))).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();

    reads.fail = null;
    fireEvent.click(chargeButton("km"));
    expect(await screen.findByRole("dialog")).toBeTruthy();
  });

  it("a press past midnight that the screen has not heard of yet reads the clock: the batch that expired at it opens no payment", async () => {
    // Only the date is faked: no timer fires, as when the machine slept through midnight.
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(new Date("2026-03-10T23:59:00+07:00"));
      await addBatch(db, { productId: ibu, qty: 5, batchNo: "LASTDAY", expiry: "2026-03-11" });
      renderWithApp(<RegisterView active />, { db, user: cashier, rate: 4100 });
      fireEvent.click(await screen.findByRole("button", { name: /^Ibuprofen 400 mg/ }));
      fireEvent.click(screen.getByRole("button", { name: "Change" }));
      fireEvent.click(await within(await screen.findByRole("dialog")).findByRole("button", { name: /LASTDAY/ }));
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      const batchText = () => document.querySelector(".cart .cline .cb .mono")!.textContent;
      await waitFor(() => expect(batchText()).toBe("LASTDAY"));
      expect(document.querySelector(".batch-note")).toBeNull();

      vi.setSystemTime(new Date("2026-03-11T00:00:30+07:00"));
      fireEvent.click(screen.getByRole("button", { name: /^Charge \$0\.90/ }));
      expect(await screen.findByText(translateWith("en", "pay_batch_expired", { name: "Ibuprofen 400 mg", b: "LASTDAY" }))).toBeTruthy();
      expect(screen.queryByRole("dialog")).toBeNull();
      // The line says it too, without waiting for the midnight timer.
      expect((await screen.findByRole("alert")).textContent).toBe(translate("en", "line_batch_expired"));
      expect(batchText()).toBe("LASTDAY");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a refusal of the ledger reaches a Khmer seller in Khmer, and the cart and dialog stay", async () => {
    await pickedIbu77();
    fireEvent.click(screen.getByRole("button", { name: /^គិតប្រាក់/ }));
    const dialog = await screen.findByRole("dialog");
    // The batch handed over is blocked on another screen while the payment is being taken.
    await blockIbu77();
    fireEvent.click(within(dialog).getByRole("button", { name: "$0.90" }));
    fireEvent.click(within(dialog).getByRole("button", { name: translate("km", "complete_sale") }));
    expect(await screen.findByText(translateWith("km", "err_batch_blocked", { b: "IBU77" }))).toBeTruthy();
    expect(screen.queryByText(/blocked \(off sale\)/)).toBeNull();
    expect(await sales()).toBe(0);
    expect(screen.getByRole("dialog")).toBe(dialog);
  });

  it.each([
    { lang: "en", method: "cashUSD", typed: "8851234500031", says: "amount_too_big" },
    { lang: "km", method: "cashUSD", typed: "8851234500031", says: "amount_too_big" },
    { lang: "en", method: "cashKHR", typed: "1,234.50", says: "amount_riel_cents" },
    { lang: "km", method: "cashKHR", typed: "3.700,50", says: "amount_riel_cents" },
  ] as const)("a refused tender ($typed, $lang) is named, shows no change and takes the tender off the display", async ({ lang, method, typed, says }) => {
    const seen: DisplayState[] = [];
    const stop = await onDisplay((s) => seen.push(s));
    const dialog = await payFor("", lang);
    const t = (key: string) => translate(lang, key);
    fireEvent.click(within(dialog).getByRole("button", { name: new RegExp(t(method === "cashKHR" ? "cash_khr" : "cash_usd")) }));
    const tendered = within(dialog).getByRole("textbox") as HTMLInputElement;
    // A good tender first reaches the display; the refused one must take it away again.
    fireEvent.change(tendered, { target: { value: method === "cashKHR" ? "5000" : "5" } });
    await waitFor(() => expect(seen.at(-1)?.tenderedCents).toBeGreaterThan(0));
    fireEvent.change(tendered, { target: { value: typed } });
    expect(tendered.value).toBe(typed);
    expect(within(dialog).getByRole("alert").textContent).toBe(t(says));
    const box = within(dialog).getByTestId("change-box");
    expect(box.querySelector(".cl")!.textContent).toBe(t("short_by"));
    expect(box.querySelector(".cv")!.textContent).toBe("$0.90");
    expect((complete(dialog, lang) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(seen.at(-1)).toMatchObject({ tenderedCents: null, changeCents: null }));
    fireEvent.click(complete(dialog, lang));
    expect(await sales()).toBe(0);
    stop();
  });

  it.each([
    { lang: "en", typed: "៥០០០", shown: "5,000", total: "3,700" },
    { lang: "km", typed: "៥.០០០", shown: "5.000", total: "3.700" },
  ] as const)("riel typed in Khmer digits ($typed, $lang) is taken as the same digits", async ({ lang, typed, shown, total }) => {
    const dialog = await payFor("", lang);
    fireEvent.click(within(dialog).getByRole("button", { name: new RegExp(translate(lang, "cash_khr")) }));
    const tendered = within(dialog).getByRole("textbox") as HTMLInputElement;
    // The screen writes riel one way: the hint and the quick amount as the total.
    expect(tendered.placeholder).toBe(total);
    // The quick amount fills the field the way a person types riel there.
    fireEvent.click(within(dialog).getByRole("button", { name: `${total}៛` }));
    expect(tendered.value).toBe(total);
    fireEvent.change(tendered, { target: { value: typed } });
    expect(tendered.value).toBe(shown);
    // 5,000 riel on $0.90 (3,700 riel at 4,100): $0.32 back.
    expect(within(dialog).getByTestId("change-box").querySelector(".cv")!.textContent).toBe("$0.32");
    fireEvent.click(complete(dialog, lang));
    await screen.findByTestId("receipt");
    expect(await db.all("SELECT method, tendered_amount, change_cents FROM sale_payments")).toEqual([
      { method: "cashKHR", tendered_amount: 5000, change_cents: 32 },
    ]);
  });

  it.each([
    ["-2", "A quantity is a whole number above 0.", "3"],
    ["1.5", "A quantity is a whole number above 0.", "3"],
    ["two", "A quantity is a whole number above 0.", "3"],
    ["8851234500031", "That amount is far too large. Was a barcode scanned into the field?", "៣"],
  ])("a cart quantity of %j is named beside its line and the line keeps its quantity", async (typed, says, then) => {
    renderWithApp(<RegisterView active />, { db, user: cashier, rate: 4100, nameEn: "Lotus", nameKm: "ឡូតុស" });
    await addToCart(await screen.findByRole("button", { name: /^Ibuprofen 400 mg/ }));
    const qty = screen.getByRole("textbox", { name: "qty" }) as HTMLInputElement;
    // Typed into the line and left, then the batch preview of the cart that follows read.
    const enter = async (value: string) => {
      fireEvent.focus(qty);
      fireEvent.change(qty, { target: { value } });
      fireEvent.blur(qty);
      await landReads();
    };
    await enter(typed);
    expect(screen.getByRole("alert").textContent).toBe(says);
    expect(qty.value).toBe("1");
    await enter(then);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(qty.value).toBe("3");
  });

  it("a long name is clamped in its tile and its cart line, whole in the title", async () => {
    const long = `Paracetamol ${"extra-long ".repeat(180)}`.trim();
    const id = await addProduct(db, { name: long, priceCents: 50 });
    await addBatch(db, { productId: id, qty: 5 });
    renderWithApp(<RegisterView active />, { db, user: cashier, rate: 4100, nameEn: "Lotus", nameKm: "ឡូតុស" });
    const tile = await screen.findByRole("button", { name: /^Paracetamol extra-long/ });
    const name = tile.querySelector(".pn")!;
    expect([name.classList.contains("clamp2"), name.getAttribute("title")]).toEqual([true, long]);
    await addToCart(tile);
    const line = document.querySelector(".cn")!;
    expect([line.classList.contains("clamp2"), line.getAttribute("title")]).toEqual([true, long]);
  });

  it.each([
    [18, 90, 20],
    [1, 3, 33],
    [0, 0, 0],
  ])("a discount of %d on %d is %d %%", (d, s, p) => expect(discountPercent(d, s)).toBe(p));
});
