// @vitest-environment jsdom
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { addBatch, addPackUnit, addProduct, addUser } from "../test/ledgerFixtures";
import { renderWithApp } from "../test/appHarness";
import { translate, translateWith } from "../i18n";
import { LATER_TIMERS, watched } from "../test/db";
import { useApp } from "../shell/appContext";
import { onDisplay, type DisplayState } from "../shell/display";
import { RegisterView } from "./RegisterView";

// Every tile writes its price: counting the calls tells whether tiles rendered again.
const priced = vi.hoisted(() => ({ n: 0 }));
vi.mock("../ledger/money", async (original) => {
  const money = await original<typeof import("../ledger/money")>();
  return {
    ...money,
    formatUsd: (cents: number) => {
      priced.n += 1;
      return money.formatUsd(cents);
    },
  };
});

let db: DbAdapter;
let user: UserRow;
let para: number;
beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  user = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [await addUser(db, { name: "Dara", role: "cashier" })]))!;
  para = await addProduct(db, { name: "Paracetamol", priceCents: 7 });
  await addPackUnit(db, { productId: para, nameEn: "strip of 10", factor: 10, priceCents: 60 });
  await addBatch(db, { productId: para, qty: 500 });
});
afterEach(async () => {
  cleanup();
  await db.close();
});

/** The register with a button that reloads it, as a save on another screen does. */
function Register() {
  const { bumpRefresh } = useApp();
  return (
    <>
      <button onClick={bumpRefresh}>reload</button>
      <RegisterView active />
    </>
  );
}
const tile = (name: string) => screen.findByRole("button", { name: new RegExp(`^${name}`) });

it("publishes the whole sale to the customer display, and the empty sale when it leaves", async () => {
  const seen: DisplayState[] = [];
  const stop = await onDisplay((s) => seen.push(s));
  const { unmount } = renderWithApp(<Register />, { db, user, nameEn: "Lotus", nameKm: "ឡូតុស", rate: 4000 });
  await waitFor(() => expect(seen.at(-1)).toMatchObject({ nameEn: "Lotus", nameKm: "ឡូតុស", rate: 4000, lines: [], done: false }));
  fireEvent.click(await tile("Paracetamol"));
  fireEvent.click(screen.getByRole("button", { name: /^strip of 10/ }));
  fireEvent.click(screen.getByRole("button", { name: /^strip of 10/ }));
  await waitFor(() =>
    expect(seen.at(-1)).toMatchObject({
      lines: [{ name: "Paracetamol · strip of 10", qty: 2, totalCents: 120 }],
      subtotalCents: 120,
      totalCents: 120,
      tenderedCents: null,
      changeCents: null,
    }),
  );
  unmount();
  await waitFor(() => expect(seen.at(-1)).toMatchObject({ nameEn: "Lotus", rate: 4000, lines: [], totalCents: 0 }));
  stop();
});

it("takes a product changed on another screen out of the cart at the next reload", async () => {
  const amox = await addProduct(db, { name: "Amoxicillin", priceCents: 120 });
  await addBatch(db, { productId: amox, qty: 50 });
  renderWithApp(<Register />, { db, user });
  fireEvent.click(await tile("Amoxicillin"));
  await screen.findByRole("textbox", { name: "qty" });
  await db.run("UPDATE products SET unit = 'capsule' WHERE id = ?", [amox]);
  act(() => void fireEvent.click(screen.getByRole("button", { name: "reload" })));
  await screen.findByText(/was changed on another screen, so it was taken out of the cart/);
  expect(screen.queryByRole("textbox", { name: "qty" })).toBeNull();
  expect(screen.getByText("No items yet. Tap a medicine to add it.")).toBeTruthy();
});

