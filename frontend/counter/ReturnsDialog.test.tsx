// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { openDrawer } from "../ledger/cash";
import type { UserRow } from "../ledger/pins";
import { recordReturn } from "../ledger/returns";
import { recordSale, type PaymentMethod } from "../ledger/sales";
import { addBatch, addPackUnit, addProduct, addStaff, STAFF_PINS, type Staff } from "../test/ledgerFixtures";
import { landReads, renderWithApp, settleScreen } from "../test/appHarness";
import { translate, translateWith, type Lang } from "../i18n";
import { useApp } from "../shell/appContext";
import { clickOn } from "../test/clicks";
import { LATER_TIMERS, watched } from "../test/db";
import { ReturnsDialog } from "./ReturnsDialog";

let db: DbAdapter;
let staff: Staff;
let product: number;
const userRow = async (id: number) => (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [id]))!;

beforeEach(async () => {
  db = await createBrowserAdapter();
  await migrate(db);
  staff = await addStaff(db);
  product = await addProduct(db, { name: "Ibuprofen 400mg", priceCents: 150 });
  await addBatch(db, { productId: product, qty: 500 });
});
afterEach(async () => {
  await settleScreen();
  cleanup();
  vi.restoreAllMocks();
  await db.close();
});

async function sell(o: { qty?: number; userId?: number; at?: string; method?: PaymentMethod; lines?: number[] } = {}) {
  const r = await recordSale(db, {
    lines: (o.lines ?? [o.qty ?? 1]).map((qty) => ({ productId: product, qty, unitPriceCents: 150 })),
    method: o.method ?? "cashUSD",
    khrRate: 4100,
    userId: o.userId ?? staff.owner,
    at: o.at,
  });
  return r;
}
const returns = () => db.all<{ id: number; approved_by: number | null }>("SELECT id, approved_by FROM sales WHERE kind = 'RETURN'");

/** The dialog with a language switch beside it, as the frame's switch does. */
function Switchable(props: { onClose: () => void; onDone: (message: string) => void }) {
  const { setLang, lang } = useApp();
  return (
    <>
      <button onClick={() => setLang(lang === "en" ? "km" : "en")}>lang</button>
      <ReturnsDialog {...props} />
    </>
  );
}

async function show(role: keyof Staff = "owner", over: DbAdapter = db, lang: Lang = "en") {
  const calls = { onClose: vi.fn(), onDone: vi.fn() };
  renderWithApp(<Switchable {...calls} />, { db: over, user: await userRow(staff[role]), lang });
  await landReads();
  return calls;
}
const listed = () =>
  screen.queryAllByRole("row").slice(1).map((r) => within(r).getAllByRole("cell")[0].textContent);
const search = (text: string) => fireEvent.change(screen.getByLabelText("Receipt number, e.g. 412"), { target: { value: text } });
const pick = async (saleId: number, lang: Lang = "en") => {
  const row = (await screen.findByText(`#${String(saleId).padStart(5, "0")}`)).closest("tr")!;
  fireEvent.click(within(row).getByRole("button", { name: translate(lang, "return_qty") }));
  await screen.findByRole("button", { name: translate(lang, "return_all") });
  // The sale's lines are read after its head: wait for them too.
  await waitFor(() => expect(document.querySelector("tr[data-line]")).not.toBeNull());
};
const lineRow = (lineId: number) => document.querySelector<HTMLElement>(`tr[data-line="${lineId}"]`)!;
const qtyOf = (lineId: number) => lineRow(lineId).querySelector(".returns-qty")?.textContent;
const press = (lineId: number, sign: "+" | "−", times = 1) => {
  for (let i = 0; i < times; i++) fireEvent.click(within(lineRow(lineId)).getByRole("button", { name: sign }));
};
const refundBtn = () => screen.getByRole("button", { name: "Refund" }) as HTMLButtonElement;
const refundShown = () => document.querySelector(".returns-refund")!.lastElementChild!.textContent;

describe("choosing the sale", () => {
  it("lists the last sales for an owner, one receipt when digits are typed, all again without digits", async () => {
    const ids = [];
    for (let i = 0; i < 3; i++) ids.push((await sell({ at: `2024-03-0${i + 1}T03:00:00.000Z` })).saleId);
    await show();
    await waitFor(() => expect(listed()).toEqual(["#00003", "#00002", "#00001"]));
    // Every head of the list starts with a capital, the count of items too.
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["#", "Date", "Items", "Total", ""]);
    search("#00002");
    await waitFor(() => expect(listed()).toEqual(["#00002"]));
    search("paracetamol");
    await waitFor(() => expect(listed()).toHaveLength(3));
    search("99");
    await screen.findByText("Nothing matches that search.");
  });

  it("a cashier sees only the open drawer's sales, and a search stays inside them", async () => {
    const before = await sell({ at: "2020-01-01T03:00:00.000Z" });
    await openDrawer(db, { openingCents: 0, userId: staff.cashier });
    const after = await sell({ userId: staff.cashier });
    await show("cashier");
    await waitFor(() => expect(listed()).toEqual([`#0000${after.saleId}`]));
    search(String(before.saleId));
    await screen.findByText("Nothing matches that search.");
  });
});

