// @vitest-environment jsdom
// The product editor over an in-memory database, under StrictMode, with a
// stand-in look-up whose answers the tests release one by one.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { Modal } from "../shell/ui";
import { translate } from "../i18n";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { ProductRow } from "../ledger/catalogue";
import { addBatch, addUser } from "../test/ledgerFixtures";
import { landReads, renderWithApp, settleScreen } from "../test/appHarness";
import type { CatalogSuggestion, LookupResult } from "./lookup";
import { setLookupLoader } from "./lookupLoader";
import { ProductEditor } from "./ProductEditor";

vi.mock("./image", () => ({ fileToThumb: vi.fn() }));
const image = await import("./image");

let db: DbAdapter;
let user: { id: number; name: string; role: string; pin_hash: null; active: number };

interface PendingLookup {
  code: string;
  progress?: (label: string) => void;
  answer: (r: LookupResult | null) => Promise<void>;
}

/** The look-up stand-in: searches answer `catalog`; each barcode look-up waits for the test. */
function fakeLookup(catalog: CatalogSuggestion[] = []) {
  const searches: string[] = [];
  const lookups: PendingLookup[] = [];
  setLookupLoader(async () => ({
    async searchCatalog(query) {
      searches.push(query);
      return catalog;
    },
    lookupBarcode(code, progress) {
      return new Promise((resolve) => {
        lookups.push({ code, progress, answer: (r) => act(async () => resolve(r)) });
      });
    },
  }));
  return { searches, lookups };
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  db = await createBrowserAdapter();
  await migrate(db);
  const id = await addUser(db, { name: "Sophea", role: "owner" });
  user = { id, name: "Sophea", role: "owner", pin_hash: null, active: 1 };
  // No test reaches the network: each that looks up sets its own answers.
  fakeLookup();
});

