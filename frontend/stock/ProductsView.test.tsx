// @vitest-environment jsdom
// The products list over an in-memory database, under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { addBatch, addPackUnit, addUser } from "../test/ledgerFixtures";
import { renderWithApp, settleScreen } from "../test/appHarness";
import { pictureReads } from "../test/db";
import { scrollingPage, type ScrollingPage } from "../test/pageScroll";
import { ProductsView } from "./ProductsView";

let db: DbAdapter;
let user: { id: number; name: string; role: string; pin_hash: null; active: number };

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner" });
  user = { id, name: "Sophea", role: "owner", pin_hash: null, active: 1 };
});

afterEach(async () => {
  await settleScreen();
  cleanup();
  vi.restoreAllMocks();
  await db.close();
});

async function product(p: { name: string; unit?: string; reorder?: number; image?: string | null; brand?: string; form?: string }) {
  await db.run(
    "INSERT INTO products(name, brand, form, unit, price_cents, reorder_point, image, created_at) VALUES(?,?,?,?,?,?,?,?)",
    [p.name, p.brand ?? null, p.form ?? null, p.unit ?? "tablet", 305, p.reorder ?? 0, p.image ?? null, "2024-01-01T00:00:00.000Z"],
  );
  return db.lastId();
}

const rowOf = (name: string) => screen.getByText(name).closest("tr") as HTMLTableRowElement;

async function show(lang: "en" | "km" = "en") {
  renderWithApp(<ProductsView />, { db, user, lang });
  await screen.findByText("Alpha");
}

/** Save pressed once the editor has read what it shows, as a person sees it offered. */
async function save() {
  const button = screen.getByRole("button", { name: "Save medicine" }) as HTMLButtonElement;
  await waitFor(() => expect(button.disabled).toBe(false));
  act(() => void fireEvent.click(button));
}

describe("rows", () => {
  beforeEach(async () => {
    const alpha = await product({ name: "Alpha", reorder: 10, brand: "Acme", form: "Cream", unit: "Tube" });
    await addBatch(db, { productId: alpha, qty: 10 });
    const beta = await product({ name: "Beta", reorder: 10, unit: "strip of 10" });
    await addBatch(db, { productId: beta, qty: 9 });
    await addBatch(db, { productId: beta, batchNo: "B2", qty: 50, blocked: true });
    await addBatch(db, { productId: beta, batchNo: "B3", qty: 50, expiry: "2020-01-01" });
    const gamma = await product({ name: "Gamma", reorder: 0 });
    await addBatch(db, { productId: gamma, qty: 1200 });
    await product({ name: "Delta", image: "https://example.com/x.png" });
    await addPackUnit(db, { productId: gamma, nameEn: "box of 100", factor: 100 });
  });

  it("shows the stock badge from sellable stock against the reorder point, its count grouped", async () => {
    await show();
    expect(within(rowOf("Alpha")).getByText("10").className).toContain("bdg-good");
    expect(within(rowOf("Beta")).getByText("Low · 9").className).toContain("bdg-warn");
    expect(within(rowOf("Gamma")).getByText("1,200").className).toContain("bdg-good");
    expect(within(rowOf("Delta")).getByText("Out of stock").className).toContain("bdg-bad");
  });

  it("shows brand and form, units with packs, and the price in both currencies", async () => {
    await show();
    expect(within(rowOf("Alpha")).getByText("Acme · Cream")).toBeTruthy();
    expect(within(rowOf("Gamma")).getByText("box of 100")).toBeTruthy();
    const delta = rowOf("Delta");
    expect(within(delta).getByText("$3.05")).toBeTruthy();
    expect(within(delta).getByText("≈ 12,500៛")).toBeTruthy();
  });

  it("in Khmer writes known unit words in Khmer and other units as stored", async () => {
    await show("km");
    expect(within(rowOf("Alpha")).queryByText("Tube")).toBeNull();
    expect(within(rowOf("Beta")).getByText("បន្ទះមាន 10")).toBeTruthy();
    expect(within(rowOf("Delta")).getByText("≈ 12.500៛")).toBeTruthy();
    // Counts group as on every other Khmer screen.
    expect(within(rowOf("Gamma")).getByText("1,200").className).toContain("bdg-good");
  });

  it("shows a stored text that is no picture's data URL as the empty frame, fetching nothing", async () => {
    await show();
    expect(rowOf("Delta").querySelector("img")).toBeNull();
    expect(rowOf("Delta").querySelector(".pthumb-empty")).not.toBeNull();
    expect(document.querySelector('img[src^="https:"]')).toBeNull();
  });

  it("filters by the trimmed search text and says when nothing matches", async () => {
    await show();
    const search = screen.getByRole("searchbox");
    act(() => void fireEvent.change(search, { target: { value: "  ALP " } }));
    expect(screen.queryByText("Beta")).toBeNull();
    expect(screen.getByText("Alpha")).toBeTruthy();
    act(() => void fireEvent.change(search, { target: { value: "zzz" } }));
    expect(screen.getByText("Nothing matches that search.")).toBeTruthy();
  });
});

