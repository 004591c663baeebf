// @vitest-environment jsdom
// The barcodes view over an in-memory database, under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { addProduct, addUser, auditRows, FIXTURE_TIME } from "../test/ledgerFixtures";
import { renderWithApp } from "../test/appHarness";
import { HOSTILE, markupShape, printedText } from "../test/markup";
import { translate, type Lang } from "../i18n";
import { expectOneSheetWhileFacesLoad, facesMissing, keepPrintLog, printed, stoppedBy } from "../test/printStandIn";
import { internalBarcode } from "../ledger/ean13";
import { BarcodesView } from "./BarcodesView";

vi.mock("../shell/printing", async (original) => (await import("../test/printStandIn")).printStandIn(await original()));

let db: DbAdapter;
let userId: number;

beforeEach(async () => {
  printed.reset();
  db = await createBrowserAdapter();
  await migrate(db);
  userId = await addUser(db, { name: "Sophea", role: "owner" });
});

afterEach(async () => {
  cleanup();
  vi.clearAllMocks();
  await db.close();
});

async function product(name: string, extra: { id?: number; barcode?: string; brand?: string; generic?: string } = {}) {
  await db.run(
    "INSERT INTO products(id, name, generic, brand, unit, barcode, price_cents, active, created_at) VALUES(?,?,?,?,?,?,?,1,?)",
    [extra.id ?? null, name, extra.generic ?? null, extra.brand ?? null, "tablet", extra.barcode ?? null, 7, FIXTURE_TIME],
  );
  return db.lastId();
}

