// @vitest-environment jsdom
// Pack sizes, opening stock and the base-unit split of the product editor,
// over an in-memory database under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { postDelivery } from "../ledger/deliveries";
import type { ProductRow } from "../ledger/catalogue";
import { translate, translateWith, type Lang } from "../i18n";
import { addBatch, addPackUnit, addProduct, addStaff, addSupplier, type Staff } from "../test/ledgerFixtures";
import { renderWithApp } from "../test/appHarness";
import { recording } from "../test/db";
import { answerQuestion } from "../test/question";
import { setLookupLoader } from "./lookupLoader";
import { newPackRow, packWarnings, type PackRow } from "./packSizes";
import { ProductEditor } from "./ProductEditor";

let db: DbAdapter;
let staff: Staff;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  staff = await addStaff(db);
  setLookupLoader(async () => ({ searchCatalog: async () => [], lookupBarcode: async () => null }));
});

afterEach(async () => {
  cleanup();
  setLookupLoader(null);
  vi.restoreAllMocks();
  await db.close();
});

const tf = (key: string, values: Record<string, string | number>) => translateWith("en", key, values);
const pack = (nameEn: string, qty: string, price: string): PackRow => ({ ...newPackRow(), nameEn, qty, price });
const warn = (rows: PackRow[], basePriceCents = 10, history = new Map<string, number>()) =>
  packWarnings(rows, { history, basePriceCents, baseWord: "tablet", rate: 4100, lang: "en", tf }).map((w) => w.text);

describe("pack warnings", () => {
  it.each([
    ["history before size", [pack("BOX", "10", "")], new Map([["box", 12]]), ["Past deliveries used 12 per box; you typed 10."]],
    ["history that agrees", [pack("Box", "12", "")], new Map([["box", 12]]), []],
    ["above 1000", [pack("Case", "1001", "")], new Map(), ["1001 per case is unusually large. Check the package."]],
    ["1000 itself", [pack("Case", "1000", "")], new Map(), []],
  ])("factor: %s", (_name, rows, history, texts) => {
    expect(warn(rows, 0, history)).toEqual(texts);
  });

  it.each([
    ["the base undercuts a box", [pack("Box of 100", "100", "12.00")], "box of 100", "100 tablets", "$10.00"],
    ["the base still speaks first", [pack("Strip of 10", "10", "0.90"), pack("Box of 100", "100", "12.00")], "box of 100", "100 tablets", "$10.00"],
    ["the first undercutting candidate", [pack("Strip of 10", "10", "0.80"), pack("Box of 30", "30", "2.50")], "box of 30", "3 strips of 10", "$2.40"],
  ])("price: %s", (_name, rows, p, s, b) => {
    expect(warn(rows)).toEqual([expect.stringMatching(new RegExp(`^One ${p} costs .*, but ${s} bought separately cost \\${b}\\.`))]);
  });

  it("names each pack on a Khmer screen by its own Khmer name, else through the word table", () => {
    const km = (rows: PackRow[], history = new Map<string, number>()) =>
      packWarnings(rows, { history, basePriceCents: 10, baseWord: "គ្រាប់", rate: 4100, lang: "km", tf: (k, v) => translateWith("km", k, v) }).map(
        (w) => w.text,
      );
    const strip = { ...pack("Strip of 10", "10", "0.80"), nameKm: "បន្ទះ 10 គ្រាប់" };
    expect(km([strip, pack("Box of 30", "30", "2.50")], new Map([["strip of 10", 12]]))).toEqual([
      translateWith("km", "warn_factor_history", { h: 12, u: "បន្ទះ 10 គ្រាប់", n: 10 }),
      translateWith("km", "warn_pack_price", { p: "ប្រអប់មាន 30", a: "$2.50", n: 3, s: "បន្ទះ 10 គ្រាប់", b: "$2.40" }),
    ]);
  });

  it("never compares with a pack whose factor does not divide, nor warns for blank or cheap rows", () => {
    expect(warn([pack("Strip of 20", "20", "0.50"), pack("Box of 30", "30", "2.50"), pack("", "", "")])).toEqual([]);
    expect(warn([pack("Box", "100", "9.00")])).toEqual([]);
  });
});

async function productRow(id: number): Promise<ProductRow> {
  return (await db.get<ProductRow>("SELECT * FROM products WHERE id = ?", [id]))!;
}

