// @vitest-environment jsdom
// The inventory screen, the write-off dialog and the movements list over a
// real in-memory database, under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter, SqlParam } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { localDateAfter } from "../data/time";
import type { ViewFocus } from "../shell/appContext";
import { renderWithApp, settleScreen } from "../test/appHarness";
import { pictureReads } from "../test/db";
import { scrollingPage } from "../test/pageScroll";
import { addBatch, addProduct, addStaff, auditRows, qtyLeft } from "../test/ledgerFixtures";
import { countNote, daysOfStock, InventoryView } from "./InventoryView";
import { MovementsList } from "./MovementsList";
import { defaultWriteOffCode, WriteOffDialog } from "./WriteOffDialog";


describe("stock figures", () => {
  it.each([
    [23, 23 / 30, 30],
    [10, 3, 3],
    [10, 0, null],
    [10, 0.01, null], // under one unit a month: no estimate
    [0, 2, 0],
  ])("%d in stock at %d a day lasts %s days", (s, v, days) => {
    expect(daysOfStock(s, v)).toBe(days);
  });

  it.each([
    [undefined, "never_counted", 0],
    [23, "counted_today", 0],
    [25, "last_counted", 1],
    [24 * 9 + 1, "last_counted", 9],
  ])("closed %s hours ago: %s %d", (hours, key, d) => {
    const now = Date.parse("2026-03-10T08:00:00.000Z");
    const closedAt = hours === undefined ? undefined : new Date(now - hours * 3_600_000).toISOString();
    expect(countNote(closedAt, now)).toEqual({ key, d });
  });

  it.each([
    [localDateAfter(0), "r_expired"],
    [localDateAfter(-30), "r_expired"],
    [localDateAfter(1), "r_damaged"],
    ["9999-12-31", "r_damaged"],
    [null, "r_damaged"],
  ])("a batch expiring %s is written off as %s by default", (expiry, code) => {
    expect(defaultWriteOffCode(expiry)).toBe(code);
  });
});