afterEach(async () => {
  await settleScreen();
  cleanup();
  setLookupLoader(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
  await db.close();
});

async function insertProduct(p: Partial<ProductRow> & { name: string }): Promise<ProductRow> {
  await db.run(
    "INSERT INTO products(name, unit, price_cents, barcode, reorder_point, image, created_at) VALUES(?,?,?,?,?,?,?)",
    [p.name, p.unit ?? "tablet", p.price_cents ?? 100, p.barcode ?? null, p.reorder_point ?? 10, p.image ?? null, "2024-01-01T00:00:00.000Z"],
  );
  return (await db.get<ProductRow>("SELECT * FROM products WHERE id = ?", [await db.lastId()]))!;
}

/** The editor, once its lists and stock are read. */
async function open(existing: ProductRow | null = null) {
  const onSaved = vi.fn();
  const onClose = vi.fn();
  renderWithApp(<ProductEditor existing={existing} onSaved={onSaved} onClose={onClose} />, { db, user });
  await landReads();
  return { onSaved, onClose };
}

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const type = (id: string, value: string) => act(() => void fireEvent.change(field(id), { target: { value } }));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
/** Lets the loads of the editor land. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const suggestionList = () => screen.queryByRole("listbox");
const saveButton = () => screen.getByRole("button", { name: /^(Save medicine|…)$/ }) as HTMLButtonElement;

describe("name suggestions", () => {
  const names = ["Aspirin", "aspirin", "Aspirin 81", "Aspirin C", "Asp 1", "Asp 2", "Asp 3", "Asp 4", "Asp 5", "Asp 6"];

  it("searches 250 ms after the last key from 3 characters on, at most 8 names, none twice", async () => {
    const look = fakeLookup(names.map((name, i) => ({ code: String(i), name })));
    await open();
    act(() => field("mf-name").focus());
    await type("mf-name", "as");
    await wait(1000);
    expect(look.searches).toEqual([]);

    await type("mf-name", "asp");
    await wait(200);
    await type("mf-name", "aspi");
    await wait(249);
    expect(look.searches).toEqual([]);
    await wait(1);
    expect(look.searches).toEqual(["aspi"]);
    const shown = Array.from(suggestionList()!.querySelectorAll("button")).map((o) => o.textContent);
    expect(shown).toEqual(["Aspirin", "Aspirin 81", "Aspirin C", "Asp 1", "Asp 2", "Asp 3", "Asp 4", "Asp 5"]);
  });

  it("choosing one sets only the name and starts no search", async () => {
    const look = fakeLookup([{ code: "1", name: "Aspirin 81", brand: "Bayer", strength: "81 mg" }]);
    await open();
    act(() => field("mf-name").focus());
    await type("mf-name", "aspi");
    await wait(250);
    act(() => void fireEvent.mouseDown(within(suggestionList()!).getByText("Aspirin 81")));
    await wait(1000);
    expect(field("mf-name").value).toBe("Aspirin 81");
    expect(field("mf-strength").value).toBe("");
    expect(look.searches).toEqual(["aspi"]);
    expect(suggestionList()).toBeNull();
  });

  it("never runs for an existing product", async () => {
    const look = fakeLookup([{ code: "1", name: "Aspirin" }]);
    await open(await insertProduct({ name: "Old" }));
    await type("mf-name", "aspirin");
    await wait(1000);
    expect(look.searches).toEqual([]);
  });
});

describe("barcode look-up", () => {
  it.each([
    ["7 digits", "1234567", null],
    ["8 digits", "12345678", "12345678"],
    ["digits among other signs", "885-1234-5", "88512345"],
    ["Khmer digits, as a Khmer keyboard types them", "៨៨៥១២៣៤៥", "88512345"],
  ])("%s: %j looks up %j after 700 ms", async (_, typed, asked) => {
    const look = fakeLookup();
    await open();
    await type("mf-barcode", typed);
    await wait(699);
    expect(look.lookups).toHaveLength(0);
    await wait(1);
    expect(look.lookups.map((l) => l.code)).toEqual(asked === null ? [] : [asked]);
  });

  it("does not look up an existing product's own barcode", async () => {
    const look = fakeLookup();
    await open(await insertProduct({ name: "Ibuprofen", barcode: "8851234500031" }));
    await type("mf-barcode", "8851234500031 ");
    await wait(1000);
    expect(look.lookups).toHaveLength(0);
  });

  it("fills blank fields only, never the dosage form, and says where from", async () => {
    const look = fakeLookup();
    await open();
    await type("mf-name", "Typed name");
    act(() => void fireEvent.click(screen.getByRole("button", { name: "More details" })));
    await type("mf-generic", "Typed generic");
    await type("mf-barcode", "88512345");
    await wait(700);
    expect(screen.getByText("Searching online product databases…")).toBeTruthy();
    act(() => look.lookups[0].progress?.("catalog"));
    expect(screen.getByText("Searching the built-in catalog…")).toBeTruthy();
    await look.lookups[0].answer({
      name: "Found",
      brand: "Found brand",
      generic: "Found generic",
      strength: "5 mg",
      form: "Cream",
      unit: "tube",
      source: "local",
    });
    expect(field("mf-name").value).toBe("Typed name");
    expect(field("mf-brand").value).toBe("Found brand");
    expect(field("mf-generic").value).toBe("Typed generic");
    expect(field("mf-strength").value).toBe("5 mg");
    expect(field("mf-form").value).toBe("");
    // The unit was chosen (tablet), so the result's unit is not taken.
    expect((field("mf-unit") as unknown as HTMLSelectElement).value).toBe("tablet");
    expect(screen.getByText("Details filled from the built-in catalog")).toBeTruthy();
  });

  it("sets the unit only when Other… has no text", async () => {
    const look = fakeLookup();
    await open();
    act(() => void fireEvent.change(field("mf-unit"), { target: { value: "other" } }));
    await type("mf-barcode", "88512345");
    await wait(700);
    await look.lookups[0].answer({ name: "Cream", unit: " Tube ", source: "Open Food Facts" });
    expect((field("mf-unit") as unknown as HTMLSelectElement).value).toBe("tube");
  });

  it("a look-up already running still lands after the barcode is shortened", async () => {
    const look = fakeLookup();
    await open();
    await type("mf-barcode", "88512345");
    await wait(700);
    await type("mf-barcode", "885");
    await wait(1000);
    expect(look.lookups).toHaveLength(1);
    await look.lookups[0].answer({ name: "Late but kept", source: "Open Beauty Facts" });
    expect(field("mf-name").value).toBe("Late but kept");
    expect(screen.getByText("Details filled from Open Beauty Facts")).toBeTruthy();
  });

  it("drops a slower older answer and keeps the last progress label", async () => {
    const look = fakeLookup();
    await open();
    await type("mf-barcode", "11111111");
    await wait(700);
    act(() => look.lookups[0].progress?.("Open Food Facts"));
    await type("mf-barcode", "22222222");
    await wait(700);
    // The new look-up shows the old label until it reports its own.
    expect(screen.getByText("Searching Open Food Facts…")).toBeTruthy();
    await look.lookups[1].answer({ name: "Newer", source: "local" });
    await look.lookups[0].answer({ name: "Older", brand: "Old brand", source: "Open Food Facts" });
    expect(field("mf-name").value).toBe("Newer");
    expect(screen.getByText("Details filled from the built-in catalog")).toBeTruthy();
  });

  it("a look-up or search still waiting when the editor closes never runs", async () => {
    const look = fakeLookup([{ code: "1", name: "Aspirin" }]);
    await open();
    await type("mf-name", "aspirin");
    await type("mf-barcode", "88512345");
    cleanup();
    await wait(1000);
    expect(look.searches).toEqual([]);
    expect(look.lookups).toEqual([]);
  });

  it("importing the editor leaves the look-up loader as it was", async () => {
    vi.resetModules();
    const loader = await import("./lookupLoader");
    const standIn = { searchCatalog: async () => [], lookupBarcode: async () => null };
    loader.setLookupLoader(async () => standIn);
    await import("./ProductEditor");
    expect(await loader.loadLookup()).toBe(standIn);
  });

  it("no answer or a failure says nothing was found", async () => {
    setLookupLoader(async () => ({
      searchCatalog: async () => [],
      lookupBarcode: async () => {
        throw new Error("offline");
      },
    }));
    await open();
    await type("mf-barcode", "88512345");
    await wait(700);
    expect(screen.getByText("No match found online — fill it in by hand")).toBeTruthy();
  });
});

describe("scanner", () => {
  /** Types a code as a wedge scanner does: fast keys, then Enter, outside any field. */
  const scan = (code: string) =>
    act(() => {
      for (const key of [...code, "Enter"]) fireEvent.keyDown(document.body, { key });
    });

  it("a scan replaces the barcode and starts the look-up, except under a dialog", async () => {
    const look = fakeLookup();
    await open();
    await type("mf-barcode", "123");
    act(() => field("mf-barcode").blur());
    scan("8851234500017");
    expect(field("mf-barcode").value).toBe("8851234500017");
    await wait(700);
    expect(look.lookups.map((l) => l.code)).toEqual(["8851234500017"]);

    render(
      <Modal onClose={() => {}}>
        <div className="modal-body">dialog</div>
      </Modal>,
    );
    act(() => (document.activeElement as HTMLElement | null)?.blur());
    scan("4006381333931");
    expect(field("mf-barcode").value).toBe("8851234500017");
  });
});