function open(existing: ProductRow | null, role: "owner" | "pharmacist" = "owner", lang: Lang = "en", on: DbAdapter = db) {
  const onSaved = vi.fn();
  const id = role === "owner" ? staff.owner : staff.pharmacist;
  renderWithApp(<ProductEditor existing={existing} onSaved={onSaved} onClose={vi.fn()} />, {
    db: on,
    lang,
    user: { id, name: role, role, pin_hash: null, active: 1 },
  });
  return { onSaved };
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));
const byId = (id: string) => document.getElementById(id) as HTMLInputElement;
const typeIn = (el: Element, value: string) => act(() => void fireEvent.change(el, { target: { value } }));
const press = (name: string | RegExp) => act(async () => void fireEvent.click(screen.getByRole("button", { name })));
const packRow = (i: number) => document.querySelectorAll<HTMLElement>("tr[data-pack]")[i];
const stockRow = (i: number) => document.querySelectorAll<HTMLElement>("tr[data-stock]")[i];
const save = async () => {
  await press(/^Save medicine/);
  await settle();
};

/** A pack row filled in: name, factor and price. */
async function addPack(name: string, factor: string, price: string) {
  await press("Add pack size");
  const rows = document.querySelectorAll<HTMLElement>("tr[data-pack]");
  const row = rows[rows.length - 1];
  await typeIn(within(row).getByRole("textbox", { name: "Pack name" }), name);
  await typeIn(within(row).getByRole("textbox", { name: /per unit/ }), factor);
  await typeIn(row.querySelector("input[inputmode=decimal]")!, price);
}

async function newProduct(name = "Amoxicillin", price = "0.10") {
  await typeIn(byId("mf-name"), name);
  await typeIn(byId("mf-price"), price);
}

describe("pack rows in the editor", () => {
  it("loads the factor history and hides a dismissed warning until the factor changes", async () => {
    const productId = await addProduct(db, { name: "Ibuprofen" });
    const box = await addPackUnit(db, { productId, nameEn: "Box", factor: 12 });
    const supplierId = await addSupplier(db);
    await postDelivery(db, { supplierId, lines: [{ productId, batchNo: "L1", expiry: "2030-01-01", qty: 2, uomId: box, lineTotalCents: 0 }], userId: staff.owner });
    await db.run("UPDATE product_uoms SET factor = 10 WHERE id = ?", [box]);
    open(await productRow(productId));
    await settle();
    const text = "Past deliveries used 12 per box; you typed 10.";
    expect(screen.getByText(text, { exact: false })).toBeTruthy();
    await press("Dismiss");
    expect(screen.queryByText(text, { exact: false })).toBeNull();
    await typeIn(within(packRow(0)).getByRole("textbox", { name: /per unit/ }), "11");
    expect(screen.getByText("Past deliveries used 12 per box; you typed 11.", { exact: false })).toBeTruthy();
  });

  it("stops a row with only a price, before anything is written", async () => {
    open(null);
    await settle();
    await newProduct();
    await press("Add pack size");
    await typeIn(packRow(0).querySelector("input[inputmode=decimal]")!, "1.00");
    await save();
    expect(screen.getByText("Pack name · tablets per unit · Selling price")).toBeTruthy();
    expect(await db.get("SELECT id FROM products")).toBeUndefined();
  });

  it("marks two rows of one name and shows the operation's refusal", async () => {
    const { onSaved } = open(null);
    await settle();
    await newProduct();
    await addPack("Box", "10", "1.00");
    await addPack("box ", "20", "2.00");
    const names = screen.getAllByRole("textbox", { name: "Pack name" });
    expect(names.map((n) => n.getAttribute("aria-invalid"))).toEqual(["true", "true"]);
    await save();
    expect(onSaved).not.toHaveBeenCalled();
    expect(await db.get("SELECT id FROM products")).toBeUndefined();
    expect(screen.getByText(/^Two pack sizes are both called "Box": give each its own name\.$/)).toBeTruthy();
  });

  it("refuses a pack barcode another product has", async () => {
    const other = await addProduct(db, { name: "Other" });
    await db.run("UPDATE products SET barcode = '8850000000017' WHERE id = ?", [other]);
    open(null);
    await settle();
    await newProduct();
    await addPack("Box", "10", "1.00");
    await press("Add barcode");
    await typeIn(within(packRow(0)).getByRole("textbox", { name: "Barcode" }), "8850000000017");
    await save();
    expect(screen.getByText("Barcode 8850000000017: already used by another item or pack")).toBeTruthy();
  });

  it("sends removed saved packs: a used one is deactivated, an unused one deleted", async () => {
    const productId = await addProduct(db, { name: "Cetirizine" });
    const used = await addPackUnit(db, { productId, nameEn: "Box", factor: 10 });
    await addPackUnit(db, { productId, nameEn: "Strip", factor: 5 });
    const supplierId = await addSupplier(db);
    await postDelivery(db, { supplierId, lines: [{ productId, batchNo: "L1", expiry: "2030-01-01", qty: 1, uomId: used, lineTotalCents: 0 }], userId: staff.owner });
    const { onSaved } = open(await productRow(productId));
    await settle();
    await act(async () => void fireEvent.click(within(packRow(1)).getByRole("button", { name: "Cancel" })));
    await act(async () => void fireEvent.click(within(packRow(0)).getByRole("button", { name: "Cancel" })));
    await save();
    expect(onSaved).toHaveBeenCalledWith(false, productId);
    expect(await db.all("SELECT name_en, active FROM product_uoms ORDER BY id")).toEqual([{ name_en: "Box", active: 0 }]);
  });
});