async function show(lang: Lang = "en") {
  renderWithApp(<BarcodesView />, { db, lang, user: { id: userId, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
  await waitFor(() => expect(document.querySelectorAll(".bc-tbl tbody b").length).toBeGreaterThan(0));
}

const rowOf = (name: string) => screen.getByText(name, { selector: ".bc-tbl b" }).closest("tr") as HTMLTableRowElement;
const click = (el: Element) => act(async () => void fireEvent.click(el));
const storedCode = async (id: number) => (await db.get<{ barcode: string | null }>("SELECT barcode FROM products WHERE id = ?", [id]))?.barcode;
const queueRow = (name: string) => screen.getByText(name, { selector: ".bc-row-name" }).closest("li") as HTMLLIElement;

describe("generating in-store codes", () => {
  it.each([
    [1, "2000000000015"],
    [42, "2000000000428"],
  ])("product %i gets %s, stored with its audit row, and then offers labels", async (id, code) => {
    await product("Paracetamol 500 mg", { id });
    await show();
    const row = rowOf("Paracetamol 500 mg");
    expect(within(row).getByText("—")).toBeTruthy();
    await click(within(row).getByRole("button", { name: "Generate barcode" }));
    await screen.findByText("Barcode assigned");
    await waitFor(() => expect(within(rowOf("Paracetamol 500 mg")).getByText(code)).toBeTruthy());
    expect(within(rowOf("Paracetamol 500 mg")).getByRole("button", { name: "Labels" })).toBeTruthy();
    expect(await storedCode(id)).toBe(code);
    expect((await auditRows(db)).filter((a) => a.action === "SET_BARCODE")).toMatchObject([{ entity_id: id, detail: code }]);
  });

  it("a code another product already carries warns and stores nothing", async () => {
    // A retired product holds product 1's in-store code.
    await product("Old stock", { id: 7, barcode: "2000000000015" });
    await db.run("UPDATE products SET active = 0 WHERE id = 7");
    await product("Paracetamol 500 mg", { id: 1 });
    await show();
    await click(within(rowOf("Paracetamol 500 mg")).getByRole("button", { name: "Generate barcode" }));
    await screen.findByText("That barcode is already used by another product or pack size.");
    expect(await storedCode(1)).toBeNull();
    expect((await auditRows(db)).filter((a) => a.action === "SET_BARCODE")).toEqual([]);
    expect(within(rowOf("Paracetamol 500 mg")).getByRole("button", { name: "Generate barcode" })).toBeTruthy();
  });

  it("two quick presses assign once", async () => {
    await product("Paracetamol 500 mg", { id: 1 });
    await show();
    const button = within(rowOf("Paracetamol 500 mg")).getByRole("button", { name: "Generate barcode" });
    await act(async () => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    await screen.findByText("Barcode assigned");
    expect((await auditRows(db)).filter((a) => a.action === "SET_BARCODE")).toHaveLength(1);
    expect(screen.queryByText("Barcode assigned ✗")).toBeNull();
  });
});

describe("the product list", () => {
  it.each([
    ["12 digits", "200000000001"],
    ["a wrong check digit", "2000000000016"],
  ])("a barcode of %s shows a dash with neither Labels nor Generate", async (_what, code) => {
    await product("Odd code", { barcode: code });
    await show();
    const row = rowOf("Odd code");
    expect(within(row).getByText(code)).toBeTruthy();
    expect(within(row).queryAllByRole("button")).toEqual([]);
    expect(within(row).getAllByText("—")).toHaveLength(1);
  });

  it("searches name, generic, brand and barcode, keeping the queue", async () => {
    await product("Panadol", { generic: "Paracetamol", brand: "GSK", barcode: "8851234567898" });
    await product("Amoxil", { generic: "Amoxicillin", brand: "Beecham", barcode: "2000000000428" });
    await show();
    await click(within(rowOf("Amoxil")).getByRole("button", { name: "Labels" }));
    const names = () => [...document.querySelectorAll(".bc-tbl tbody b")].map((b) => b.textContent);
    const search = screen.getByPlaceholderText("Search name, generic or barcode…");
    for (const [text, expected] of [
      ["  PARACET ", ["Panadol"]],
      ["beecham", ["Amoxil"]],
      ["0428", ["Amoxil"]],
      ["gsk 885", ["Panadol"]],
      ["nothing", []],
    ] as const) {
      fireEvent.change(search, { target: { value: text } });
      expect(names()).toEqual(expected);
    }
    expect(screen.getByText("Nothing matches that search.")).toBeTruthy();
    expect(queueRow("Amoxil")).toBeTruthy();
  });

  it("of 400 products draws a screenful of rows, finds the last by the search, and its sheet holds every label chosen", async () => {
    for (let id = 1; id <= 400; id++) await product(`Product ${String(id).padStart(3, "0")}`, { id, barcode: internalBarcode(id) });
    await show();
    const names = () => [...document.querySelectorAll(".bc-tbl tbody b")].map((b) => b.textContent);
    expect(names()[0]).toBe("Product 001");
    expect(names().length).toBeLessThan(60);
    expect(names()).not.toContain("Product 400");
    await click(within(rowOf("Product 001")).getByRole("button", { name: "Labels" }));
    fireEvent.change(screen.getByPlaceholderText("Search name, generic or barcode…"), { target: { value: "product 400" } });
    expect(names()).toEqual(["Product 400"]);
    for (let i = 0; i < 3; i++) await click(within(rowOf("Product 400")).getByRole("button", { name: "Labels" }));
    // The sheet is not the list: it holds the labels of products the list no longer shows.
    expect([...document.querySelectorAll(".print-sheet .bc-name")].map((n) => n.textContent)).toEqual([
      "Product 001",
      "Product 400",
      "Product 400",
      "Product 400",
    ]);
  });
});

describe("the label queue and sheet", () => {
  it("Labels three times is one entry of 3 copies; minus at 1 empties the queue", async () => {
    await product("Panadol", { barcode: "8851234567898" });
    await show();
    expect(screen.getByText("Nothing queued yet. Add products from the list.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Print labels" })).toBeNull();

    const labels = within(rowOf("Panadol")).getByRole("button", { name: "Labels" });
    for (let i = 0; i < 3; i++) await click(labels);
    expect(document.querySelectorAll(".bc-row")).toHaveLength(1);
    expect(screen.getByText("3 labels")).toBeTruthy();
    const sheet = document.querySelector(".print-sheet")!;
    expect(sheet.querySelectorAll(".bc-label")).toHaveLength(3);
    const label = sheet.querySelector(".bc-label")!;
    expect([...label.children].map((c) => c.className)).toEqual(["bc-name", "bc-sub", "bc-sym"]);
    expect(label.textContent).toContain("Panadoltablet · $0.07");
    expect(label.querySelector("svg")!.getAttribute("aria-label")).toBe("8851234567898");

    const row = queueRow("Panadol");
    await click(within(row).getByRole("button", { name: "+" }));
    expect(screen.getByText("4 labels")).toBeTruthy();
    for (let i = 0; i < 3; i++) await click(within(row).getByRole("button", { name: "-" }));
    expect(screen.getByText("1 label")).toBeTruthy();
    await click(within(row).getByRole("button", { name: "-" }));
    expect(document.querySelector(".bc-row")).toBeNull();
    expect(document.querySelector(".print-sheet")).toBeNull();
    expect(screen.queryByText(/labels$/)).toBeNull();
    expect(screen.getByText("Nothing queued yet. Add products from the list.")).toBeTruthy();
  });

  it("a queued product that leaves the list shows no row and prints no label", async () => {
    const gone = await product("Panadol", { barcode: "8851234567898" });
    await product("Amoxil", { barcode: "2000000000428" });
    await product("Zinc", { id: 9 });
    await show();
    await click(within(rowOf("Panadol")).getByRole("button", { name: "Labels" }));
    await click(within(rowOf("Amoxil")).getByRole("button", { name: "Labels" }));
    await db.run("UPDATE products SET active = 0 WHERE id = ?", [gone]);
    // Generating reloads the list.
    await click(within(rowOf("Zinc")).getByRole("button", { name: "Generate barcode" }));
    await waitFor(() => expect(screen.queryByText("Panadol")).toBeNull());
    expect(document.querySelectorAll(".bc-row")).toHaveLength(1);
    expect([...document.querySelectorAll(".print-sheet .bc-name")].map((n) => n.textContent)).toEqual(["Amoxil"]);
  });

  it("prints the page's sheet with names kept as text, and Khmer unit words", async () => {
    await product("<b>&", { barcode: "2000000000015" });
    await show("km");
    await click(within(rowOf("<b>&")).getByRole("button", { name: "ស្លាក" }));
    await click(screen.getByRole("button", { name: "បោះពុម្ពស្លាក" }));
    expect(printed.calls).toHaveLength(1);
    const sheet = document.querySelector(".print-sheet")!;
    const html = printed.calls[0][1];
    expect(html).toBe(sheet.outerHTML);
    expect(html).toContain('<div class="bc-name">&lt;b&gt;&amp;</div>');
    expect(html).toContain('<div class="bc-sub">គ្រាប់ · $0.07</div>');
    expect(sheet.querySelectorAll("b")).toHaveLength(0);
  });

  it("tells the person in Khmer when the sheet's faces did not load", async () => {
    const log = keepPrintLog();
    printed.refusal = facesMissing();
    await product("Paracetamol 500 mg", { barcode: "2000000000015" });
    await show("km");
    await click(within(rowOf("Paracetamol 500 mg")).getByRole("button", { name: "ស្លាក" }));
    await click(screen.getByRole("button", { name: "បោះពុម្ពស្លាក" }));
    expect(await screen.findByText(translate("km", "print_fonts_missing"))).toBeTruthy();
    expect(log).toEqual([stoppedBy(facesMissing())]);
  });

  it("prints one sheet for presses made while its faces load, and another for a press after", async () => {
    await product("Panadol", { barcode: "8851234567898" });
    await show();
    await click(within(rowOf("Panadol")).getByRole("button", { name: "Labels" }));
    await expectOneSheetWhileFacesLoad(screen.getByRole("button", { name: "Print labels" }));
  });
});

describe("stored text stays text on the label sheet", () => {
  const sheetHtml = async (p: { name?: string; unit?: string }) => {
    await db.run("DELETE FROM products");
    await db.run("INSERT INTO products(name, unit, barcode, price_cents, active, created_at) VALUES(?,?,?,?,1,?)", [
      p.name ?? "Panadol",
      p.unit ?? "tablet",
      "8851234567898",
      7,
      FIXTURE_TIME,
    ]);
    const shown = renderWithApp(<BarcodesView />, { db, user: { id: userId, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
    await click(await screen.findByRole("button", { name: "Labels" }));
    await click(screen.getByRole("button", { name: "Print labels" }));
    const html = printed.calls.at(-1)![1];
    shown.unmount();
    return html;
  };

  it.each(["name", "unit"] as const)("a product's %s adds no element or attribute and prints as written", async (field) => {
    const plain = await sheetHtml({});
    const hostile = await sheetHtml({ [field]: HOSTILE });
    expect(markupShape(hostile)).toEqual(markupShape(plain));
    expect(printedText(hostile)).toContain(HOSTILE);
  });
});