describe("saving", () => {
  it("stores a riel price through the rate, the reorder point and the unit", async () => {
    const { onSaved } = await open();
    await type("mf-name", "  Test Cream ");
    act(() => void fireEvent.change(field("mf-unit"), { target: { value: "tube" } }));
    act(() => void fireEvent.click(screen.getAllByRole("button", { name: "USD" })[0]));
    await type("mf-price", "12,500");
    expect(screen.getByText("= $3.05")).toBeTruthy();
    await type("mf-reorder", "-5");
    await act(async () => void fireEvent.click(saveButton()));
    await settle();
    // The new product's id, for the list to show it.
    const saved = await db.get<{ id: number }>("SELECT id FROM products");
    expect(onSaved).toHaveBeenCalledExactlyOnceWith(false, saved?.id);
    const row = await db.get("SELECT name, unit, price_cents, reorder_point, barcode, image FROM products");
    expect(row).toEqual({ name: "Test Cream", unit: "tube", price_cents: 305, reorder_point: 0, barcode: null, image: null });
  });

  it("keeps a pasted figure past any real price as typed when the price is left, and says it is far too large", async () => {
    await open();
    await type("mf-price", "99999999999999999999999");
    act(() => void fireEvent.blur(field("mf-price")));
    expect(field("mf-price").value).toBe("99999999999999999999999");
    expect(screen.getByRole("alert").textContent).toBe(translate("en", "amount_too_big"));
    await type("mf-price", "2,5");
    act(() => void fireEvent.blur(field("mf-price")));
    expect(field("mf-price").value).toBe("2.50");
  });

  it("switching the currency empties the amount", async () => {
    await open();
    await type("mf-price", "3.50");
    act(() => void fireEvent.click(screen.getAllByRole("button", { name: "USD" })[0]));
    expect(field("mf-price").value).toBe("");
    expect(screen.getByRole("button", { name: "KHR" })).toBeTruthy();
  });

  it("cannot save with Other… and no unit text", async () => {
    await open();
    await type("mf-name", "Syrup");
    await type("mf-price", "2");
    expect(saveButton().disabled).toBe(false);
    act(() => void fireEvent.change(field("mf-unit"), { target: { value: "other" } }));
    expect(saveButton().disabled).toBe(true);
    await type("mf-price", "2");
    act(() => void fireEvent.change(screen.getByRole("textbox", { name: "Unit name" }), { target: { value: "   " } }));
    expect(saveButton().disabled).toBe(true);
  });

  it("asks before changing the unit of a product with history; declining writes nothing", async () => {
    const product = await insertProduct({ name: "Paracetamol", unit: "Tablet" });
    await addBatch(db, { productId: product.id, qty: 40 });
    const { onSaved } = await open(product);
    await settle();
    expect((field("mf-unit") as unknown as HTMLSelectElement).value).toBe("tablet");
    const before = await db.all("SELECT * FROM audit_log");
    const answer = async (button: string) => {
      await act(async () => void fireEvent.click(saveButton()));
      await settle();
      const question = screen.getByRole("dialog");
      await act(async () => void fireEvent.click(within(question).getByRole("button", { name: button })));
      await settle();
      expect(screen.queryByRole("dialog")).toBeNull();
      return question.textContent;
    };
    const asked = await answer("Cancel");
    expect(asked).toContain('Change the unit from "Tablet" to "tablet"?');
    expect(asked).toContain("the 40 in stock would become 40 tablet");
    expect(onSaved).not.toHaveBeenCalled();
    expect(await db.all("SELECT * FROM audit_log")).toEqual(before);
    expect((await db.get<{ unit: string }>("SELECT unit FROM products"))?.unit).toBe("Tablet");

    await answer("Change the unit");
    expect(onSaved).toHaveBeenCalledExactlyOnceWith(false, product.id);
    expect((await db.get<{ unit: string }>("SELECT unit FROM products"))?.unit).toBe("tablet");
  });

  it("a Save pressed before the product's history is read changes no unit unasked", async () => {
    const product = await insertProduct({ name: "Paracetamol", unit: "Tablet" });
    await addBatch(db, { productId: product.id, qty: 40 });
    const get = db.get.bind(db);
    let letGo = () => {};
    const held = new Promise<void>((done) => (letGo = done));
    vi.spyOn(db, "get").mockImplementation(((sql: string, params) =>
      sql.includes("FROM sale_lines WHERE product_id") ? held.then(() => get(sql, params)) : get(sql, params)) as DbAdapter["get"]);
    const { onSaved } = await open(product);
    act(() => void fireEvent.change(field("mf-unit"), { target: { value: "capsule" } }));
    await act(async () => void fireEvent.click(saveButton()));
    await settle();
    await act(async () => letGo());
    await settle();
    await act(async () => void fireEvent.click(saveButton()));
    await settle();
    expect(screen.getByRole("dialog").textContent).toContain('Change the unit from "Tablet" to "capsule"?');
    expect(onSaved).not.toHaveBeenCalled();
    expect((await db.get<{ unit: string }>("SELECT unit FROM products"))?.unit).toBe("Tablet");
  });

  it("shows a refused save's message and keeps the form", async () => {
    await insertProduct({ name: "Other", barcode: "8851234500031" });
    const { onSaved } = await open();
    await type("mf-name", "New one");
    await type("mf-price", "1");
    await type("mf-barcode", "8851234500031");
    await act(async () => void fireEvent.click(saveButton()));
    await settle();
    expect(screen.getByText("That barcode is already used by another product or pack size.")).toBeTruthy();
    expect(onSaved).not.toHaveBeenCalled();
    expect(field("mf-name").value).toBe("New one");
    expect(saveButton().disabled).toBe(false);
  });
});

