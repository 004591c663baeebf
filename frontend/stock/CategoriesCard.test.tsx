// @vitest-environment jsdom
// The categories card over an in-memory database, under StrictMode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { recording } from "../test/db";
import { addUser } from "../test/ledgerFixtures";
import { renderWithApp } from "../test/appHarness";
import { CategoriesCard } from "./CategoriesCard";

let db: DbAdapter;
let userId: number;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  userId = await addUser(db, { name: "Sophea", role: "owner" });
  await db.run("INSERT INTO categories(code, name_en, name_km) VALUES('vit','Vitamins','វីតាមីន')");
});

afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  await db.close();
});

async function show(over: DbAdapter = db) {
  renderWithApp(<CategoriesCard />, { db: over, user: { id: userId, name: "Sophea", role: "owner", pin_hash: null, active: 1 } });
  await screen.findAllByDisplayValue("Vitamins");
}

const addField = () => screen.getByPlaceholderText("Add category") as HTMLInputElement;
const addKmField = () => screen.getByPlaceholderText("Khmer name") as HTMLInputElement;
const rowOf = (value: string) => screen.getAllByDisplayValue(value)[0].closest("tr") as HTMLTableRowElement;
const type = (el: Element, value: string) => act(() => void fireEvent.change(el, { target: { value } }));
const codes = () => db.all<{ code: string; name_en: string; name_km: string }>("SELECT code, name_en, name_km FROM categories ORDER BY id");

async function addByEnter(en: string, km = "") {
  await type(addField(), en);
  await type(addKmField(), km);
  await act(async () => void fireEvent.keyDown(addKmField(), { key: "Enter" }));
  await waitFor(() => expect(addField().value).toBe(""));
}

describe("adding", () => {
  it("makes codes from the English name, with the time suffix on a clash", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_042);
    await show();
    await addByEnter("Pain & Fever");
    await addByEnter("Pain / Fever", "ឈឺ");
    expect((await codes()).slice(1)).toEqual([
      { code: "pain-fever", name_en: "Pain & Fever", name_km: "Pain & Fever" },
      { code: "pain-fever-42", name_en: "Pain / Fever", name_km: "ឈឺ" },
    ]);
    expect(screen.getAllByText("Saved").length).toBeGreaterThan(0);
    await waitFor(() => expect(screen.getAllByDisplayValue("Pain / Fever")).toHaveLength(1));
  });

  it("Enter in the Khmer field without an English name only marks the English field", async () => {
    await show();
    await type(addKmField(), "ឈឺ");
    await act(async () => void fireEvent.keyDown(addKmField(), { key: "Enter" }));
    expect(addField().getAttribute("aria-invalid")).toBe("true");
    expect(addField().closest(".field")?.className).toContain("bad");
    expect(await codes()).toHaveLength(1);
    await type(addField(), "P");
    expect(addField().getAttribute("aria-invalid")).toBeNull();
  });

  it("a double Enter adds once", async () => {
    await show();
    await type(addField(), "Skin");
    await act(async () => {
      fireEvent.keyDown(addField(), { key: "Enter" });
      fireEvent.keyDown(addField(), { key: "Enter" });
    });
    await waitFor(() => expect(addField().value).toBe(""));
    await act(async () => void fireEvent.keyDown(addField(), { key: "Enter" }));
    expect((await codes()).map((c) => c.code)).toEqual(["vit", "skin"]);
  });
});

describe("renaming", () => {
  it("shows Save only on a changed row; an emptied Khmer name stores the English name", async () => {
    await show();
    const row = rowOf("Vitamins");
    const [en, km] = within(row).getAllByRole("textbox");
    expect(within(row).queryByRole("button", { name: "Save" })).toBeNull();
    await type(en, "Vitamins!");
    expect(within(row).getByRole("button", { name: "Save" })).toBeTruthy();
    await type(en, "Vitamins");
    expect(within(row).queryByRole("button", { name: "Save" })).toBeNull();

    await type(km, "");
    await act(async () => void fireEvent.click(within(row).getByRole("button", { name: "Save" })));
    await waitFor(() => expect(within(rowOf("Vitamins")).queryByRole("button", { name: "Save" })).toBeNull());
    expect(await codes()).toEqual([{ code: "vit", name_en: "Vitamins", name_km: "Vitamins" }]);
  });

  it("keeps pending edits across a reload of the list", async () => {
    await show();
    await type(within(rowOf("Vitamins")).getAllByRole("textbox")[1], "វីតាមីន ថ្មី");
    await addByEnter("Skin");
    await waitFor(() => expect(screen.getAllByDisplayValue("Skin")).toHaveLength(2));
    expect(screen.getByDisplayValue("វីតាមីន ថ្មី")).toBeTruthy();
  });
});

describe("refused writes", () => {
  it.each([
    ["a rename", "UPDATE categories"],
    ["an add", "INSERT INTO categories"],
  ])("%s shows the message and keeps the text", async (what, statement) => {
    const rec = recording(db, (sql) => (sql.startsWith(statement) ? new Error("UNIQUE constraint failed: categories.code") : undefined));
    await show(rec.db);
    if (what === "a rename") {
      await type(within(rowOf("Vitamins")).getAllByRole("textbox")[0], "Vitamin pills");
      await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Save" })));
    } else {
      await type(addField(), "Skin");
      await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Add category" })));
    }
    await screen.findByText("That could not be done. Details for support: UNIQUE constraint failed: categories.code");
    expect(screen.getByDisplayValue(what === "a rename" ? "Vitamin pills" : "Skin")).toBeTruthy();
    expect(await codes()).toEqual([{ code: "vit", name_en: "Vitamins", name_km: "វីតាមីន" }]);
  });
});
