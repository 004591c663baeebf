// @vitest-environment jsdom
// Receiving a delivery: the line checks, and the screen over a real in-memory database.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { useApp } from "../shell/appContext";
import { renderWithApp } from "../test/appHarness";
import { failingDisk, recording } from "../test/db";
import { engineRefusals, ROLLBACK_AFTER_FULL_DISK } from "../test/engineLog";
import { addPackUnit, addProduct, addStaff, addSupplier, auditRows } from "../test/ledgerFixtures";
import { PurchasingView } from "./PurchasingView";
import { translate } from "../i18n";
import { checkDelivery, freshLine, type ReceiveLine } from "./receiveLines";

const line = (patch: Partial<ReceiveLine>): ReceiveLine => ({ ...freshLine(), ...patch });
const good = (patch: Partial<ReceiveLine> = {}) => line({ productId: 1, qty: "10", expiry: "2026-04-01", cost: "5", ...patch });
const TODAY = "2026-03-10";

describe("checkDelivery", () => {
  it("marks every faulty line and reports the first fault", () => {
    const got = checkDelivery([good(), line({ qty: "2" }), good({ qty: "0" })], TODAY, 1, 4100);
    expect(got).toEqual({ ok: false, empty: false, bad: new Set([1, 2]), firstFault: "recv_bad_item" });
  });

  it.each([
    ["1.5", "recv_bad_qty"],
    ["", "recv_bad_qty"],
    ["-2", "recv_bad_qty"],
    [" 3 ", null],
  ])("quantity %j: %s", (qty, fault) => {
    const got = checkDelivery([good({ qty })], TODAY, 1, 4100);
    expect(got.ok ? null : !got.empty && got.firstFault).toBe(fault);
  });

  it.each([
    [{ expiry: "" }, "recv_bad_expiry"],
    [{ expiry: TODAY }, "recv_expired"],
    [{ expiry: "2026-03-09" }, "recv_expired"],
    [{ expiry: "2026-03-11" }, null],
    [{ expiry: "", na: true }, null],
    [{ cost: "" }, "recv_bad_cost"],
    [{ cost: "abc" }, "recv_bad_cost"],
    [{ cost: "0" }, null],
    [{ cost: "2,50", cur: "khr" }, "recv_bad_cost"],
    [{ qty: "៣", cost: "៥" }, null],
    // A scan that landed in a field as typing, and the ceilings themselves.
    [{ qty: "8851234500031" }, "amount_too_big"],
    [{ qty: "៩".repeat(18) }, "amount_too_big"],
    [{ qty: "1000000" }, null],
    [{ cost: "12.508851234500031" }, "recv_bad_cost"],
    [{ cost: "8851234500031" }, "amount_too_big"],
    [{ cost: "100000" }, null],
    [{ cost: "500.000.000", cur: "khr" }, "amount_too_big"],
    [{ qty: "10001", uomId: 3 }, "amount_too_big"],
    [{ qty: "10000", uomId: 3 }, null],
  ] as [Partial<ReceiveLine>, string | null][])("%j: %s", (patch, fault) => {
    // The line's pack holds 100 base units.
    const got = checkDelivery([good(patch)], TODAY, 1, 4100, (l) => (l.uomId === 3 ? 100 : 1));
    expect(got.ok ? null : !got.empty && got.firstFault).toBe(fault);
  });

  it("leaves out lines with only the tick or a currency; with nothing else there is nothing to post", () => {
    expect(checkDelivery([line({ na: true }), line({ cur: "khr" })], TODAY, 1, 4100)).toEqual({ ok: false, empty: true });
    const got = checkDelivery([line({ na: true }), good()], TODAY, 1, 4100);
    expect(got.ok && got.lines).toHaveLength(1);
  });

  it("builds the posted lines: LOT numbers in line order, no-expiry marker, costs in cents, units", () => {
    const got = checkDelivery(
      [
        good({ cost: "41.000", cur: "khr" }),
        good({ batchNo: "  A-7 ", na: true, expiry: "2026-05-01", cost: "12,35", uomId: 3 }),
        good({ cost: "0" }),
      ],
      TODAY,
      41,
      4100,
    );
    expect(got).toEqual({
      ok: true,
      lines: [
        { productId: 1, batchNo: "LOT-0041", expiry: "2026-04-01", qty: 10, lineTotalCents: 1000, uomId: null },
        { productId: 1, batchNo: "A-7", expiry: "9999-12-31", qty: 10, lineTotalCents: 1235, uomId: 3 },
        { productId: 1, batchNo: "LOT-0042", expiry: "2026-04-01", qty: 10, lineTotalCents: 0, uomId: null },
      ],
    });
    const big = checkDelivery([good()], TODAY, 10000, 4100);
    expect(big.ok && big.lines[0].batchNo).toBe("LOT-10000");
  });
});