describe("the lines", () => {
  it("holds each line between 0 and what is left; a fully returned line shows its badge and no choice", async () => {
    const sale = await sell({ lines: [3, 2] });
    const [a, b] = sale.lines.map((l) => l.saleLineId);
    await recordReturn(db, { originalSaleId: sale.saleId, lines: [{ saleLineId: a, qty: 1 }, { saleLineId: b, qty: 2 }], userId: staff.owner });
    await show();
    await pick(sale.saleId);
    await waitFor(() => expect(qtyOf(a)).toBe("0"));
    expect(within(lineRow(b)).getByText("2 returned")).toBeTruthy();
    expect(within(lineRow(b)).queryByRole("combobox")).toBeNull();
    press(a, "−");
    expect(qtyOf(a)).toBe("0");
    expect(refundBtn().disabled).toBe(true);
    press(a, "+", 3);
    expect(qtyOf(a)).toBe("2");
    expect(within(lineRow(a)).getByRole("combobox", { name: "Returned goods" })).toHaveProperty("value", "hold");
    await waitFor(() => expect(refundShown()).toBe("$3.00"));
    expect(refundBtn().disabled).toBe(false);
    press(a, "−", 2);
    await waitFor(() => expect(refundShown()).toBe("$0.00"));
    expect(refundBtn().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Return everything" }));
    expect(qtyOf(a)).toBe("2");
    expect(within(lineRow(b)).getByText("2 returned")).toBeTruthy();
  });

  it("drops a preview that answers after a newer one", async () => {
    vi.useFakeTimers(LATER_TIMERS);
    const sale = await sell({ qty: 3 });
    let release!: () => void;
    let holdNext = false;
    const slow: DbAdapter = {
      ...db,
      get: async (sql, params) => {
        if (holdNext && sql.includes("khr_rate, kind, user_id")) {
          holdNext = false;
          await new Promise<void>((r) => (release = r));
        }
        return db.get(sql, params);
      },
    };
    const work = watched(slow);
    await show("owner", work.db);
    await pick(sale.saleId);
    const line = sale.lines[0].saleLineId;
    await waitFor(() => expect(qtyOf(line)).toBe("0"));
    holdNext = true;
    press(line, "+");
    await waitFor(() => expect(release).toBeTypeOf("function"));
    press(line, "+");
    await waitFor(() => expect(refundShown()).toBe("$3.00"));
    await act(async () => {
      release();
      await work.settled();
    });
    expect(refundShown()).toBe("$3.00");
  });

  it("Return everything waits for the sale's lines, then returns them all", async () => {
    const sale = await sell({ lines: [3, 2] });
    let release!: () => void;
    const slow: DbAdapter = {
      ...db,
      all: async (sql, params) => {
        if (sql.includes("AS returned")) await new Promise<void>((r) => (release = r));
        return db.all(sql, params);
      },
    };
    await show("owner", slow);
    const row = (await screen.findByText(`#${String(sale.saleId).padStart(5, "0")}`)).closest("tr")!;
    fireEvent.click(within(row).getByRole("button", { name: "Return" }));
    const all = (await screen.findByRole("button", { name: "Return everything" })) as HTMLButtonElement;
    await waitFor(() => expect(release).toBeTypeOf("function"));
    expect(all.disabled).toBe(true);
    await act(async () => release());
    await waitFor(() => expect(all.disabled).toBe(false));
    fireEvent.click(all);
    const [a, b] = sale.lines.map((l) => l.saleLineId);
    expect([qtyOf(a), qtyOf(b)]).toEqual(["3", "2"]);
    await waitFor(() => expect(refundShown()).toBe("$7.50"));
  });

  it("Cancel goes back to the list with the search kept", async () => {
    const sale = await sell();
    await show();
    search(String(sale.saleId));
    await pick(sale.saleId);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect((screen.getByLabelText("Receipt number, e.g. 412") as HTMLInputElement).value).toBe(String(sale.saleId));
    await waitFor(() => expect(listed()).toEqual(["#00001"]));
  });
});

describe("the lines' units", () => {
  it("name each pack in the screen's language: its own Khmer name, else the word table", async () => {
    const box = await addPackUnit(db, { productId: product, nameEn: "box of 10 strips", nameKm: "ប្រអប់ 10 បន្ទះ", factor: 100, priceCents: 1100 });
    const strip = await addPackUnit(db, { productId: product, nameEn: "strip of 10", factor: 10, priceCents: 140 });
    const sale = await recordSale(db, {
      lines: [
        { productId: product, qty: 1, unitPriceCents: 1100, uomId: box },
        { productId: product, qty: 2, unitPriceCents: 140, uomId: strip },
        { productId: product, qty: 3, unitPriceCents: 150 },
      ],
      method: "cashUSD",
      khrRate: 4100,
      userId: staff.owner,
    });
    await show("owner", db, "km");
    await pick(sale.saleId, "km");
    const cells = () => sale.lines.map((l) => Array.from(lineRow(l.saleLineId).querySelectorAll("td"), (c) => c.textContent).slice(0, 2));
    await waitFor(() => expect(lineRow(sale.lines[2].saleLineId)).toBeTruthy());
    expect(cells()).toEqual([
      ["Ibuprofen 400mg$11.00 / ប្រអប់ 10 បន្ទះ", "1 ប្រអប់ 10 បន្ទះ"],
      ["Ibuprofen 400mg$1.40 / បន្ទះមាន 10", "2 បន្ទះមាន 10"],
      ["Ibuprofen 400mg$1.50 / គ្រាប់", "3 គ្រាប់"],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "lang" }));
    expect(cells()).toEqual([
      ["Ibuprofen 400mg$11.00 / box of 10 strips", "1 box of 10 strips"],
      ["Ibuprofen 400mg$1.40 / strip of 10", "2 strips of 10"],
      ["Ibuprofen 400mg$1.50 / tablet", "3 tablets"],
    ]);
  });
});

