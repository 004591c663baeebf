// @vitest-environment jsdom
// Counting a product batch by batch over a real in-memory database, under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { translate, translateWith, type Lang } from "../i18n";
import { recordSale } from "../ledger/sales";
import { openStockCount, recordCount } from "../ledger/stockCounts";
import { renderWithApp } from "../test/appHarness";
import { recording } from "../test/db";
import { addBatch, addPackUnit, addProduct, addStaff, qtyLeft } from "../test/ledgerFixtures";
import { answerQuestion } from "../test/question";
import { StockCountView } from "./StockCountView";


describe("StockCountView", () => {
  let db: DbAdapter;
  let staff: Awaited<ReturnType<typeof addStaff>>;
  let product: number;
  let batch: number[];

  beforeEach(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    staff = await addStaff(db);
    product = await addProduct(db, { name: "Amoxicillin 500 mg", unit: "capsule" });
    batch = [
      await addBatch(db, { productId: product, batchNo: "AMX-1", expiry: "2030-01-31", qty: 40 }),
      await addBatch(db, { productId: product, batchNo: "AMX-2", expiry: "2030-06-30", qty: 30 }),
      await addBatch(db, { productId: product, batchNo: "AMX-3", expiry: "2031-01-31", qty: 50 }),
    ];
  });
  afterEach(async () => {
    cleanup();
    vi.restoreAllMocks();
    await db.close();
  });

  const user = () => ({ id: staff.pharmacist, name: "Vanna", role: "pharmacist", pin_hash: null, active: 1 });
  let shownIn: Lang = "en";
  async function open(adapter: DbAdapter = db, lang: Lang = "en", shown = "AMX-3") {
    shownIn = lang;
    const onBack = vi.fn();
    renderWithApp(<StockCountView productId={product} onBack={onBack} />, { db: adapter, user: user(), lang });
    await screen.findByText(shown);
    await screen.findByText(translate(lang, "how_reached").split("{n}")[0].trim(), { exact: false });
    return onBack;
  }
  const field = (batchNo: string) => screen.getByLabelText(`${translate(shownIn, "counted_qty")} ${batchNo}`) as HTMLInputElement;
  const row = (batchNo: string) => field(batchNo).closest("tr")!;
  /** Types a count and leaves the field, the way a person does. */
  async function count(batchNo: string, text: string) {
    fireEvent.change(field(batchNo), { target: { value: text } });
    await act(async () => void fireEvent.blur(field(batchNo)));
  }
  const summary = (label: string) =>
    within(document.querySelector(".count-sum") as HTMLElement).getByText(label).nextElementSibling!.textContent;
  const closeButton = () => screen.getByText("Close count and adjust").closest("button")!;
  const toasts = () => Array.from(document.querySelectorAll(".toast")).map((t) => [t.textContent, t.className]);
  const counts = () => db.all<{ id: number; status: string }>("SELECT id, status FROM stock_counts ORDER BY id");
  const adjustments = () => db.all<{ batch_id: number; qty: number; reason: string }>(
    "SELECT batch_id, qty, reason FROM stock_movements WHERE type = 'ADJUST' ORDER BY batch_id",
  );

  it("one batch counted 2 short: difference −2, the reason asked, only that batch adjusted", async () => {
    const onBack = await open();
    expect(summary("Counted")).toBe("—");
    expect(summary("Difference")).toBe("—");
    expect(screen.queryByRole("radiogroup")).toBeNull();

    await count("AMX-2", "28");
    await waitFor(() => expect(within(row("AMX-2")).getByText("-2")).toBeTruthy());
    expect(within(row("AMX-1")).getByText("not counted")).toBeTruthy();
    expect(summary("Counted")).toBe("118 capsules");
    expect(summary("Difference")).toBe("-2");
    expect(screen.getByRole("radio", { name: "Counting difference" }).getAttribute("aria-checked")).toBe("true");

    await act(async () => void fireEvent.click(closeButton()));
    await waitFor(() => expect(onBack).toHaveBeenCalledTimes(1));
    const [{ id }] = await counts();
    expect(await adjustments()).toEqual([{ batch_id: batch[1], qty: -2, reason: `count #${id}: r_count` }]);
    expect(toasts()).toEqual([["Count closed, stock adjusted", "toast good"]]);
  });

  it("+5 and −5 make a difference of 0, still ask the reason and adjust both; a double press closes once", async () => {
    const onBack = await open();
    await count("AMX-1", "45");
    await count("AMX-3", "45");
    await waitFor(() => expect(summary("Difference")).toBe("0"));
    expect(screen.queryByText("Everything matched. Count closed without adjustments.")).toBeNull();
    fireEvent.click(screen.getByRole("radio", { name: "Damaged" }));
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: " shelf 2 " } });
    await act(async () => {
      fireEvent.click(closeButton());
      fireEvent.click(closeButton());
    });
    await waitFor(() => expect(onBack).toHaveBeenCalledTimes(1));
    const [{ id }] = await counts();
    expect(await adjustments()).toEqual([
      { batch_id: batch[0], qty: 5, reason: `count #${id}: r_damaged: shelf 2` },
      { batch_id: batch[2], qty: -5, reason: `count #${id}: r_damaged: shelf 2` },
    ]);
  });

  it("a count that matches closes without adjustments", async () => {
    const onBack = await open();
    await count("AMX-1", "40");
    await waitFor(() => expect(screen.getByText("Everything matched. Count closed without adjustments.")).toBeTruthy());
    expect(screen.queryByRole("radiogroup")).toBeNull();
    await act(async () => void fireEvent.click(closeButton()));
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect(toasts()).toEqual([["Everything matched. Count closed without adjustments.", "toast good"]]);
    expect(await adjustments()).toEqual([]);
  });

  it.each([
    ["20", "Difference equals 1 box of 20."],
    ["25", null],
  ])("pack hint for a count of %s on a batch of 40 (packs of 10 and 20)", async (typed, hint) => {
    await addPackUnit(db, { productId: product, nameEn: "strip of 10", factor: 10 });
    await addPackUnit(db, { productId: product, nameEn: "box of 20", factor: 20 });
    await open();
    await count("AMX-1", typed);
    await waitFor(() => expect(within(row("AMX-1")).queryByText("not counted")).toBeNull());
    const note = screen.queryByText(/^Difference equals/);
    expect(note?.textContent.slice(0, 30) ?? null).toBe(hint?.slice(0, 30) ?? null);
  });

  it("names the base unit and a pack on a Khmer screen in Khmer", async () => {
    await addPackUnit(db, { productId: product, nameEn: "box of 20", nameKm: "ប្រអប់ 20 គ្រាប់", factor: 20 });
    await open(db, "km");
    await count("AMX-1", "20");
    await waitFor(() => expect(within(row("AMX-1")).getByText("-20")).toBeTruthy());
    const shown = (selector: string) => document.querySelector(selector)!.textContent;
    expect(shown(".story-sum")).toBe("120 = 120 កាប់ស៊ុល");
    expect(screen.getByText(translateWith("km", "how_reached", { n: "120 កាប់ស៊ុល" }))).toBeTruthy();
    expect(Array.from(document.querySelectorAll(".count-sum .kv"), (kv) => kv.lastElementChild!.textContent)).toEqual([
      "120 កាប់ស៊ុល",
      "100 កាប់ស៊ុល",
      "-20",
    ]);
    expect(shown(".count-sum .note")).toBe(translateWith("km", "count_hint", { b: "1 ប្រអប់ 20 គ្រាប់" }));
  });

  it("keeps digits only in a count field; Enter leaves it and saves", async () => {
    await open();
    fireEvent.change(field("AMX-1"), { target: { value: "12a" } });
    expect(field("AMX-1").value).toBe("12");
    field("AMX-1").focus();
    await act(async () => void fireEvent.keyDown(field("AMX-1"), { key: "Enter" }));
    await waitFor(() => expect(within(row("AMX-1")).getByText("-28")).toBeTruthy());
  });

  it("reads Khmer digits; a scan's worth is named beside its field and never saved", async () => {
    await open();
    await count("AMX-1", "១២");
    await waitFor(() => expect(within(row("AMX-1")).getByText("-28")).toBeTruthy());
    await count("AMX-1", "8851234500031");
    expect(within(row("AMX-1")).getByText("That amount is far too large. Was a barcode scanned into the field?")).toBeTruthy();
    await act(() => new Promise((r) => setTimeout(r, 30)));
    expect(toasts()).toEqual([]);
    expect(await db.all("SELECT counted_qty FROM stock_count_lines WHERE counted_qty IS NOT NULL")).toEqual([{ counted_qty: 12 }]);
  });

  it("a sale after a line was counted: the row goes stale, the close names the batch, counting again lets it close", async () => {
    const onBack = await open();
    await count("AMX-1", "40");
    await waitFor(() => expect(within(row("AMX-1")).getByText("0")).toBeTruthy());
    await recordSale(db, {
      lines: [{ productId: product, qty: 3, unitPriceCents: 10, batchId: batch[0] }],
      method: "cashUSD",
      khrRate: 4100,
      userId: staff.cashier,
    });

    await act(async () => void fireEvent.click(closeButton()));
    await screen.findByText("Stock moved after these batches were counted: AMX-1. Count them again before closing.");
    expect(within(row("AMX-1")).getByText("Moved, count again")).toBeTruthy();
    expect(row("AMX-1").classList.contains("stale")).toBe(true);
    expect(toasts()).toEqual([]);
    expect(onBack).not.toHaveBeenCalled();

    // The same number again records it afresh against the new stock.
    await count("AMX-1", "40");
    await waitFor(() => expect(within(row("AMX-1")).queryByText("Moved, count again")).toBeNull());
    expect(screen.queryByText(/^Stock moved after/)).toBeNull();
    await act(async () => void fireEvent.click(closeButton()));
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect(await qtyLeft(db, batch[0])).toBe(40);
  });

  it("a count typed and left just before Close is part of the close", async () => {
    const onBack = await open();
    await count("AMX-1", "40");
    await waitFor(() => expect(closeButton().disabled).toBe(false));
    fireEvent.change(field("AMX-3"), { target: { value: "47" } });
    await act(async () => {
      fireEvent.blur(field("AMX-3"));
      fireEvent.click(closeButton());
    });
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect(await qtyLeft(db, batch[2])).toBe(47);
  });

  it("a failed save keeps what was typed, says why, and stops the close", async () => {
    await openStockCount(db, { productId: product, userId: staff.pharmacist });
    await recordCount(db, { countId: 1, batchId: batch[0], countedQty: 39 });
    let failing = true;
    const { db: flaky } = recording(db, (sql) =>
      failing && sql.startsWith("UPDATE stock_count_lines SET expected_qty") ? new Error("database is locked") : undefined,
    );
    const onBack = await open(flaky);
    await count("AMX-2", "25");
    await waitFor(() => expect(toasts()).toEqual([["That could not be done. Details for support: database is locked", "toast warn"]]));
    expect(field("AMX-2").value).toBe("25");
    expect(within(row("AMX-2")).getByText("not counted")).toBeTruthy();

    await act(async () => void fireEvent.click(closeButton()));
    await waitFor(() => expect(toasts()).toHaveLength(2));
    expect(toasts()[1]).toEqual(["That could not be done. Details for support: database is locked", "toast warn"]);
    expect(onBack).not.toHaveBeenCalled();
    expect(await counts()).toEqual([{ id: 1, status: "open" }]);

    // Once the save goes through, the close does too, with the typed count.
    failing = false;
    fireEvent.focus(field("AMX-2"));
    await act(async () => void fireEvent.blur(field("AMX-2")));
    await act(async () => void fireEvent.click(closeButton()));
    await waitFor(() => expect(onBack).toHaveBeenCalled());
    expect([await qtyLeft(db, batch[0]), await qtyLeft(db, batch[1])]).toEqual([39, 25]);
  });

  it("resumes an open count with its stored counts", async () => {
    const id = await openStockCount(db, { productId: product, userId: staff.owner });
    await recordCount(db, { countId: id, batchId: batch[2], countedQty: 48 });
    await open();
    await waitFor(() => expect(field("AMX-3").value).toBe("48"));
    expect(within(row("AMX-3")).getByText("-2")).toBeTruthy();
    expect(await counts()).toEqual([{ id, status: "open" }]);
  });

  it("Back cancels a count with nothing stored, and keeps one with stored counts open", async () => {
    let onBack = await open();
    await act(async () => void fireEvent.click(screen.getByText("Inventory")));
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(await counts()).toEqual([{ id: 1, status: "cancelled" }]);
    cleanup();

    onBack = await open();
    await count("AMX-1", "41");
    await act(async () => void fireEvent.click(screen.getByText("Inventory")));
    expect(onBack).toHaveBeenCalledTimes(1);
    expect(await counts()).toEqual([
      { id: 1, status: "cancelled" },
      { id: 2, status: "open" },
    ]);
  });

  it.each(["en", "km"] as const)("Cancel asks in its own dialog in %s once something is stored: No keeps everything, Yes cancels", async (lang) => {
    const word = (key: string) => translate(lang, key);
    const onBack = await open(db, lang);
    await act(async () => void fireEvent.click(screen.getByText(word("cancel_count"))));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(onBack).toHaveBeenCalledTimes(1));
    expect(await counts()).toEqual([{ id: 1, status: "cancelled" }]);
    cleanup();

    const again = await open(db, lang);
    fireEvent.change(screen.getByLabelText(`${word("counted_qty")} AMX-1`), { target: { value: "41" } });
    await act(async () => void fireEvent.blur(screen.getByLabelText(`${word("counted_qty")} AMX-1`)));
    await act(async () => void fireEvent.click(screen.getByText(word("cancel_count"))));
    expect(await answerQuestion(word("back"))).toEqual({
      title: word("cancel_count"),
      text: word("cancel_count_q"),
      buttons: [word("close"), word("back"), word("cancel_count")],
    });
    expect(again).not.toHaveBeenCalled();
    expect((screen.getByLabelText(`${word("counted_qty")} AMX-1`) as HTMLInputElement).value).toBe("41");
    expect(await counts()).toEqual([
      { id: 1, status: "cancelled" },
      { id: 2, status: "open" },
    ]);

    await act(async () => void fireEvent.click(screen.getByText(word("cancel_count"))));
    await answerQuestion(word("cancel_count"));
    await waitFor(() => expect(again).toHaveBeenCalled());
    expect((await counts())[1]).toEqual({ id: 2, status: "cancelled" });
    expect(await qtyLeft(db, batch[0])).toBe(40);
  });

  it.each([
    ["en", 3, "3 batches"],
    ["en", 1, "1 batch"],
    ["km", 1, "1 ឡូត៍"],
    ["en", 0, "0 batches"],
    ["km", 0, "0 ឡូត៍"],
  ] as const)("the header counts the product's batches (%s, %d)", async (lang, n, says) => {
    // A product of its own with a single batch, numbered as the one the view is awaited by;
    // with none left, the view is awaited by its empty table.
    if (n < 3) {
      product = await addProduct(db, { name: "Zinc 20 mg", unit: "tablet" });
      await addBatch(db, { productId: product, batchNo: "AMX-3", expiry: "2031-01-31", qty: n });
    }
    await open(db, lang, n === 0 ? translate(lang, "out_of_stock") : "AMX-3");
    expect(document.querySelector(".count-product .n2")!.textContent).toBe(`${says} · ${translate(lang, "count_quiet_note")}`);
  });

  it("tells how the stock was reached, signs and all", async () => {
    await recordSale(db, {
      lines: [{ productId: product, qty: 30, unitPriceCents: 10, batchId: batch[0] }],
      method: "cashUSD",
      khrRate: 4100,
      userId: staff.cashier,
    });
    await db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty) VALUES(?,?,?,?,?)", [
      "2099-01-01T00:00:00.000Z",
      "RECEIVE",
      product,
      batch[1],
      0,
    ]);
    await open();
    expect(screen.getByText("How we reached 90 capsules")).toBeTruthy();
    expect(document.querySelector(".story-sum")!.textContent).toBe("120 \u2212 30 + 0 = 90 capsules");
    expect(screen.getByText("Sold · 1 sale")).toBeTruthy();
  });
});