it("marks a product whose stored price cannot be charged and refuses it at the tap, in the seller's language", async () => {
  const amox = await addProduct(db, { name: "Amoxicillin", priceCents: 120 });
  await addBatch(db, { productId: amox, qty: 50 });
  await db.run("UPDATE products SET price_cents = 'abc' WHERE id = ?", [amox]);
  renderWithApp(<Register />, { db, user, lang: "km" });
  const amoxTile = await tile("Amoxicillin");
  expect(amoxTile.className).toContain("no-price");
  expect(amoxTile.textContent).toContain("គ្មានតម្លៃត្រឹមត្រូវ");
  expect(amoxTile.textContent).not.toMatch(/NaN/);
  fireEvent.click(amoxTile);
  await screen.findByText("Amoxicillin មិនមានតម្លៃត្រឹមត្រូវទេ ដូច្នេះមិនអាចលក់បានទេ។ សូមឱ្យម្ចាស់ ឬឱសថការី កំណត់តម្លៃរបស់វានៅក្នុង ផលិតផល។");
  expect(screen.queryByRole("textbox", { name: "qty" })).toBeNull();
  // The empty sale's discount is no deduction: it carries no minus.
  const discount = document.querySelector(".disc-row > .num")!;
  expect(discount.textContent).toBe("$0.00");
  // A product with a price sells as before.
  expect((await tile("Paracetamol")).className).not.toContain("no-price");
});

it.each([
  ["en", /^strip of 10/],
  ["km", /^បន្ទះមាន 10/],
] as const)("names a riel discount with cents and holds the charge until it reads (%s)", async (lang, strip) => {
  renderWithApp(<Register />, { db, user, lang });
  fireEvent.click(await tile("Paracetamol"));
  fireEvent.click(screen.getByRole("button", { name: strip }));
  await screen.findByRole("textbox", { name: "qty" });
  fireEvent.change(screen.getByRole("combobox", { name: "type" }), { target: { value: "khr" } });
  const field = screen.getByRole("textbox", { name: translate(lang, "discount") }) as HTMLInputElement;
  const charge = () => document.querySelector(".paybar .btn-pri") as HTMLButtonElement;
  fireEvent.change(field, { target: { value: "2,50" } });
  expect(field.value).toBe("2,50");
  expect(document.querySelector(".disc-note")!.textContent).toBe(translate(lang, "amount_riel_cents"));
  expect(charge().disabled).toBe(true);
  fireEvent.change(field, { target: { value: "២.៥០០" } });
  // Grouped as the screen writes riel, like every riel field.
  expect(field.value).toBe(lang === "km" ? "2.500" : "2,500");
  expect(document.querySelector(".disc-note")).toBeNull();
  expect(charge().disabled).toBe(false);
});

it("names every unit of the pack panel in the seller's language: a pack's own Khmer name, else the word table", async () => {
  await addPackUnit(db, { productId: para, nameEn: "box of 10 strips", nameKm: "ប្រអប់ 10 បន្ទះ", factor: 100, priceCents: 550 });
  renderWithApp(<Register />, { db, user, lang: "km" });
  fireEvent.click(await tile("Paracetamol"));
  const panel = await screen.findByRole("group", { name: "Paracetamol" });
  expect(Array.from(panel.querySelectorAll(".u-radio .ul"), (u) => u.textContent)).toEqual(["គ្រាប់", "បន្ទះមាន 10", "ប្រអប់ 10 បន្ទះ"]);
  expect(panel.querySelector(".sp-eq")!.textContent).toBe(translateWith("km", "equivalent", { b: "5 ប្រអប់ 10 បន្ទះ" }));
  fireEvent.click(screen.getByRole("button", { name: /^ប្រអប់ 10 បន្ទះ/ }));
  const picker = await screen.findByRole("button", { name: translate("km", "sell_as") });
  expect(picker.textContent).toContain("ប្រអប់ 10 បន្ទះ");
});