describe("InventoryView", () => {
  let db: DbAdapter;
  let staff: Awaited<ReturnType<typeof addStaff>>;
  let ibu: number;
  let chl: number;
  let ibuBatch: number;
  let chlBatch: number;

  beforeEach(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    staff = await addStaff(db);
    ibu = await addProduct(db, { name: "Ibuprofen 400 mg", unit: "tablet" });
    chl = await addProduct(db, { name: "Chlorpheniramine 4 mg", unit: "tablet" });
    await db.run("UPDATE products SET reorder_point = 5, generic = 'ibuprofen', barcode = '8850000000017' WHERE id = ?", [ibu]);
    ibuBatch = await addBatch(db, { productId: ibu, batchNo: "IBU-1", expiry: localDateAfter(200), qty: 10, costCents: 4 });
    chlBatch = await addBatch(db, { productId: chl, batchNo: "CHL-1", expiry: localDateAfter(-3), qty: 30, costCents: 2 });
  });
  afterEach(async () => {
    await settleScreen();
    cleanup();
    await db.close();
  });

  const userOf = (role: "owner" | "pharmacist" | "cashier") => ({ id: staff[role], name: role, role, pin_hash: null, active: 1 });
  async function open(opts: { role?: "owner" | "pharmacist" | "cashier"; focus?: ViewFocus | null } = {}) {
    const view = renderWithApp(<InventoryView />, { db, user: userOf(opts.role ?? "pharmacist"), focus: opts.focus ?? null });
    await screen.findByText(/^Inventory value \(cost\)/);
    return view;
  }
  const rowOf = (id: number) => document.getElementById(`inv-row-${id}`) as HTMLTableRowElement;
  const cells = (id: number) => Array.from(rowOf(id).cells).map((c) => c.textContent);
  async function unfold(id: number, batchNo: string) {
    await waitFor(() => expect(rowOf(id)).toBeTruthy());
    fireEvent.click(rowOf(id));
    return (await screen.findByText(batchNo)).closest("tr")!;
  }
  const toasts = () => Array.from(document.querySelectorAll(".toast")).map((t) => [t.textContent, t.className]);
  // A row's buttons stay disabled for a render after its action ends, and a
  // press in that moment is dropped: the next press waits for the button.
  async function pressable(label: HTMLElement) {
    const button = label.closest("button")!;
    await waitFor(() => expect(button.disabled).toBe(false));
    return button;
  }
  async function sellIbu(qty: number, daysAgo: number) {
    await db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty) VALUES(?,?,?,?,?)", [
      new Date(Date.now() - daysAgo * 86_400_000).toISOString(),
      "SALE",
      ibu,
      ibuBatch,
      -qty,
    ]);
  }

  it("shows sellable stock, rate, value and expiry; an only-expired product is out of stock but keeps its value", async () => {
    await sellIbu(90, 1);
    await open();
    await waitFor(() => expect(cells(ibu)[3]).toBe("3.0"));
    expect(cells(ibu)).toEqual(["▸", "Ibuprofen 400 mg1 batch · ~3 days of stock left · Never counted", "10", "3.0", "$0.40", expect.any(String), "Count stock"]);
    expect(cells(chl).slice(1, 5)).toEqual(["Chlorpheniramine 4 mg1 batch · Never counted", "Out of stock", "—", "$0.60"]);
    expect(within(rowOf(chl)).getByText("Expired")).toBeTruthy();
    expect(screen.getByText("$1.00")).toBeTruthy();
  });

  it("searches name, generic and barcode", async () => {
    await open();
    const search = screen.getByLabelText("Search name, generic or barcode…");
    for (const [q, shown] of [["IBUPROFEN", [ibu]], ["885000", [ibu]], ["chlor", [chl]], ["zzz", []]] as const) {
      fireEvent.change(search, { target: { value: q } });
      expect([ibu, chl].filter((id) => rowOf(id) !== null)).toEqual(shown);
    }
    expect(screen.getByText("Nothing matches that search.")).toBeTruthy();
  });

  it("blocks with a typed reason and unblocks: stock leaves and returns, batches reread, once per press", async () => {
    await open();
    let row = await unfold(ibu, "IBU-1");
    fireEvent.click(within(row).getByText("Block"));
    fireEvent.change(await screen.findByLabelText("Reason"), { target: { value: "  recall " } });
    await act(async () => {
      fireEvent.click(screen.getByText("Save"));
    });
    await waitFor(() => expect(toasts()).toEqual([["Batch taken off sale", "toast good"]]));
    row = screen.getByText("IBU-1").closest("tr")!;
    await waitFor(() => expect(within(row).getByText("Blocked")).toBeTruthy());
    expect(row.textContent).toContain("Off sale · recall");
    await waitFor(() => expect(cells(ibu)[2]).toBe("Out of stock"));

    const unblockBtn = await pressable(within(row).getByText("Unblock"));
    await act(async () => {
      fireEvent.click(unblockBtn);
      fireEvent.click(unblockBtn);
    });
    await waitFor(() => expect(toasts()).toContainEqual(["Batch back on sale", "toast good"]));
    await waitFor(() => expect(cells(ibu)[2]).toBe("10"));
    expect((await auditRows(db)).map((r) => r.action)).toEqual(["BLOCK_BATCH", "UNBLOCK_BATCH"]);
  });

  it("a block dismissed writes nothing; a refused one says why and keeps the batch", async () => {
    await open();
    const row = await unfold(ibu, "IBU-1");
    fireEvent.click(within(row).getByText("Block"));
    fireEvent.click(await screen.findByText("Cancel"));
    await waitFor(() => expect(screen.queryByLabelText("Reason")).toBeNull());
    const blockBtn = await pressable(within(row).getByText("Block"));
    await db.run("DELETE FROM product_batches WHERE id = ?", [ibuBatch]);
    fireEvent.click(blockBtn);
    fireEvent.change(await screen.findByLabelText("Reason"), { target: { value: "storage" } });
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    await waitFor(() => expect(toasts()).toEqual([[`That could not be done. Details for support: batch ${ibuBatch} not found`, "toast warn"]]));
    expect(screen.getByText("IBU-1")).toBeTruthy();
    expect(await auditRows(db)).toEqual([]);
  });

  it("writes off an expired batch through the dialog, and lists it first among the movements", async () => {
    await open();
    const row = await unfold(chl, "CHL-1");
    fireEvent.click(within(row).getByText("Write off"));
    expect(screen.getByText("Write off remaining 30 units of batch CHL-1?").textContent).toBe(
      "Write off remaining 30 units of batch CHL-1? Chlorpheniramine 4 mg",
    );
    expect((screen.getByLabelText("Reason") as HTMLSelectElement).value).toBe("r_expired");
    expect(Array.from((screen.getByLabelText("Reason") as HTMLSelectElement).options).map((o) => o.value)).toEqual([
      "r_damaged",
      "r_expired",
      "r_lost",
      "r_other",
    ]);
    await act(async () => void fireEvent.submit(screen.getByLabelText("Notes")));
    await waitFor(() => expect(toasts()).toEqual([["Stock written off", "toast good"]]));
    expect(await qtyLeft(db, chlBatch)).toBe(0);
    await waitFor(() => expect(screen.queryByText("CHL-1")).toBeNull());

    fireEvent.click(screen.getByText("Stock movements"));
    const first = (await screen.findByText("CHL-1")).closest("tr")!;
    expect(within(first).getByText("Write-off")).toBeTruthy();
    expect(within(first).getByText("Expired")).toBeTruthy();
    expect(within(first).getByText("-30")).toBeTruthy();
    fireEvent.click(screen.getByText("Batches"));
    expect(await screen.findByText(/^Inventory value/)).toBeTruthy();
    // The unfolded product stays unfolded across the detour.
    expect(rowOf(chl).getAttribute("aria-expanded")).toBe("true");
  });

  it("reads no picture with the rows; a row's picture comes by itself", async () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    await db.run("UPDATE products SET image = ? WHERE id = ?", [png, ibu]);
    const all = vi.spyOn(db, "all");
    await open();
    await waitFor(() => expect(rowOf(ibu).querySelector("img")?.getAttribute("src")).toBe(png));
    expect(rowOf(chl).querySelector("img")).toBeNull();
    expect(pictureReads(all.mock.calls)).toEqual(["SELECT id, image FROM products WHERE id IN (?)"]);
  });

  it("shows the last count; the focus \"count\" opens the count once, a later visit shows the table", async () => {
    await db.run("INSERT INTO stock_counts(product_id, opened_at, closed_at, user_id, status) VALUES(?,?,?,?, 'closed')", [
      ibu,
      "2020-01-01T00:00:00.000Z",
      new Date(Date.now() - 25 * 3_600_000).toISOString(),
      staff.owner,
    ]);
    renderWithApp(<InventoryView />, { db, user: userOf("owner"), focus: { productId: chl, action: "count" } });
    expect(await screen.findByText("Enter what you counted, batch by batch")).toBeTruthy();
    await screen.findByText("Chlorpheniramine 4 mg");
    cleanup();

    await open({ role: "owner" });
    await waitFor(() => expect(cells(ibu)[1]).toContain("Counted 1 day ago"));
    fireEvent.click(within(rowOf(ibu)).getByText("Count stock"));
    expect(await screen.findByText("Enter what you counted, batch by batch")).toBeTruthy();
    await act(async () => void fireEvent.click(screen.getByText("Inventory")));
    expect(await screen.findByText(/^Inventory value/)).toBeTruthy();
    // The count button neither folds nor unfolds the row.
    expect(rowOf(ibu).getAttribute("aria-expanded")).toBe("false");
  });

  it("sends every read at once and draws the rows once the last is in, with all their figures", async () => {
    await sellIbu(90, 1);
    let release!: () => void;
    const velocityIn = new Promise<void>((r) => (release = r));
    const sent: string[] = [];
    let answered = 0;
    const held: DbAdapter = {
      ...db,
      async all<T>(sql: string, params?: readonly SqlParam[]) {
        sent.push(sql);
        if (sql.includes("-SUM(qty)")) await velocityIn;
        const rows = await db.all<T>(sql, params);
        answered += 1;
        return rows;
      },
      async get<T>(sql: string, params?: readonly SqlParam[]) {
        return (await held.all<T>(sql, params))[0];
      },
    };
    renderWithApp(<InventoryView />, { db: held, user: userOf("pharmacist"), focus: { productId: chl, action: "batches" } });
    // Rows, stock, packs, the rate of sale (held back), counts, held returns, the stock value and the focus's batches
    // (StrictMode loads twice).
    const waiting = () => sent.filter((sql) => sql.includes("-SUM(qty)")).length;
    await waitFor(() => expect([new Set(sent).size, answered]).toEqual([8, sent.length - waiting()]));
    await act(async () => {});
    expect(rowOf(ibu)).toBeNull();
    expect(screen.queryByText("CHL-1")).toBeNull();
    release();
    await waitFor(() => expect(rowOf(ibu)).not.toBeNull());
    expect(cells(ibu).slice(1, 4)).toEqual(["Ibuprofen 400 mg1 batch · ~3 days of stock left · Never counted", "10", "3.0"]);
    expect(screen.getByText("CHL-1")).toBeTruthy();
    expect(screen.getByText("$1.00")).toBeTruthy();
  });

  // Products named to come before the two of the fixture: a list long enough to be drawn as seen, the two far down.
  const LEADING = 100;
  async function leadWith(n: number) {
    for (let i = 0; i < n; i++) await addProduct(db, { name: `Acetyl ${String(i).padStart(3, "0")}` });
  }

  it("back from a count, the row left far down takes the focus and the folds are as they were; a count sent from the alerts comes back to its row too", async () => {
    await leadWith(LEADING);
    const page = scrollingPage((LEADING + 3) * 100);
    try {
      // The row holding the focus, by its place in the list and its product, and whether the list's top is drawn too.
      const focused = () => {
        const row = document.activeElement?.closest<HTMLElement>("tr[data-index]");
        return { index: Number(row?.dataset.index), id: row?.id, topDrawn: document.querySelector('.inv-tbl tr[data-index="0"]') !== null };
      };
      await open({ role: "owner" });
      expect(rowOf(chl)).toBeNull();
      await page.scroll(95 * 60);
      await unfold(chl, "CHL-1");
      fireEvent.click(within(rowOf(ibu)).getByText("Count stock"));
      await screen.findByText("Enter what you counted, batch by batch");
      await act(async () => void fireEvent.click(screen.getByText("Inventory")));
      // Chlorpheniramine's row, then its batch's, then Ibuprofen's.
      await waitFor(() => expect(focused()).toEqual({ index: LEADING + 2, id: `inv-row-${ibu}`, topDrawn: false }));
      expect(rowOf(chl).getAttribute("aria-expanded")).toBe("true");
      cleanup();

      await page.scroll(0);
      renderWithApp(<InventoryView />, { db, user: userOf("owner"), focus: { productId: chl, action: "count" } });
      await screen.findByText("Enter what you counted, batch by batch");
      await act(async () => void fireEvent.click(screen.getByText("Inventory")));
      await waitFor(() => expect(focused()).toEqual({ index: LEADING, id: `inv-row-${chl}`, topDrawn: false }));
    } finally {
      cleanup();
      page.restore();
    }
  });

  it.each([
    ["", false],
    [", the products read answering after its batches", true],
  ])("a focus on batches unfolds that product and centres its row%s", async (_, late) => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    let batchesRead!: () => void;
    const batchesIn = new Promise<void>((r) => (batchesRead = r));
    const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
    const held: DbAdapter = {
      ...db,
      async all<T>(sql: string, params?: readonly SqlParam[]) {
        // The products' read waits until the batches are in and two frames have been drawn.
        if (late && sql.includes("batch_count")) {
          await batchesIn;
          await frame();
          await frame();
        }
        const answer = await db.all<T>(sql, params);
        if (sql.includes("FROM product_batches b LEFT JOIN suppliers")) batchesRead();
        return answer;
      },
    };
    renderWithApp(<InventoryView />, { db: held, user: userOf("pharmacist"), focus: { productId: chl, action: "batches" } });
    expect(await screen.findByText("CHL-1")).toBeTruthy();
    await waitFor(() => expect(scroll).toHaveBeenCalledWith({ block: "center" }));
    expect(scroll.mock.contexts[0]).toBe(rowOf(chl));
  });

  it.each([
    ["before any frame has run", 0],
    ["after frames that looked for it and did not find it", 3],
  ])("a view left %s does not scroll a row of that id drawn later", async (_, looked) => {
    // The product far down a list drawn as seen, on a page that does not scroll (jsdom): its row is not drawn while the view is up.
    await leadWith(LEADING);
    // Frames are held until the test runs them, as when a person moves on at once.
    const frames = new Map<number, FrameRequestCallback>();
    let next = 0;
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => (frames.set(++next, cb), next));
    vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => void frames.delete(id));
    const runFrames = () => {
      const due = [...frames];
      frames.clear();
      for (const [, cb] of due) cb(0);
    };
    // The view asks the list to scroll to the row (the page is as tall as the list, so it can), then looks for
    // it frame by frame; jsdom scrolls nowhere, so the row is not drawn.
    Object.defineProperty(document.documentElement, "scrollHeight", { value: (LEADING + 3) * 100, configurable: true });
    const scrolled = vi.spyOn(window, "scrollTo");
    const looks = vi.spyOn(document, "getElementById");
    const lookedFor = () => looks.mock.calls.filter(([id]) => id === `inv-row-${chl}`).length;
    try {
      const view = renderWithApp(<InventoryView />, { db, user: userOf("pharmacist"), focus: { productId: chl, action: "batches" } });
      await waitFor(() => expect(scrolled).toHaveBeenCalled());
      for (let k = 0; k < looked; k++) act(runFrames);
      expect([lookedFor(), document.querySelector(`#inv-row-${chl}`)]).toEqual([looked, null]);
      view.unmount();
      const later = document.body.appendChild(document.createElement("tr"));
      later.id = `inv-row-${chl}`;
      const scroll = vi.fn();
      later.scrollIntoView = scroll;
      for (let k = 0; k < 3; k++) runFrames();
      expect(scroll).not.toHaveBeenCalled();
      later.remove();
    } finally {
      vi.restoreAllMocks();
      delete (document.documentElement as { scrollHeight?: number }).scrollHeight;
    }
  });

  describe("held returns", () => {
    beforeEach(async () => {
      await db.run("INSERT INTO sales(at, kind, subtotal_cents, discount_cents, total_cents, cost_cents, khr_rate) VALUES(?,?,?,?,?,?,?)", [
        "2026-01-01T00:00:00.000Z", "RETURN", 0, 0, 0, 0, 4100,
      ]);
      const sale = await db.lastId();
      await db.run("INSERT INTO sale_lines(sale_id, product_id, uom_label, entered_qty, base_qty, unit_price_cents) VALUES(?,?,?,?,?,?)", [
        sale, ibu, "tablet", 4, 4, 10,
      ]);
      const line = await db.lastId();
      await db.run("INSERT INTO return_holds(created_at, return_sale_id, return_line_id, product_id, batch_id, qty, status) VALUES(?,?,?,?,?,?, 'held')", [
        "2026-01-02T00:00:00.000Z", sale, line, ibu, ibuBatch, 4,
      ]);
    });
    const holds = () => db.all("SELECT status, reason FROM return_holds");

    it("puts held goods back to stock", async () => {
      await open();
      expect(await screen.findByText("from return #00001")).toBeTruthy();
      await act(async () => void fireEvent.click(screen.getByText("Back to stock")));
      await waitFor(() => expect(toasts()).toEqual([["Decision recorded", "toast good"]]));
      expect(await holds()).toEqual([{ status: "restocked", reason: null }]);
      expect(await qtyLeft(db, ibuBatch)).toBe(14);
      await waitFor(() => expect(screen.queryByText("Returned goods waiting for a decision")).toBeNull());
    });

    it("disposes with a coded reason; dismissing the question leaves the hold untouched", async () => {
      await open();
      await screen.findByText("from return #00001");
      fireEvent.click(screen.getByText("Dispose"));
      fireEvent.click(await screen.findByLabelText("Close"));
      await waitFor(() => expect(screen.queryByLabelText("Notes")).toBeNull());
      expect(await holds()).toEqual([{ status: "held", reason: null }]);

      const disposeBtn = await pressable(screen.getByText("Dispose"));
      fireEvent.click(disposeBtn);
      fireEvent.change(await screen.findByLabelText("Reason"), { target: { value: "r_expired" } });
      await act(async () => void fireEvent.click(screen.getByText("Save")));
      await waitFor(() => expect(toasts()).toEqual([["Decision recorded", "toast good"]]));
      expect(await holds()).toEqual([{ status: "disposed", reason: "r_expired" }]);
      expect(await qtyLeft(db, ibuBatch)).toBe(10);
    });

    it("a cashier sees the count button and no other action", async () => {
      await open({ role: "cashier" });
      await screen.findByText("from return #00001");
      await unfold(ibu, "IBU-1");
      expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual([
        "Batches",
        "Stock movements",
        "Count stock",
        "Count stock",
      ]);
    });
  });
});