describe("loading", () => {
  it("a failing read leaves its part out and shows the rest", async () => {
    await db.run("INSERT INTO categories(code, name_en, name_km) VALUES('pain','Pain','ឈឺ')");
    const alpha = await product({ name: "Alpha", reorder: 5 });
    await db.run("UPDATE products SET category_id = 1 WHERE id = ?", [alpha]);
    await addBatch(db, { productId: alpha, qty: 3 });
    const all = db.all.bind(db);
    vi.spyOn(db, "all").mockImplementation((sql, params) =>
      sql.includes("FROM product_uoms") ? Promise.reject(new Error("disk I/O error")) : all(sql, params),
    );
    await show();
    await waitFor(() => expect(within(rowOf("Alpha")).getByText("Low · 3")).toBeTruthy());
    expect(within(rowOf("Alpha")).getByText("Pain")).toBeTruthy();
  });
});

describe("the editor from the list", () => {
  it("Back does not reload; a save reloads once with one toast; the search survives", async () => {
    await product({ name: "Alpha" });
    const listed = vi.spyOn(db, "all");
    await show();
    const search = screen.getByRole("searchbox");
    act(() => void fireEvent.change(search, { target: { value: "alp" } }));
    const loads = () => listed.mock.calls.filter(([sql]) => sql.includes("FROM products WHERE active = 1 ORDER BY name")).length;
    const before = loads();

    act(() => void fireEvent.click(within(rowOf("Alpha")).getByRole("button", { name: "Edit" })));
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Back to products" })));
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("alp");
    expect(loads()).toBe(before);

    act(() => void fireEvent.click(within(rowOf("Alpha")).getByRole("button", { name: "Edit" })));
    act(() => void fireEvent.change(document.getElementById("mf-name")!, { target: { value: "Alpha cream" } }));
    await save();
    await screen.findByRole("searchbox");
    await waitFor(() => expect(screen.getByText("Alpha cream").closest("tr")).not.toBeNull());
    expect(screen.getAllByText("Medicine saved")).toHaveLength(1);
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("alp");
    await waitFor(() => expect(loads()).toBe(before + 1));
  });
});

describe("the way back to the list", () => {
  // A list long enough to be drawn as seen: a row far down is in the document
  // only where the way back brought the list to it.
  const N = 120;
  const nameOf = (i: number) => `Product ${String(i).padStart(3, "0")}`;
  let page: ScrollingPage;
  beforeEach(async () => {
    for (let i = 0; i < N; i++) await product({ name: nameOf(i) });
    page = scrollingPage((N + 1) * 100);
    renderWithApp(<ProductsView />, { db, user });
    await screen.findByText(nameOf(0));
  });
  afterEach(() => {
    cleanup();
    page.restore();
  });

  const editOf = (name: string) => within(rowOf(name)).getByRole("button", { name: "Edit" });
  /** The row the focus is in: its place in the list and its product, and whether the list's top is drawn too. */
  const focusedRow = () => {
    const row = document.activeElement?.closest<HTMLElement>("tr[data-index]");
    return {
      index: Number(row?.dataset.index),
      name: row?.querySelector(".prod-cell b")?.textContent,
      topDrawn: document.querySelector('.prod-tbl tr[data-index="0"]') !== null,
      edit: document.activeElement?.classList.contains("prod-edit"),
    };
  };

  it("brings back the row left far down, saved or not; one that moved shows where it now is, the search giving way", async () => {
    expect(screen.queryByText(nameOf(100))).toBeNull();
    await page.scroll(95 * 56);
    act(() => void fireEvent.click(editOf(nameOf(100))));
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Back to products" })));
    await waitFor(() => expect(focusedRow()).toEqual({ index: 100, name: nameOf(100), topDrawn: false, edit: true }));

    // Renamed, the fifth product moves from the top to the list's end.
    await page.scroll(0);
    act(() => void fireEvent.change(screen.getByRole("searchbox"), { target: { value: nameOf(5) } }));
    act(() => void fireEvent.click(editOf(nameOf(5))));
    act(() => void fireEvent.change(document.getElementById("mf-name")!, { target: { value: "Zeta" } }));
    await save();
    await waitFor(() => expect(focusedRow()).toEqual({ index: N - 1, name: "Zeta", topDrawn: false, edit: true }));
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("");
  });

  it("shows a new product once saved, with the focus on it", async () => {
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Add medicine" })));
    act(() => void fireEvent.change(document.getElementById("mf-name")!, { target: { value: "Quinine 300 mg" } }));
    act(() => void fireEvent.change(document.getElementById("mf-unit")!, { target: { value: "tube" } }));
    act(() => void fireEvent.change(document.getElementById("mf-price")!, { target: { value: "1.50" } }));
    await save();
    await waitFor(() => expect(focusedRow()).toEqual({ index: N, name: "Quinine 300 mg", topDrawn: false, edit: true }));
  });
});

describe("pictures", () => {
  it("the list reads none; a row's picture comes by itself, and the editor reads its own", async () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    await product({ name: "Alpha", image: png });
    await product({ name: "Beta" });
    const all = vi.spyOn(db, "all");
    await show();
    await waitFor(() => expect(rowOf("Alpha").querySelector("img")?.getAttribute("src")).toBe(png));
    expect(rowOf("Beta").querySelector("img")).toBeNull();
    // Alpha's picture alone, by id: Beta has none to ask for.
    expect(pictureReads(all.mock.calls)).toEqual(["SELECT id, image FROM products WHERE id IN (?)"]);
    act(() => void fireEvent.click(within(rowOf("Alpha")).getByRole("button", { name: "Edit" })));
    await waitFor(() => expect(document.querySelector(".mf-photo img")?.getAttribute("src")).toBe(png));
  });
});