describe("the preview's packs", () => {
  // Named as the register names them: the Khmer name on a Khmer screen, the English one where none is given.
  it.each([
    ["en", "One stock total. Sell by strip of 10, box of 10 strips or case.", ["Box of 10 strips$11.00", "Case of 100$95.00"], "box of 10 strips", "2 boxes of 10 strips × 1020"],
    ["km", "ស្តុកសរុបតែមួយ។ លក់ជា បន្ទះមាន 10, ប្រអប់ 10 បន្ទះ ឬ case។", ["ប្រអប់ 10 បន្ទះ$11.00", "Case នៃ 100$95.00"], "ប្រអប់ 10 បន្ទះ", "2 ប្រអប់ 10 បន្ទះ × 1020"],
  ] as const)("in %s", async (lang, note, prices, boxName, received) => {
    const productId = await addProduct(db, { name: "Ibuprofen 400 mg", unit: "strip of 10", priceCents: 90 });
    const box = await addPackUnit(db, { productId, nameEn: "box of 10 strips", factor: 10, priceCents: 1100 });
    await db.run("UPDATE product_uoms SET name_km = 'ប្រអប់ 10 បន្ទះ' WHERE id = ?", [box]);
    await addPackUnit(db, { productId, nameEn: "Case", factor: 100, priceCents: 9500 });
    open(await productRow(productId), "owner", lang);
    await settle();
    const preview = document.querySelector(".mf-preview")!;
    expect(preview.querySelector(".mf-pv-note")!.textContent).toBe(note);
    expect(Array.from(preview.querySelectorAll(".mf-pv-prices .kv"), (r) => r.textContent).slice(1)).toEqual(prices);
    // Stock received in boxes: the unit choice and the preview's line name the box the same way.
    await press(translate(lang, "add_stock"));
    await typeIn(within(stockRow(0)).getByRole("textbox", { name: translate(lang, "quantity") }), "2");
    const unit = within(stockRow(0)).getByRole("combobox") as HTMLSelectElement;
    await act(() => void fireEvent.change(unit, { target: { value: packRow(0).dataset.pack } }));
    expect(unit.selectedOptions[0].textContent).toBe(boxName);
    expect(preview.querySelector(".mf-pv-rows .kv")!.textContent).toBe(received);
  });
});