describe("WriteOffDialog", () => {
  let db: DbAdapter;
  let owner: number;
  let product: number;
  beforeEach(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    ({ owner } = await addStaff(db));
    product = await addProduct(db, { name: "Cetirizine 10 mg" });
  });
  afterEach(async () => {
    await settleScreen();
    cleanup();
    await db.close();
  });

  async function show(batchId: number, onDone = vi.fn()) {
    const batch = (await db.get<{ id: number; batch_no: string; expiry: string; qty_remaining: number }>(
      "SELECT id, batch_no, expiry, qty_remaining FROM product_batches WHERE id = ?",
      [batchId],
    ))!;
    renderWithApp(<WriteOffDialog batch={batch} productName="Cetirizine 10 mg" onClose={() => {}} onDone={onDone} />, {
      db,
      user: { id: owner, name: "Sophea", role: "owner", pin_hash: null, active: 1 },
    });
    return onDone;
  }

  it("stores the code with the note, lists it translated; a blank note stores the code alone", async () => {
    const a = await addBatch(db, { productId: product, batchNo: "CET-1", qty: 6 });
    const b = await addBatch(db, { productId: product, batchNo: "CET-2", qty: 2 });
    const onDone = await show(a);
    expect((screen.getByLabelText("Reason") as HTMLSelectElement).value).toBe("r_damaged");
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: " broken seal " } });
    await act(async () => {
      fireEvent.click(screen.getAllByText("Write off")[1]);
      fireEvent.click(screen.getAllByText("Write off")[1]);
    });
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    cleanup();
    await show(b);
    fireEvent.change(screen.getByLabelText("Reason"), { target: { value: "r_lost" } });
    await act(async () => void fireEvent.click(screen.getAllByText("Write off")[1]));
    await waitFor(async () => expect(await qtyLeft(db, b)).toBe(0));

    expect(await db.all("SELECT batch_id, qty, reason FROM stock_movements ORDER BY id")).toEqual([
      { batch_id: a, qty: -6, reason: "r_damaged: broken seal" },
      { batch_id: b, qty: -2, reason: "r_lost" },
    ]);
    cleanup();
    renderWithApp(<MovementsList onBack={() => {}} />, { db, user: { id: owner, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
    expect(await screen.findByText("Damaged: broken seal")).toBeTruthy();
    expect(screen.getByText("Lost or stolen")).toBeTruthy();
  });

  it("a refused write-off stays open with its choices and says why", async () => {
    const a = await addBatch(db, { productId: product, batchNo: "CET-1", qty: 6 });
    const onDone = await show(a);
    fireEvent.change(screen.getByLabelText("Reason"), { target: { value: "r_other" } });
    await db.run("DELETE FROM product_batches WHERE id = ?", [a]);
    await act(async () => void fireEvent.click(screen.getAllByText("Write off")[1]));
    await waitFor(() => expect(document.querySelector(".toast.warn")?.textContent).toBe(`That could not be done. Details for support: batch ${a} not found`));
    expect(onDone).not.toHaveBeenCalled();
    expect((screen.getByLabelText("Reason") as HTMLSelectElement).value).toBe("r_other");
  });
});

