// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import type { SaleResult } from "../ledger/sales";
import { useApp } from "../shell/appContext";
import { renderWithApp } from "../test/appHarness";
import { addBatch, addProduct, addUser, saleLine, saleResult } from "../test/ledgerFixtures";
import { HOSTILE, markupShape, printedText } from "../test/markup";
import { DispensingLabels, labelExpiry, labelsHtml } from "./DispensingLabels";
import { ReceiptDialog } from "./ReceiptDialog";
import { saleNumber } from "./saleNumber";
import { translate, type Lang } from "../i18n";
import { expectOneSheetWhileFacesLoad, facesMissing, keepPrintLog, printed, stoppedBy } from "../test/printStandIn";

vi.mock("../shell/printing", async (original) => (await import("../test/printStandIn")).printStandIn(await original()));

let db: DbAdapter;
let user: UserRow;
beforeEach(async () => {
  printed.reset();
  db = await createBrowserAdapter();
  await migrate(db);
  user = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [await addUser(db, { name: "Dara", role: "cashier" })]))!;
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await db.close();
});

const line = saleLine;
const sale = saleResult;
const names: Record<number, { name: string; unit: string }> = {
  101: { name: "Multivitamin adult", unit: "bottle" },
  102: { name: "Amoxicillin <500> & co", unit: "capsule" },
};
const byId = (id: number) => names[id];

/** The receipt with a language switch beside it, as the frame's switch does. */
function Shown({ s }: { s: SaleResult }) {
  const { setLang, lang } = useApp();
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setLang(lang === "en" ? "km" : "en")}>lang</button>
      {open && <ReceiptDialog sale={s} productById={byId} onClose={() => setOpen(false)} />}
    </>
  );
}
const show = (s: SaleResult) => renderWithApp(<Shown s={s} />, { db, user, rate: 4100, nameEn: "Lotus Pharmacy", nameKm: "ឱសថស្ថានឡូតុស" });
const rows = () => Array.from(screen.getByTestId("receipt").querySelectorAll(".rl")).map((r) => r.textContent);

describe("receipt", () => {
  it.each([
    [42, "00042"],
    [123456, "123456"],
  ])("sale %d is numbered %s", (id, text) => expect(saleNumber(id)).toBe(text));

  it.each<[string, Partial<SaleResult>, string[]]>([
    ["no discount, one payment, change", { changeCents: 107, totalCents: 850 }, [
      "Multivitamin adult1 × 8.50 [MUL2690]8.50", "Total$8.50", "≈ 34,900៛", "Change$1.07 / 4,400៛",
    ]],
    ["a discount", { subtotalCents: 850, discountCents: 85, totalCents: 765 }, [
      "Multivitamin adult1 × 8.50 [MUL2690]8.50", "Subtotal8.50", "Discount−0.85", "Total$7.65", "≈ 31,400៛",
    ]],
    ["a split of two payments, no change", {
      totalCents: 1234,
      lines: [line({ enteredQty: 2, unitPriceCents: 450, totalCents: 900, uomLabel: "box", batchNos: ["LOT-0007", "LOT-0009", "LOT-0007"] })],
      payments: [{ method: "cashUSD", amountCents: 1000, changeCents: 0 }, { method: "cashKHR", amountCents: 234, changeCents: 0 }],
    }, [
      "Multivitamin adult2 × 4.50 box [LOT-0007+LOT-0009]9.00", "Total$12.34", "≈ 50,600៛", "Cash USD$10.00", "Cash KHR$2.34",
    ]],
  ])("%s", (_name, s, want) => {
    show(sale(s));
    expect(rows()).toEqual(want);
  });

  it("names each line's unit in the screen's language, on screen and on paper: a pack's own Khmer name, else the word table", async () => {
    show(
      sale({
        lines: [
          line({ uomId: 7, uomLabel: "box of 10 strips", uomNameKm: "ប្រអប់ 10 បន្ទះ", unitPriceCents: 1100, totalCents: 1100 }),
          line({ uomId: 8, uomLabel: "strip of 10", uomNameKm: "បន្ទះ 10 គ្រាប់", unitPriceCents: 120, totalCents: 120 }),
          line({ uomId: 9, uomLabel: "strip of 10", uomNameKm: null, unitPriceCents: 120, totalCents: 120 }),
          line({ uomLabel: "bottle of 30" }),
        ],
      }),
    );
    const units = () => rows().slice(0, 4);
    expect(units()).toEqual([
      "Multivitamin adult1 × 11.00 box of 10 strips [MUL2690]11.00",
      "Multivitamin adult1 × 1.20 strip of 10 [MUL2690]1.20",
      "Multivitamin adult1 × 1.20 strip of 10 [MUL2690]1.20",
      "Multivitamin adult1 × 8.50 bottle of 30 [MUL2690]8.50",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "lang" }));
    const khmer = [
      "Multivitamin adult1 × 11.00 ប្រអប់ 10 បន្ទះ [MUL2690]11.00",
      "Multivitamin adult1 × 1.20 បន្ទះ 10 គ្រាប់ [MUL2690]1.20",
      "Multivitamin adult1 × 1.20 បន្ទះមាន 10 [MUL2690]1.20",
      "Multivitamin adult1 × 8.50 ដបមាន 30 [MUL2690]8.50",
    ];
    expect(units()).toEqual(khmer);
    fireEvent.click(screen.getByRole("button", { name: translate("km", "print") }));
    await waitFor(() => expect(printed.calls).toHaveLength(1));
    const paper = document.createElement("div");
    paper.innerHTML = printed.calls[0][1];
    expect(Array.from(paper.querySelectorAll(".rl"), (r) => r.textContent).slice(0, 4)).toEqual(khmer);
  });

  it("keeps the moment it opened across a clock change, a language switch and a reprint", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-07T03:04:00Z"));
    show(sale({}));
    const head = () => screen.getByTestId("receipt").querySelector(".rc")!.textContent!;
    expect(head()).toBe("ឱសថស្ថានឡូតុសLotus Pharmacy7 Mar 2025, 10:04 · #00042");
    vi.setSystemTime(new Date("2025-03-07T03:09:00Z"));
    fireEvent.click(screen.getByRole("button", { name: "lang" }));
    fireEvent.click(screen.getByRole("button", { name: "lang" }));
    fireEvent.click(screen.getByRole("button", { name: /^Print$/ }));
    await waitFor(() => expect(printed.calls).toHaveLength(1));
    expect(head()).toContain("10:04 · #00042");
    const [title, html, css] = printed.calls[0];
    expect(title).toBe("Receipt-00042");
    expect(html).toContain("10:04 · #00042");
    expect(html.startsWith('<div class="receipt"')).toBe(true);
    expect(css).toContain(".rtot{font-weight:700;font-size:13.5px}");
  });

  it("offers one label button per line and opens that line's labels", async () => {
    show(sale({ lines: [line({}), line({ productId: 102 })] }));
    const buttons = within(screen.getByTestId("receipt").parentElement!).getAllByRole("button", { name: /^Print label · / });
    expect(buttons.map((b) => b.textContent!.trim())).toEqual(["Print label · Multivitamin adult", "Print label · Amoxicillin <500> & co"]);
    fireEvent.click(buttons[1]);
    const preview = await screen.findByTestId("label-preview");
    await waitFor(() => expect(preview.querySelector(".nm")?.textContent).toBe("Amoxicillin <500> & co"));
  });
});