describe("picture", () => {
  const thumb = vi.mocked(image.fileToThumb);
  const OLD = "data:image/jpeg;base64,b2xk";

  async function choose(name: string) {
    const input = screen.getByLabelText("Picture") as HTMLInputElement;
    const file = new File(["x"], name, { type: name.endsWith(".png") ? "image/png" : "text/plain" });
    await act(async () => void fireEvent.change(input, { target: { files: [file] } }));
    await settle();
    return input;
  }
  const shownSrc = () => document.querySelector<HTMLImageElement>(".mf-photo img")?.getAttribute("src");

  it("a picture that cannot be read keeps the old one and says so", async () => {
    thumb.mockRejectedValueOnce(new Error("decode"));
    await open(await insertProduct({ name: "Cream", image: OLD }));
    await choose("notes.txt");
    expect(screen.getByText("Picture ✗")).toBeTruthy();
    expect(shownSrc()).toBe(OLD);
  });

  it("a new picture replaces the old and is saved with the product", async () => {
    thumb.mockResolvedValueOnce("data:image/jpeg;base64,bmV3");
    const { onSaved } = await open(await insertProduct({ name: "Cream", image: OLD }));
    const input = await choose("photo.png");
    expect(input.value).toBe("");
    expect(shownSrc()).toBe("data:image/jpeg;base64,bmV3");
    expect(screen.getByRole("button", { name: "Change picture" })).toBeTruthy();
    await act(async () => void fireEvent.click(saveButton()));
    await settle();
    expect(onSaved).toHaveBeenCalledOnce();
    expect((await db.get<{ image: string }>("SELECT image FROM products"))?.image).toBe("data:image/jpeg;base64,bmV3");
  });

  // The list hands the editor its product without the picture; the editor reads it on its own.
  it.each([
    ["held back", () => new Promise<never>(() => undefined)],
    ["failed", () => Promise.reject(new Error("disk I/O error"))],
  ])("a save before the stored picture arrived (its read %s) keeps the stored picture", async (_state, openRead) => {
    const product = await insertProduct({ name: "Cream", image: OLD });
    const all = db.all.bind(db);
    let held = 0;
    let saving = false;
    // Every read the open began (StrictMode begins two); the save's own goes through.
    vi.spyOn(db, "all").mockImplementation(((sql: string, params) => {
      if (saving || !sql.includes("image FROM products")) return all(sql, params);
      held++;
      return openRead();
    }) as DbAdapter["all"]);
    const { onSaved } = await open(product);
    expect(held).toBeGreaterThan(0);
    await type("mf-name", "Cream 10 g");
    saving = true;
    await act(async () => void fireEvent.click(saveButton()));
    await settle();
    expect(onSaved).toHaveBeenCalledOnce();
    expect(await db.get("SELECT name, image FROM products")).toEqual({ name: "Cream 10 g", image: OLD });
  });
});

describe("long names", () => {
  it("a pasted 2,000-character name is cut at 120 and the field says so; a name near the cap counts", async () => {
    fakeLookup();
    await open();
    await type("mf-name", "A".repeat(2000));
    expect(field("mf-name").value).toHaveLength(120);
    expect(field("mf-name").maxLength).toBe(120);
    expect(screen.getByText("At most 120 characters.")).toBeTruthy();
    await type("mf-name", "A".repeat(105));
    expect(screen.getByText("105/120")).toBeTruthy();
    await type("mf-name", "Aspirin");
    expect(screen.queryByText(/\/120$|At most/)).toBeNull();
  });
});