it("names the base unit of a cart line in the seller's language, beside its packs", async () => {
  renderWithApp(<Register />, { db, user, lang: "km" });
  fireEvent.click(await tile("Paracetamol"));
  fireEvent.click(screen.getByRole("button", { name: /^គ្រាប់/ }));
  const picker = await screen.findByRole("button", { name: translate("km", "sell_as") });
  expect(picker.textContent).toContain("គ្រាប់");
  fireEvent.click(picker);
  const options = screen.getAllByRole("option").map((o) => o.textContent);
  expect(options.some((o) => o?.startsWith("គ្រាប់"))).toBe(true);
  expect(options.join(" ")).not.toContain("tablet");
});

it.each([
  // 2,000,000 tablets: past any real sale, whatever the stock.
  ["20000", translate("en", "amount_too_big")],
  // 1,000,000 tablets: a real count, only not in stock.
  ["10000", "Only 500 left in stock"],
])("weighs %s boxes of 100 in tablets against the quantity ceiling", async (typed, says) => {
  await addPackUnit(db, { productId: para, nameEn: "box of 100", factor: 100, priceCents: 550 });
  renderWithApp(<Register />, { db, user });
  fireEvent.click(await tile("Paracetamol"));
  fireEvent.click(screen.getByRole("button", { name: /^box of 100/ }));
  const qty = (await screen.findByRole("textbox", { name: "qty" })) as HTMLInputElement;
  fireEvent.focus(qty);
  fireEvent.change(qty, { target: { value: typed } });
  fireEvent.blur(qty);
  expect(await screen.findByText(says)).toBeTruthy();
  expect(qty.value).toBe("1");
});

it.each<[string, () => unknown]>([
  ["its + button", () => fireEvent.click(screen.getByRole("button", { name: "+" }))],
  ["its − button", () => fireEvent.click(screen.getByRole("button", { name: "−" }))],
  [
    "another tablet of the product",
    async () => {
      fireEvent.click(await tile("Paracetamol"));
      fireEvent.click(screen.getByRole("button", { name: /^tablet/ }));
    },
  ],
])("takes back a quantity refusal once %s makes the quantity a valid one", async (_, change) => {
  renderWithApp(<Register />, { db, user });
  fireEvent.click(await tile("Paracetamol"));
  fireEvent.click(screen.getByRole("button", { name: /^tablet/ }));
  fireEvent.click(screen.getByRole("button", { name: "+" }));
  const qty = (await screen.findByRole("textbox", { name: "qty" })) as HTMLInputElement;
  await waitFor(() => expect(qty.value).toBe("2"));
  fireEvent.focus(qty);
  fireEvent.change(qty, { target: { value: "0" } });
  fireEvent.blur(qty);
  expect(screen.getByRole("alert").textContent).toBe(translate("en", "qty_whole"));
  expect(qty.value).toBe("2");
  await act(async () => void (await change()));
  await waitFor(() => expect(qty.value).not.toBe("2"));
  expect(screen.queryByRole("alert")).toBeNull();
});

it("renders no tile again when a reload changes nothing, and only the changed one when one changes", async () => {
  vi.useFakeTimers(LATER_TIMERS);
  for (let i = 0; i < 30; i++) await addProduct(db, { name: `Product ${String(i).padStart(2, "0")}`, priceCents: 100 + i });
  const work = watched(db);
  renderWithApp(<Register />, { db: work.db, user });
  await tile("Product 29");
  await waitFor(() => expect(screen.getByRole("button", { name: /^Paracetamol/ }).textContent).toContain("strip of 10"));
  const reload = async () => {
    priced.n = 0;
    act(() => void fireEvent.click(screen.getByRole("button", { name: "reload" })));
    // The load has run through once its reads are over and the page's timers have run on.
    await act(() => work.settled());
    return priced.n;
  };
  // The cart panel writes its few figures; 31 tiles would write 31 more (62 under StrictMode).
  const idle = await reload();
  expect(idle).toBeLessThan(31);
  await db.run("UPDATE products SET price_cents = 999 WHERE name = 'Product 07'");
  const changed = await reload();
  expect(changed - idle).toBeGreaterThan(0);
  expect(changed - idle).toBeLessThanOrEqual(2);
  expect((await tile("Product 07")).textContent).toContain("$9.99");
});