describe("figures past anything real", () => {
  const TOO_BIG = "That amount is far too large. Was a barcode scanned into the field?";
  const SCAN = "8851234500031";
  it.each([
    ["the price", async () => typeIn(byId("mf-price"), SCAN)],
    ["a pack's size", async () => addPack("box", SCAN, "1.00")],
    ["a pack's price", async () => addPack("box", "10", SCAN)],
    ["10,001 boxes of 100 as opening stock", async () => {
      await addPack("box of 100", "100", "8.00");
      await typeIn(within(stockRow(0)).getByRole("textbox", { name: "Quantity" }), "10001");
      await act(() => void fireEvent.change(within(stockRow(0)).getByRole("combobox"), { target: { value: packRow(0).dataset.pack } }));
    }],
    ["an opening stock's cost", async () => {
      await typeIn(within(stockRow(0)).getByRole("textbox", { name: "Quantity" }), "3");
      await typeIn(stockRow(0).querySelector("input[inputmode=decimal]")!, SCAN);
    }],
  ])("%s is named in its field and nothing is saved", async (_name, fill) => {
    await addSupplier(db);
    const writes = recording(db);
    const { onSaved } = open(null, "owner", "en", writes.db);
    await settle();
    await newProduct();
    await typeIn(byId("mf-expiry"), "2030-01-01");
    await fill();
    expect(screen.getAllByText(TOO_BIG)).toHaveLength(1);
    await save();
    expect(onSaved).not.toHaveBeenCalled();
    // The form stops it before the ledger is asked: no statement is sent, and
    // the ledger's own English refusal never shows.
    expect(writes.sent).toEqual([]);
    expect(document.body.textContent).not.toContain("beyond any real");
    expect(await db.get("SELECT COUNT(*) AS n FROM products")).toEqual({ n: 0 });
  });

  it("sizes, quantities, prices and costs typed in Khmer digits are the same digits, all ten of them", async () => {
    await addSupplier(db);
    const { onSaved } = open(null);
    await settle();
    await newProduct("Amoxicillin", "០.៩៥");
    await addPack("box", "១០", "៩,៤០");
    expect(within(packRow(0)).getByRole("textbox", { name: /per unit/ })).toHaveProperty("value", "10");
    await typeIn(within(stockRow(0)).getByRole("textbox", { name: "Quantity" }), "៣");
    expect(within(stockRow(0)).getByRole("textbox", { name: "Quantity" })).toHaveProperty("value", "3");
    await typeIn(stockRow(0).querySelector("input[inputmode=decimal]")!, "១២៦.៧៨");
    await typeIn(byId("mf-expiry"), "2030-01-01");
    await save();
    expect(onSaved).toHaveBeenCalledExactlyOnceWith(true, expect.any(Number));
    expect(await db.get("SELECT price_cents FROM products")).toEqual({ price_cents: 95 });
    expect(await db.get("SELECT factor, price_cents FROM product_uoms")).toEqual({ factor: 10, price_cents: 940 });
    // $126.78 for 3 tablets.
    expect(await db.get("SELECT qty_received, unit_cost_mcents FROM product_batches")).toEqual({ qty_received: 3, unit_cost_mcents: 4_226_000 });
  });
});