describe("PurchasingView", () => {
  let db: DbAdapter;
  let staff: Awaited<ReturnType<typeof addStaff>>;
  let box: number;

  beforeEach(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    staff = await addStaff(db);
    await addSupplier(db, "Riverbend Medical Wholesale");
    await addSupplier(db, "Northgate Pharma Supply");
    const para = await addProduct(db, { name: "Paracetamol 500 mg", unit: "tablet" });
    box = await addPackUnit(db, { productId: para, nameEn: "box of 100", factor: 100 });
    await addPackUnit(db, { productId: para, nameEn: "pallet", factor: 5000, purchasable: false });
    await addProduct(db, { name: "Ibuprofen 400 mg", unit: "strip of 10" });
    await db.run("INSERT INTO product_batches(product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents, received_at) VALUES(1,'LOT-0040','2030-01-01',1,1,1,'2024-01-01T00:00:00.000Z')");
  });
  afterEach(async () => {
    cleanup();
    vi.useRealTimers();
    await db.close();
  });

  const user = () => ({ id: staff.pharmacist, name: "Vanna", role: "pharmacist", pin_hash: null, active: 1 });
  async function open(adapter: DbAdapter = db) {
    const view = renderWithApp(<PurchasingView />, { db: adapter, user: user(), rate: 4100 });
    await waitFor(() => expect((document.getElementById("recv-invoice") as HTMLInputElement).value).toBe("INV-0001"));
    return view;
  }
  const rows = () => Array.from(document.querySelectorAll(".recv-tbl tbody tr")) as HTMLTableRowElement[];
  const inRow = (i: number) => within(rows()[i]);
  const pickerOf = (i: number) => rows()[i].querySelector(".ppick input") as HTMLInputElement;
  function pick(i: number, query: string) {
    const field = pickerOf(i);
    fireEvent.focus(field);
    fireEvent.change(field, { target: { value: query } });
    fireEvent.keyDown(field, { key: "Enter" });
  }
  function fill(i: number, v: { item?: string; qty?: string; expiry?: string; cost?: string; batch?: string }) {
    if (v.item) pick(i, v.item);
    if (v.qty !== undefined) fireEvent.change(inRow(i).getByLabelText("Qty"), { target: { value: v.qty } });
    if (v.expiry !== undefined) fireEvent.change(inRow(i).getByLabelText("Expiry"), { target: { value: v.expiry } });
    if (v.batch !== undefined) fireEvent.change(inRow(i).getByLabelText("Batch"), { target: { value: v.batch } });
    if (v.cost !== undefined) fireEvent.change(rows()[i].querySelector(".money-in input")!, { target: { value: v.cost } });
  }
  const addLine = () => fireEvent.click(screen.getByText("Add line"));
  const postButton = () => screen.getByText("Post delivery to stock").closest("button")!;
  const post = async () => act(async () => void fireEvent.click(postButton()));
  const toasts = () => Array.from(document.querySelectorAll(".toast")).map((t) => t.textContent);
  const marked = () => rows().map((r) => r.classList.contains("row-bad"));
  const count = async (table: string) => (await db.get<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`))!.n;

  it("marks every faulty line, shows the first fault and writes nothing; edits and removals clear marks", async () => {
    await open();
    fill(0, { item: "ibu", qty: "5", expiry: "2027-01-01", cost: "3" });
    addLine();
    fill(1, { qty: "2" });
    addLine();
    fill(2, { item: "para", qty: "0", expiry: "2027-01-01", cost: "1" });
    await post();
    expect(marked()).toEqual([false, true, true]);
    expect(toasts()).toEqual(["A marked line has no item. Choose one, or remove the line."]);
    expect(await count("purchases")).toBe(0);

    fill(2, { qty: "4" });
    expect(marked()).toEqual([false, true, false]);
    await post();
    expect(marked()).toEqual([false, true, false]);
    fireEvent.click(inRow(0).getByLabelText("Remove line"));
    expect(marked()).toEqual([false, false]);
  });

  it("at 00:30 local an expiry of today is refused and tomorrow's posts; the entry starts again", async () => {
    vi.useFakeTimers({ now: new Date("2026-03-10T00:30:00+07:00"), toFake: ["Date"] });
    await open();
    fireEvent.change(document.getElementById("recv-invoice")!, { target: { value: "  " } });
    fill(0, { item: "Ibuprofen", qty: "10", expiry: "2026-03-10", cost: "41000" });
    fireEvent.change(inRow(0).getByLabelText("Total cost", { selector: "select" }), { target: { value: "khr" } });
    expect((rows()[0].querySelector(".money-in input") as HTMLInputElement).value).toBe("41000");
    await post();
    expect(toasts()).toEqual(["The expiry date on the marked line has already passed. Expired stock cannot be received."]);

    fill(0, { expiry: "2026-03-11" });
    await post();
    await waitFor(() => expect(toasts()).toContain("Delivery added to stock"));
    expect(await db.all("SELECT supplier_id, invoice_no, total_cents, user_id FROM purchases")).toEqual([
      { supplier_id: 1, invoice_no: null, total_cents: 1000, user_id: staff.pharmacist },
    ]);
    expect(await db.all("SELECT batch_no, expiry, qty_received FROM product_batches WHERE purchase_id = 1")).toEqual([
      { batch_no: "LOT-0041", expiry: "2026-03-11", qty_received: 10 },
    ]);
    expect(rows()).toHaveLength(1);
    expect(pickerOf(0)).toHaveProperty("value", "");
    expect((document.getElementById("recv-supplier") as HTMLSelectElement).value).toBe("1");
  });

  it("posts packs and no-expiry lines with their own numbers; a double click writes one delivery", async () => {
    await open();
    fireEvent.change(document.getElementById("recv-supplier")!, { target: { value: "2" } });
    fill(0, { item: "Paracetamol", qty: "3", batch: "P-9" });
    const unit = inRow(0).getByLabelText("Unit") as HTMLSelectElement;
    expect(Array.from(unit.options).map((o) => o.text)).toEqual(["tablet", "box of 100"]);
    fireEvent.change(unit, { target: { value: String(box) } });
    expect(rows()[0].querySelector(".recv-eq")!.textContent).toBe("= 300 tablets");
    fireEvent.change(inRow(0).getByLabelText("Expiry"), { target: { value: "2020-01-01" } });
    fireEvent.click(inRow(0).getByRole("checkbox"));
    fill(0, { cost: "12.50" });
    await act(async () => {
      fireEvent.click(postButton());
      fireEvent.click(postButton());
    });
    await waitFor(() => expect(toasts()).toContain("Delivery added to stock"));
    expect((await auditRows(db)).filter((r) => r.action === "RECEIVE_DELIVERY")).toHaveLength(1);
    expect(await db.all("SELECT batch_no, expiry, qty_received, supplier_id FROM product_batches WHERE purchase_id IS NOT NULL")).toEqual([
      { batch_no: "P-9", expiry: "9999-12-31", qty_received: 300, supplier_id: 2 },
    ]);
    await waitFor(() => expect((document.getElementById("recv-invoice") as HTMLInputElement).value).toBe("INV-0002"));
    expect((document.getElementById("recv-supplier") as HTMLSelectElement).value).toBe("2");

    // The new delivery is listed and unfolds into its line.
    const past = await screen.findByText("INV-0001");
    fireEvent.click(past.closest("tr")!);
    const unfolded = await screen.findByText("P-9");
    const lineRow = unfolded.closest("tr")!;
    expect(lineRow.textContent).toContain("3 boxes of 100 = 300");
    expect(lineRow.textContent).toContain("No expiry");
    expect(lineRow.textContent).toContain("$12.50");
    expect(lineRow.querySelector(".bdg-good")!.textContent).toBe("300");
  });

  it.each([
    ["en", ["2 strips of 10 = 20", "1,200 boxes of 100 = 120,000", "3 tubes of 5 = 15", "2 bottles of 4 = 8"]],
    ["km", ["2 បន្ទះ 10 គ្រាប់ = 20", "1,200 ប្រអប់មាន 100 = 120,000", "3 បំពង់មាន 5 = 15", "2 ដបមាន 4 = 8"]],
  ] as const)("names a past delivery's packs in the screen's language, never by another product's pack (%s)", async (lang, want) => {
    // Another product's packs of the same English names and sizes, one made before this product's own.
    await addPackUnit(db, { productId: 2, nameEn: "strip of 10", nameKm: "បន្ទះ ស៊ីរ៉ូ", factor: 10 });
    await addPackUnit(db, { productId: 1, nameEn: "strip of 10", nameKm: "បន្ទះ 10 គ្រាប់", factor: 10 });
    await addPackUnit(db, { productId: 2, nameEn: "bottle of 4", nameKm: "ដប ស៊ីរ៉ូ", factor: 4 });
    const tube = await addPackUnit(db, { productId: 1, nameEn: "tube of 5", nameKm: "ទុយោ 5", factor: 5 });
    const bottle = await addPackUnit(db, { productId: 1, nameEn: "bottle of 4", nameKm: "ដប 4", factor: 4 });
    await db.run("INSERT INTO purchases(supplier_id, invoice_no, received_at, total_cents) VALUES(1, 'INV-77', '2026-03-01T02:00:00.000Z', 100)");
    const add = async (batch: string, qty: number, entered: number, label: string) => {
      await db.run(
        `INSERT INTO product_batches(product_id, batch_no, expiry, qty_received, qty_remaining, unit_cost_cents, received_at)
         VALUES(1, ?, '2030-01-01', ?, ?, 1, '2026-03-01T02:00:00.000Z')`,
        [batch, qty, qty],
      );
      await db.run(
        "INSERT INTO purchase_items(purchase_id, product_id, batch_id, qty, unit_cost_cents, unit_cost_mcents, entered_qty, uom_label) VALUES(1, 1, ?, ?, 1, 1000, ?, ?)",
        [await db.lastId(), qty, entered, label],
      );
    };
    await add("S-1", 20, 2, "strip of 10");
    await add("B-1", 120000, 1200, "box of 100");
    await add("T-1", 15, 3, "tube of 5");
    await add("C-1", 8, 2, "bottle of 4");
    // Renamed, or resized, since: it is another pack now, and its Khmer name is not the line's.
    await db.run("UPDATE product_uoms SET name_en = 'syringe', name_km = 'សឺរាំង' WHERE id = ?", [tube]);
    await db.run("UPDATE product_uoms SET factor = 6 WHERE id = ?", [bottle]);
    renderWithApp(<PurchasingView />, { db, user: user(), rate: 4100, lang });
    fireEvent.click((await screen.findByText("INV-77")).closest("tr")!);
    await screen.findByText("C-1");
    expect(["S-1", "B-1", "T-1", "C-1"].map((b) => screen.getByText(b).closest("tr")!.cells[3].textContent)).toEqual(want);
  });

  it.each([
    ["en", ["strip of 10", "—"], ["tablet", "box of 100"]],
    ["km", ["បន្ទះមាន 10", "—"], ["គ្រាប់", "ប្រអប់មាន 100"]],
  ] as const)("names a line's unit in the screen's language, alone or as a choice (%s)", async (lang, alone, choices) => {
    renderWithApp(<PurchasingView />, { db, user: user(), rate: 4100, lang });
    await waitFor(() => expect((document.getElementById("recv-invoice") as HTMLInputElement).value).toBe("INV-0001"));
    // Ibuprofen is bought only in its base unit, Paracetamol also by the box.
    pick(0, "ibu");
    fireEvent.click(screen.getByText(translate(lang, "add_line")));
    fireEvent.click(screen.getByText(translate(lang, "add_line")));
    pick(2, "para");
    expect(rows().slice(0, 2).map((r) => r.querySelector(".recv-unit-text")?.textContent)).toEqual(alone);
    const unit = rows()[2].querySelector(".recv-unit select") as HTMLSelectElement;
    expect(Array.from(unit.options).map((o) => o.text)).toEqual(choices);
  });

  it.each(["en", "km"] as const)("a scan typed into a quantity or a cost is named in its field and posts nothing (%s)", async (lang) => {
    renderWithApp(<PurchasingView />, { db, user: user(), rate: 4100, lang });
    await waitFor(() => expect((document.getElementById("recv-invoice") as HTMLInputElement).value).toBe("INV-0001"));
    const qty = rows()[0].querySelector(".recv-qty input")!;
    const cost = rows()[0].querySelector(".money-in input")!;
    pick(0, "para");
    fireEvent.change(rows()[0].querySelector('input[type="date"]')!, { target: { value: "2030-01-01" } });
    fireEvent.change(cost, { target: { value: "8851234500031" } });
    fireEvent.change(qty, { target: { value: "១០" } });
    const tooBig = translate(lang, "amount_too_big");
    const notes = () => Array.from(rows()[0].querySelectorAll(".money-note")).map((n) => n.textContent);
    expect(notes()).toEqual([tooBig]);
    await act(async () => void fireEvent.click(screen.getByText(translate(lang, "post_delivery")).closest("button")!));
    expect(toasts()).toEqual([tooBig]);
    expect(marked()).toEqual([true]);
    // Ten boxes of 100 are fine; 10,001 are more than a line may hold.
    fireEvent.change(cost, { target: { value: "12" } });
    fireEvent.change(rows()[0].querySelector(".recv-unit select")!, { target: { value: String(box) } });
    fireEvent.change(qty, { target: { value: "10001" } });
    expect(notes()).toEqual([tooBig]);
    expect(rows()[0].querySelector(".recv-qty .money-note")).not.toBeNull();
    // The form counts the boxes in base units too: its own note, never the ledger's English.
    await act(async () => void fireEvent.click(screen.getByText(translate(lang, "post_delivery")).closest("button")!));
    expect(toasts().at(-1)).toBe(tooBig);
    expect(await count("purchases")).toBe(0);
  });

  it.each<[string, () => DbAdapter, string, string[]]>([
    [
      "a refused write",
      () => recording(db, (sql) => (sql.startsWith("INSERT INTO purchases") ? new Error("FOREIGN KEY constraint failed") : undefined)).db,
      "The delivery was not saved: That could not be done. Details for support: FOREIGN KEY constraint failed",
      [],
    ],
    [
      "a full disk, which the engine has rolled back,",
      () => failingDisk(db, (sql) => sql === "COMMIT"),
      "The disk is full: nothing was saved. Free some space and try again.",
      [ROLLBACK_AFTER_FULL_DISK],
    ],
  ])("%s keeps the whole entry and says why", async (_case, failing, says, refused) => {
    await open(failing());
    fireEvent.change(document.getElementById("recv-invoice")!, { target: { value: "INV-77" } });
    fill(0, { item: "Ibuprofen", qty: "2", expiry: "2030-01-01", cost: "1" });
    await post();
    await waitFor(() => expect(toasts()).toEqual([says]));
    expect(engineRefusals()).toEqual(refused);
    expect(await count("purchases")).toBe(0);
    expect(await count("product_batches")).toBe(1);
    expect((document.getElementById("recv-invoice") as HTMLInputElement).value).toBe("INV-77");
    expect(pickerOf(0)).toHaveProperty("value", "Ibuprofen 400 mg");
    expect(inRow(0).getByLabelText("Qty")).toHaveProperty("value", "2");
  });

  it("asks for a supplier when there is none", async () => {
    await db.run("UPDATE suppliers SET active = 0");
    renderWithApp(<PurchasingView />, { db, user: user() });
    await waitFor(() => expect((document.getElementById("recv-invoice") as HTMLInputElement).value).toBe("INV-0001"));
    fill(0, { item: "Ibuprofen", qty: "2", expiry: "2030-01-01", cost: "1" });
    await post();
    expect(toasts()).toEqual(["Choose a supplier first (use + to add one)"]);
    expect(document.getElementById("recv-supplier")!.closest(".field")!.className).toContain("bad");
  });

  describe("adding a supplier by name", () => {
    const startAdding = (name: string) => {
      fireEvent.click(screen.getByLabelText("New supplier"));
      fireEvent.change(document.getElementById("recv-supplier")!, { target: { value: name } });
    };

    it("a name like an active supplier's chooses it and writes nothing", async () => {
      await open();
      startAdding("  northgate pharma supply ");
      await act(async () => void fireEvent.keyDown(document.getElementById("recv-supplier")!, { key: "Enter" }));
      expect((document.getElementById("recv-supplier") as HTMLSelectElement).value).toBe("2");
      expect((await auditRows(db)).filter((r) => r.action === "ADD_SUPPLIER")).toEqual([]);
    });

    it("a new name is added once however often Enter is pressed, and chosen", async () => {
      await open();
      startAdding(" Lotus Lane ");
      const field = document.getElementById("recv-supplier")!;
      await act(async () => {
        fireEvent.keyDown(field, { key: "Enter" });
        fireEvent.keyDown(field, { key: "Enter" });
      });
      await waitFor(() => expect(toasts()).toEqual(["Supplier added"]));
      expect(await db.all("SELECT id, name FROM suppliers WHERE id > 2")).toEqual([{ id: 3, name: "Lotus Lane" }]);
      await waitFor(() => expect((document.getElementById("recv-supplier") as HTMLSelectElement).value).toBe("3"));
    });

    it("a failed add keeps the field open with the name", async () => {
      const failing = recording(db, (sql) => (sql.startsWith("INSERT INTO suppliers") ? new Error("busy") : undefined));
      await open(failing.db);
      startAdding("Lotus Lane");
      await act(async () => void fireEvent.keyDown(document.getElementById("recv-supplier")!, { key: "Enter" }));
      await waitFor(() => expect(toasts()).toEqual(["Supplier ✗"]));
      expect(document.getElementById("recv-supplier")).toHaveProperty("value", "Lotus Lane");
    });
  });

  it("drops a load that an older render started", async () => {
    let release: (rows: unknown[]) => void = () => {};
    let first = true;
    const slow: DbAdapter = {
      ...db,
      all: (<T,>(sql: string, params?: unknown[]) => {
        if (!first) return db.all<T>(sql, params as never);
        first = false;
        return new Promise<T[]>((done) => (release = done as (rows: unknown[]) => void));
      }) as DbAdapter["all"],
    };
    // StrictMode starts the load twice: the first one is already stale.
    await open(slow);
    await act(async () => release([]));
    fireEvent.focus(pickerOf(0));
    expect(Array.from(document.querySelectorAll(".ppick-name")).map((o) => o.textContent)).toEqual([
      "Ibuprofen 400 mg",
      "Paracetamol 500 mg",
    ]);
  });

  it("keeps a typed invoice number over a reload and refills an emptied one", async () => {
    renderWithApp(<WithRefresh />, { db, user: user() });
    const invoice = () => document.getElementById("recv-invoice") as HTMLInputElement;
    await waitFor(() => expect(invoice().value).toBe("INV-0001"));
    await db.run("INSERT INTO purchases(supplier_id, invoice_no, received_at, total_cents) VALUES(1,'INV-0009','2024-01-01T00:00:00.000Z',0)");
    fireEvent.change(invoice(), { target: { value: "SUP-55" } });
    fireEvent.click(screen.getByText("reload"));
    await screen.findByText("INV-0009");
    expect(invoice().value).toBe("SUP-55");
    fireEvent.change(invoice(), { target: { value: "" } });
    fireEvent.click(screen.getByText("reload"));
    await waitFor(() => expect(invoice().value).toBe("INV-0010"));
  });
});

function WithRefresh() {
  const { bumpRefresh } = useApp();
  return (
    <>
      <button onClick={bumpRefresh}>reload</button>
      <PurchasingView />
    </>
  );
}