describe("MovementsList", () => {
  it.each([
    ["en", [["Adjusted", "bdg bdg-warn"], ["Write-off", "bdg bdg-warn"], ["Return", "bdg bdg-warn"], ["Delivery", "bdg bdg-info"], ["Sale", "bdg bdg-good"]]],
    ["km", [["បានកែតម្រូវ", "bdg bdg-warn"], ["កាត់ចេញ", "bdg bdg-warn"], ["ប្រគល់វិញ", "bdg bdg-warn"]]],
  ] as const)("labels each kind of movement (%s) and signs what came in", async (lang, badges) => {
    const db = await createBrowserAdapter();
    await migrate(db);
    const p = await addProduct(db, { name: "Zinc" });
    const b = await addBatch(db, { productId: p, batchNo: "Z1", qty: 500 });
    const kinds: [string, number, string | null][] = [
      ["SALE", -2, null], ["RECEIVE", 500, null], ["RETURN", 1, null], ["ADJUST", -3, "r_lost"], ["ADJUST", 4, "count #7: r_count"],
    ];
    for (const [type, qty, reason] of kinds) {
      await db.run("INSERT INTO stock_movements(at, type, product_id, batch_id, qty, reason) VALUES(?,?,?,?,?,?)", [
        "2026-01-01T00:00:00.000Z", type, p, b, qty, reason,
      ]);
    }
    renderWithApp(<MovementsList onBack={() => {}} />, { db, user: { id: 1, name: "x", role: "owner", pin_hash: null, active: 1 }, lang });
    await waitFor(() => expect(document.querySelectorAll(".mov-tbl tbody tr")).toHaveLength(5));
    const shown = Array.from(document.querySelectorAll(".mov-tbl tbody .bdg")).map((e) => [e.textContent, e.className]);
    expect(shown.slice(0, badges.length)).toEqual(badges);
    if (lang === "en") {
      expect(screen.getByText("count #7: Counting difference")).toBeTruthy();
      expect(Array.from(document.querySelectorAll(".mov-tbl tbody td.num")).map((e) => e.textContent)).toEqual(["+4", "-3", "+1", "+500", "-2"]);
    }
    cleanup();
    await db.close();
  });
});