describe("dispensing labels", () => {
  const t = (k: string) => ({ dispensed: "Dispensed", batch_expiry: "Batch expiry", use_by: "Use by", batch: "Batch" })[k] ?? k;
  const text = { nameEn: "Lotus", nameKm: "ឡូតុស", product: "Amox <b>&", unit: "tablet", directions: "", saleId: 42, lang: "en" as const, t };

  it.each([
    ["2027-03-31", "Mar 2027"],
    ["9999-12-31", "—"],
    ["", ""],
  ])("expiry %s prints as %s", (e, want) => expect(labelExpiry(e)).toBe(want));

  it("prints one label per batch, in order, escaping every value and keeping blank directions as a box", () => {
    const box = document.createElement("div");
    box.innerHTML = labelsHtml(
      [
        { batchNo: "A<1>", expiry: "2027-03-31", qty: 1 },
        { batchNo: "B&2", expiry: "9999-12-31", qty: 20 },
      ],
      text,
    );
    const labels = Array.from(box.querySelectorAll(".lbl"));
    expect(labels.map((l) => Array.from(l.children).map((c) => c.textContent))).toEqual([
      ["ឡូតុស · Lotus", "Amox <b>&", "Dispensed: 1 tablet", "", "Batch expiry: Mar 2027", "Use by: ____________", "Batch A<1> · #00042"],
      ["ឡូតុស · Lotus", "Amox <b>&", "Dispensed: 20 tablets", "", "Batch expiry: —", "Use by: ____________", "Batch B&2 · #00042"],
    ]);
    expect(box.querySelectorAll(".dir.blank")).toHaveLength(2);
    expect(box.querySelector("b")).toBeNull();
  });

  it("keeps typed line breaks and shows only the English name when the Khmer one is empty", () => {
    const box = document.createElement("div");
    box.innerHTML = labelsHtml([{ batchNo: "X", expiry: "2030-01-01", qty: 2 }], { ...text, nameKm: "", directions: " 1 tablet\n<after> food " });
    expect(box.querySelector(".ph")!.textContent).toBe("Lotus");
    expect(box.querySelector(".dir")!.textContent).toBe("1 tablet\n<after> food");
    expect(box.querySelector(".dir")!.classList.contains("blank")).toBe(false);
  });

  it("reads expiries on opening, prints titled by the sale, and takes the unit of a product no longer listed", async () => {
    const gone = await addProduct(db, { name: "Old syrup", unit: "bottle", priceCents: 300 });
    const b1 = await addBatch(db, { productId: gone, batchNo: "S1", expiry: "2026-05-31", qty: 3 });
    const b2 = await addBatch(db, { productId: gone, batchNo: "S2", expiry: "9999-12-31", qty: 3 });
    const s = sale({
      lines: [line({ productId: gone, uomLabel: "box of 3", taken: [{ batchId: b1, batchNo: "S1", qty: 2 }, { batchId: b2, batchNo: "S2", qty: 1 }] })],
    });
    show(s);
    fireEvent.click(screen.getByRole("button", { name: /^Print label/ }));
    const preview = await screen.findByTestId("label-preview");
    await waitFor(() => expect(preview.querySelectorAll(".lbl")).toHaveLength(2));
    expect(Array.from(preview.querySelectorAll(".qt")).map((q) => q.textContent)).toEqual(["Dispensed: 2 bottles", "Dispensed: 1 bottle"]);
    expect(preview.querySelector(".nm")!.textContent).toBe("Old syrup");
    expect(preview.querySelector(".meta")!.textContent).toBe("Batch expiry: May 2026");
    fireEvent.change(screen.getByRole("textbox", { name: /^Directions/ }), { target: { value: "2 spoons" } });
    expect(preview.querySelector(".dir")!.textContent).toBe("2 spoons");
    const print = within(preview.closest<HTMLElement>('[role="dialog"]')!).getByRole("button", { name: /^Print$/ });
    await act(async () => void fireEvent.click(print));
    await act(async () => void fireEvent.click(print));
    await waitFor(() => expect(printed.calls).toHaveLength(2));
    const [title, html, css] = printed.calls[0];
    expect(title).toBe("Label-00042");
    expect(html).toBe(preview.innerHTML);
    expect(css).toMatch(/@font-face\{font-family:"Noto Sans Khmer"/);
    expect(css).toContain(".lbl{width:60mm");
    expect(screen.getByTestId("label-preview")).toBeTruthy();
  });

  it.each<Lang>(["en", "km"])("tells the person in their language when the labels' faces did not load, and stays open (%s)", async (lang) => {
    const log = keepPrintLog();
    printed.refusal = facesMissing();
    renderWithApp(<DispensingLabels sale={sale({})} lineIndex={0} productById={byId} onClose={() => undefined} />, { db, user, lang });
    const print = await screen.findByRole("button", { name: translate(lang, "print") });
    await waitFor(() => expect(print).toHaveProperty("disabled", false));
    await act(async () => void fireEvent.click(print));
    expect(await screen.findByText(translate(lang, "print_fonts_missing"))).toBeTruthy();
    expect(screen.getByTestId("label-preview")).toBeTruthy();
    expect(log).toEqual([stoppedBy(facesMissing())]);
  });

  it("prints one sheet for presses made while its faces load, and another for a press after", async () => {
    renderWithApp(<DispensingLabels sale={sale({})} lineIndex={0} productById={byId} onClose={() => undefined} />, { db, user });
    const print = await screen.findByRole("button", { name: translate("en", "print") });
    await waitFor(() => expect(print).toHaveProperty("disabled", false));
    await expectOneSheetWhileFacesLoad(print);
  });
});

describe("stored text stays text on paper", () => {
  type Planted = Partial<Record<"nameEn" | "nameKm" | "product" | "unit" | "batch" | "expiry" | "directions", string>>;

  const receiptHtml = (p: Planted) => {
    const s = sale({ lines: [line({ uomLabel: p.unit ?? "box", batchNos: [p.batch ?? "LOT1"] })] });
    const product = () => ({ name: p.product ?? "Syrup", unit: "bottle" });
    const shown = renderWithApp(<ReceiptDialog sale={s} productById={product} onClose={() => undefined} />, {
      db,
      user,
      nameEn: p.nameEn ?? "Lotus",
      nameKm: p.nameKm ?? "ឡូតុស",
    });
    const html = screen.getByTestId("receipt").outerHTML;
    shown.unmount();
    return html;
  };
  const labelHtml = (p: Planted) =>
    labelsHtml([{ batchNo: p.batch ?? "LOT1", expiry: p.expiry ?? "2031-05-31", qty: 1 }], {
      nameEn: p.nameEn ?? "Lotus",
      nameKm: p.nameKm ?? "ឡូតុស",
      product: p.product ?? "Syrup",
      unit: p.unit ?? "bottle",
      directions: p.directions ?? "twice a day",
      saleId: 42,
      lang: "en",
      t: (k) => k,
    });

  it.each<[string, keyof Planted, (p: Planted) => string]>([
    ["receipt", "nameEn", receiptHtml],
    ["receipt", "nameKm", receiptHtml],
    ["receipt", "product", receiptHtml],
    ["receipt", "unit", receiptHtml],
    ["receipt", "batch", receiptHtml],
    ["dispensing label", "nameEn", labelHtml],
    ["dispensing label", "nameKm", labelHtml],
    ["dispensing label", "product", labelHtml],
    ["dispensing label", "unit", labelHtml],
    ["dispensing label", "batch", labelHtml],
    ["dispensing label", "expiry", labelHtml],
    ["dispensing label", "directions", labelHtml],
  ])("the %s's %s adds no element or attribute and prints as written", (_, field, build) => {
    const hostile = build({ [field]: HOSTILE });
    expect(markupShape(hostile)).toEqual(markupShape(build({})));
    expect(printedText(hostile)).toContain(HOSTILE);
  });
});