describe("a refused preview", () => {
  const causes: [string, (saleId: number, lineId: number) => Promise<void>, (lang: Lang) => string][] = [
    [
      "another return of the sale was recorded meanwhile",
      (saleId, lineId) => recordReturn(db, { originalSaleId: saleId, lines: [{ saleLineId: lineId, qty: 2 }], userId: staff.owner }).then(() => undefined),
      (lang) => translateWith(lang, "err_return_too_many", { s: 3, r: 2 }),
    ],
    ["the disk fails", async () => void (failing = true), (lang) => translate(lang, "disk_failed")],
  ];
  let failing = false;

  it.each(causes)("is said in the person's language when %s, and said again after a language switch", async (_cause, befall, says) => {
    failing = false;
    const disk: DbAdapter = {
      ...db,
      get: async (sql, params) => {
        if (failing && sql.includes("khr_rate, kind, user_id")) throw new Error("disk I/O error");
        return db.get(sql, params);
      },
    };
    const sale = await sell({ qty: 3 });
    const line = sale.lines[0].saleLineId;
    await show("owner", disk);
    await pick(sale.saleId);
    press(line, "+");
    await waitFor(() => expect(refundShown()).toBe("$1.50"));
    await befall(sale.saleId, line);
    press(line, "+");
    const refused = await screen.findByText(says("en"));
    expect(refused.className).toContain("danger-note");
    expect(refundBtn().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "lang" }));
    await screen.findByText(says("km"));
    expect(document.querySelector(".returns-refused")!.textContent).not.toMatch(/[A-Za-z]/);
  });
});