describe("opening stock", () => {
  it("saves boxes and tablets as one purchase: one batch per row, one batch number and expiry, the next LOT number", async () => {
    const other = await addProduct(db, { name: "Older" });
    await addBatch(db, { productId: other, batchNo: "LOT-0007", qty: 1 });
    await addBatch(db, { productId: other, batchNo: "lot-0012", qty: 1 });
    await addSupplier(db, "Zuellig");
    const { onSaved } = open(null);
    await settle();
    await newProduct();
    await addPack("box of 100", "100", "8.00");
    await typeIn(within(stockRow(0)).getByRole("textbox", { name: "Quantity" }), "2");
    await act(() => void fireEvent.change(within(stockRow(0)).getByRole("combobox"), { target: { value: packRow(0).dataset.pack } }));
    await typeIn(stockRow(0).querySelector("input[inputmode=decimal]")!, "12.00");
    await press("Add another unit");
    await typeIn(within(stockRow(1)).getByRole("textbox", { name: "Quantity" }), "5");
    await typeIn(byId("mf-expiry"), "2027-06-30");
    expect(within(stockRow(0)).getByText("200 tablets")).toBeTruthy();
    expect(screen.getByText("205")).toBeTruthy();
    expect(screen.getByText("2 boxes of 100 × 100")).toBeTruthy();
    await save();
    expect(onSaved).toHaveBeenCalledExactlyOnceWith(true, expect.any(Number));
    expect(await db.all("SELECT COUNT(*) AS n FROM purchases")).toEqual([{ n: 1 }]);
    const batches = await db.all(
      "SELECT batch_no, expiry, qty_received, unit_cost_mcents FROM product_batches WHERE product_id != ? ORDER BY id",
      [other],
    );
    expect(batches).toEqual([
      { batch_no: "LOT-0013", expiry: "2027-06-30", qty_received: 200, unit_cost_mcents: 6000 },
      { batch_no: "LOT-0013", expiry: "2027-06-30", qty_received: 5, unit_cost_mcents: 0 },
    ]);
  });

  it.each([
    ["No expiry", true, "", "9999-12-31"],
    ["a past date as typed", false, "2020-01-02", "2020-01-02"],
  ])("stores %s", async (_name, noExpiry, typed, stored) => {
    await addSupplier(db);
    open(null);
    await settle();
    await newProduct();
    await typeIn(within(stockRow(0)).getByRole("textbox", { name: "Quantity" }), "3");
    if (typed) await typeIn(byId("mf-expiry"), typed);
    if (noExpiry) await act(() => void fireEvent.click(screen.getByRole("checkbox", { name: "No expiry" })));
    await save();
    expect(await db.get("SELECT batch_no, expiry FROM product_batches")).toEqual({ batch_no: "LOT-0001", expiry: stored });
  });

  it("a product whose only stock row is empty or zero saves without a delivery, demanding no supplier or expiry", async () => {
    const { onSaved } = open(null);
    await settle();
    await newProduct();
    await typeIn(within(stockRow(0)).getByRole("textbox", { name: "Quantity" }), "0");
    await save();
    expect(onSaved).toHaveBeenCalledExactlyOnceWith(false, expect.any(Number));
    expect(await db.get("SELECT COUNT(*) AS n FROM purchases")).toEqual({ n: 0 });
  });

  it("without suppliers shows — and asks for one; + adds it and chooses it", async () => {
    const { onSaved } = open(null);
    await settle();
    await newProduct();
    expect((byId("mf-supplier") as unknown as HTMLSelectElement).selectedOptions[0].text).toBe("—");
    await typeIn(within(stockRow(0)).getByRole("textbox", { name: "Quantity" }), "3");
    await act(() => void fireEvent.click(screen.getByRole("checkbox", { name: "No expiry" })));
    await save();
    expect(screen.getByText("Choose a supplier first (use + to add one)")).toBeTruthy();
    await press("New supplier");
    await typeIn(byId("mf-supplier"), " Mekong Pharma ");
    await press("Save");
    await settle();
    expect(screen.getByText("Supplier added")).toBeTruthy();
    expect((byId("mf-supplier") as unknown as HTMLSelectElement).selectedOptions[0].text).toBe("Mekong Pharma");
    await save();
    expect(onSaved).toHaveBeenCalledExactlyOnceWith(true, expect.any(Number));
    expect(await db.get("SELECT s.name FROM purchases p JOIN suppliers s ON s.id = p.supplier_id")).toEqual({ name: "Mekong Pharma" });
  });
});

describe("inline supplier", () => {
  it("a failed add warns and keeps the typed name; Escape goes back to the choice", async () => {
    const run = db.run.bind(db);
    vi.spyOn(db, "run").mockImplementation((sql, params) =>
      sql.startsWith("INSERT INTO suppliers") ? Promise.reject(new Error("disk full")) : run(sql, params),
    );
    open(null);
    await settle();
    await press("New supplier");
    await typeIn(byId("mf-supplier"), "Mekong Pharma");
    await act(async () => void fireEvent.keyDown(byId("mf-supplier"), { key: "Enter" }));
    await settle();
    expect(screen.getByText("Supplier ✗")).toBeTruthy();
    expect(byId("mf-supplier").value).toBe("Mekong Pharma");
    await act(async () => void fireEvent.keyDown(byId("mf-supplier"), { key: "Escape" }));
    expect(byId("mf-supplier").tagName).toBe("SELECT");
    expect(await db.get("SELECT COUNT(*) AS n FROM suppliers")).toEqual({ n: 0 });
  });
});