describe("a sale whose product is gone", () => {
  /** Edits the file the way an older or edited one may be: references left pointing at nothing. */
  async function edit(sql: string, params: number[]) {
    await db.run("PRAGMA foreign_keys = OFF");
    await db.run(sql, params);
    await db.run("PRAGMA foreign_keys = ON");
  }
  const returnEverything = () => screen.getByRole("button", { name: "Return everything" }) as HTMLButtonElement;

  it("shows the line as the sale stored it, which cannot come back, while the other lines can", async () => {
    const other = await addProduct(db, { name: "Cetirizine 10mg", priceCents: 80 });
    await addBatch(db, { productId: other, qty: 50 });
    const sale = await recordSale(db, {
      lines: [
        { productId: product, qty: 2, unitPriceCents: 150 },
        { productId: other, qty: 3, unitPriceCents: 80 },
      ],
      method: "cashUSD",
      khrRate: 4100,
      userId: staff.owner,
    });
    await edit("DELETE FROM products WHERE id = ?", [other]);
    const { onDone } = await show();
    await pick(sale.saleId);
    const [kept, lost] = sale.lines.map((l) => l.saleLineId);
    await waitFor(() => expect(lineRow(lost)).toBeTruthy());
    expect(Array.from(lineRow(lost).querySelectorAll("td"), (c) => c.textContent)).toEqual([
      "Product no longer on file$0.80 / tablet",
      "3 tablets",
      "Cannot be returned",
      "",
    ]);
    screen.getByText("A product of this sale is no longer on file: its line cannot be returned here.");
    fireEvent.click(returnEverything());
    expect(qtyOf(kept)).toBe("2");
    await waitFor(() => expect(refundShown()).toBe("$3.00"));
    fireEvent.click(refundBtn());
    await waitFor(() => expect(onDone).toHaveBeenCalledWith("Return recorded · Give back: Cash USD $3.00"));
  });

  it.each([
    ["its only line's product is gone", "UPDATE sale_lines SET product_id = 999 WHERE sale_id = ?", "A product of this sale is no longer on file: its line cannot be returned here."],
    ["it has no lines", "DELETE FROM sale_lines WHERE sale_id = ?", "This sale has no lines on file, so nothing can be returned."],
  ])("says why nothing can come back when %s, and offers no refund", async (_how, sql, note) => {
    const sale = await sell({ qty: 2 });
    await edit("DELETE FROM sale_items WHERE sale_id = ?", [sale.saleId]);
    await edit(sql, [sale.saleId]);
    await show();
    const row = (await screen.findByText(`#${String(sale.saleId).padStart(5, "0")}`)).closest("tr")!;
    fireEvent.click(within(row).getByRole("button", { name: "Return" }));
    await screen.findByText(note);
    expect(document.querySelector(".returns-refund")).toBeNull();
    expect(refundBtn().disabled).toBe(true);
    expect(returnEverything().disabled).toBe(true);
  });
});

describe("refunding", () => {
  it("records one return however often Refund is pressed, and tells how to give back", async () => {
    const sale = await sell({ qty: 2, method: "aba" });
    const { onDone } = await show();
    await pick(sale.saleId);
    fireEvent.click(screen.getByRole("button", { name: "Return everything" }));
    await screen.findByText(/ABA transfer \$3\.00 \(send by transfer, not from the drawer\)/);
    fireEvent.click(refundBtn());
    fireEvent.click(refundBtn());
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1));
    expect(onDone).toHaveBeenCalledWith("Return recorded · Give back: ABA transfer $3.00");
    expect(await returns()).toHaveLength(1);
  });

  it("a cashier returning someone else's sale needs a PIN: cancelled records nothing, approved records the approver", async () => {
    await openDrawer(db, { openingCents: 0, userId: staff.owner });
    const sale = await sell();
    const { onDone } = await show("cashier");
    await pick(sale.saleId);
    press(sale.lines[0].saleLineId, "+");
    await screen.findByText("A pharmacist or the owner must approve: The sale was rung up by someone else");
    fireEvent.click(refundBtn());
    const approval = await screen.findByLabelText("PIN");
    fireEvent.keyDown(approval, { key: "Escape" });
    await waitFor(() => expect(screen.queryByLabelText("PIN")).toBeNull());
    expect(await returns()).toEqual([]);
    expect(onDone).not.toHaveBeenCalled();
    // Refund comes back once the cancelled refund has let go, a render after the PIN closes.
    await waitFor(() => expect(refundBtn().disabled).toBe(false));

    fireEvent.click(refundBtn());
    fireEvent.change(await screen.findByLabelText("PIN"), { target: { value: STAFF_PINS.pharmacist } });
    const approvers = screen.queryByRole("combobox", { name: /approve/i });
    if (approvers) fireEvent.change(approvers, { target: { value: String(staff.pharmacist) } });
    fireEvent.click(screen.getByRole("button", { name: "Approve" }));
    await waitFor(() => expect(onDone).toHaveBeenCalledTimes(1), { timeout: 5000 });
    expect((await returns())[0].approved_by).not.toBeNull();
  });

  it("a failed recording warns with the ledger's words and keeps the dialog as it was; the rest of a double-click does not try again", async () => {
    const sale = await sell({ qty: 2 });
    const { onDone } = await show();
    await pick(sale.saleId);
    press(sale.lines[0].saleLineId, "+", 2);
    await waitFor(() => expect(refundBtn().disabled).toBe(false));
    // Someone else takes the goods back meanwhile.
    await recordReturn(db, { originalSaleId: sale.saleId, lines: [{ saleLineId: sale.lines[0].saleLineId, qty: 1 }], userId: staff.owner });
    clickOn(refundBtn());
    await screen.findByText("That is more than is left to return: sold 2, already returned 1.");
    await waitFor(() => expect(refundBtn().disabled).toBe(false));
    clickOn(refundBtn(), { detail: 2 });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(screen.getAllByText("That is more than is left to return: sold 2, already returned 1.")).toHaveLength(1);
    expect(onDone).not.toHaveBeenCalled();
    expect(qtyOf(sale.lines[0].saleLineId)).toBe("2");
  });
});