describe("base-unit split", () => {
  async function bottles() {
    const productId = await addProduct(db, { name: "Multivitamin", unit: "bottle of 30", priceCents: 850 });
    await addBatch(db, { productId, qty: 12 });
    return productId;
  }

  it("is offered to the owner editing a stored product only", async () => {
    const productId = await bottles();
    open(await productRow(productId), "pharmacist");
    await settle();
    expect(screen.queryByText("Sell smaller units…")).toBeNull();
    cleanup();
    open(null);
    await settle();
    expect(screen.queryByText("Sell smaller units…")).toBeNull();
  });

  async function fillSplit(factor: string, lang: Lang = "en") {
    await press(translate(lang, "split_pack"));
    await typeIn(byId("mf-split-unit"), " tablet ");
    await typeIn(byId("mf-split-factor"), factor);
    await typeIn(byId("mf-split-price"), "0.30");
  }

  it.each([
    ["en", "12 bottles of 30 in stock will become 360 tablets", "12 bottles of 30 in stock will become 1,200 tablets"],
    ["km", "12 ដបមាន 30 ក្នុងស្តុក នឹងក្លាយជា 360 គ្រាប់", "12 ដបមាន 30 ក្នុងស្តុក នឹងក្លាយជា 1,200 គ្រាប់"],
  ] as const)("stays disabled without a preview at factor 1, and previews at 30 and 100, grouped (%s)", async (lang, at30, at100) => {
    open(await productRow(await bottles()), "owner", lang);
    await settle();
    await fillSplit("1", lang);
    const go = screen.getByRole("button", { name: translate(lang, "split_go") }) as HTMLButtonElement;
    expect(go.disabled).toBe(true);
    expect(document.querySelector(".mf-split-preview")).toBeNull();
    await typeIn(byId("mf-split-factor"), "30");
    expect(go.disabled).toBe(false);
    expect(document.querySelector(".mf-split-preview")!.textContent).toBe(at30);
    await typeIn(byId("mf-split-factor"), "100");
    expect(document.querySelector(".mf-split-preview")!.textContent).toBe(at100);
  });

  it("names a factor past any real pack beside it and stays disabled", async () => {
    open(await productRow(await bottles()));
    await settle();
    await fillSplit("8851234500031");
    expect(screen.getByText("That amount is far too large. Was a barcode scanned into the field?")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Convert product" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    // The new unit typed as "tablet": its plural in English, its Khmer word on a Khmer screen.
    ["en", "bottle of 30", "bottles of 30", "tablets"],
    ["km", "ដបមាន 30", "ដបមាន 30", "គ្រាប់"],
  ] as const)("asks in its own dialog in %s, naming the unit %s: No changes nothing, Yes converts once per press", async (lang, unit, units, newUnits) => {
    const word = (key: string) => translate(lang, key);
    const productId = await bottles();
    const { onSaved } = open(await productRow(productId), "owner", lang);
    await settle();
    await fillSplit("30", lang);
    expect(document.querySelector(".mf-split-preview")!.textContent).toBe(
      translateWith(lang, "split_preview", { n: 12, u: units, m: 360, nu: newUnits }),
    );
    await press(word("split_go"));
    expect(await answerQuestion(word("cancel"))).toEqual({
      title: word("split_go"),
      text: translateWith(lang, "split_confirm", { p: "Multivitamin", u: unit, f: 30, nu: newUnits }),
      buttons: [word("close"), word("cancel"), word("split_go")],
    });
    await settle();
    expect(await db.get("SELECT unit FROM products WHERE id = ?", [productId])).toEqual({ unit: "bottle of 30" });
    expect(onSaved).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: word("split_go") })).toBeTruthy();

    await act(async () => {
      const go = screen.getByRole("button", { name: word("split_go") });
      fireEvent.click(go);
      fireEvent.click(go);
    });
    await answerQuestion(word("split_go"));
    await settle();
    expect(screen.getByText(word("split_done"))).toBeTruthy();
    expect(onSaved).toHaveBeenCalledExactlyOnceWith(false, expect.any(Number));
    expect(await db.get("SELECT unit, price_cents FROM products WHERE id = ?", [productId])).toEqual({ unit: "tablet", price_cents: 30 });
    expect(await db.get("SELECT SUM(qty_remaining) AS n FROM product_batches")).toEqual({ n: 360 });
  });

  it("a held return is refused with its message", async () => {
    const productId = await bottles();
    const { onSaved } = open(await productRow(productId));
    await settle();
    await fillSplit("30");
    await db.run("PRAGMA foreign_keys = OFF");
    await db.run(
      "INSERT INTO return_holds(created_at, return_sale_id, return_line_id, product_id, batch_id, qty, status) VALUES('2024-01-01', 1, 1, ?, 1, 1, 'held')",
      [productId],
    );
    await press("Convert product");
    await answerQuestion("Convert product");
    await settle();
    expect(screen.getByText("Decide the held returns of this product before changing its base unit.")).toBeTruthy();
    expect(await db.get("SELECT unit FROM products WHERE id = ?", [productId])).toEqual({ unit: "bottle of 30" });
    expect(onSaved).not.toHaveBeenCalled();
  });
});
