// @vitest-environment jsdom
// The pieces every stock screen shares: the expiry badge, the reason dialog, the product picker and the two-currency amount field.
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { Modal } from "../shell/ui";
import { renderWithApp, settleScreen } from "../test/appHarness";
import { DualCurrencyInput, type Currency } from "./DualCurrencyInput";
import { ExpiryBadge } from "./ExpiryBadge";
import { ProductPicker, rankProducts, type PickableProduct } from "./ProductPicker";
import { useReasonDialog, type ReasonRequest } from "./reasonDialog";

afterEach(async () => {
  await settleScreen();
  cleanup();
  vi.useRealTimers();
});

const user = { id: 1, name: "Sophea", role: "owner", pin_hash: null, active: 1 };
// None of these pieces reads the database.
const db = {} as DbAdapter;
const show = (ui: React.ReactNode, lang: "en" | "km" = "en") => renderWithApp(ui, { db, user, lang });

describe("ExpiryBadge", () => {
  // Tests run in Asia/Phnom_Penh (UTC+7): at 00:30 local the UTC date is still yesterday.
  const clocks = [
    ["00:30", "2026-03-10T00:30:00+07:00"],
    ["12:00", "2026-03-10T12:00:00+07:00"],
  ] as const;
  const cases: [exp: string, text: string | RegExp, tone: string][] = [
    ["2026-03-09", "Expired", "bdg-bad"],
    ["2026-03-10", "Expired", "bdg-bad"],
    ["2026-03-11", "11 Mar · 1d", "bdg-warn"],
    ["2026-06-08", "8 Jun · 90d", "bdg-warn"],
    ["2026-06-09", "9 Jun", "bdg-mute"],
    ["2027-01-05", "5 Jan 2027", "bdg-mute"],
    ["9999-12-31", "No expiry", "bdg-mute"],
    // What a restored file may hold instead of a date shows as it stands.
    ["2031<img src=x>", "2031<img src=x>", "bdg-mute"],
    ["2026-02-30", "2026-02-30", "bdg-mute"],
    ["", "—", "bdg-mute"],
  ];
  describe.each(clocks)("at %s local", (_, now) => {
    it.each(cases)("%s shows %s", (exp, text, tone) => {
      vi.useFakeTimers({ now: new Date(now), toFake: ["Date"] });
      const { container } = show(<ExpiryBadge exp={exp} />);
      const badge = container.querySelector(".bdg")!;
      expect(badge.textContent).toBe(text);
      expect(badge.className).toContain(tone);
    });
  });

  it("counts days into the next year and writes the year, in Khmer too", () => {
    vi.useFakeTimers({ now: new Date("2026-12-20T09:00:00+07:00"), toFake: ["Date"] });
    const { container } = show(<ExpiryBadge exp="2027-01-10" />, "km");
    expect(container.textContent).toMatch(/^10 .+ 2027 · 21 ថ្ងៃ$/);
  });
});

describe("dates that are not dates", () => {
  it.each<[unknown, string]>([
    ["soon", "soon"],
    ["2026-13-01", "2026-13-01"],
    ["", "—"],
    [null, "—"],
    [20270305, "20270305"],
  ])("%j shows as %j in every helper and language, and counts no days", async (value, shown) => {
    const d = await import("../i18n/dates");
    const v = value as string;
    for (const lang of ["en", "km"] as const)
      expect([d.dayMonth(v, lang), d.dayMonth(v, lang, true), d.monthYear(v, lang), d.dayTime(v, lang), d.dayMonth(d.localDayOf(v), lang)]).toEqual(
        Array(5).fill(shown),
      );
    expect(d.daysUntil(v)).toBeNaN();
    expect(d.daysUntil("2027-01-01", v)).toBeNaN();
  });
});

function Asker({ request }: { request: ReasonRequest }) {
  const [ask, dialog] = useReasonDialog();
  const [answer, setAnswer] = useState<string>("none");
  return (
    <>
      <button onClick={() => ask(request).then((r) => setAnswer(JSON.stringify(r)))}>ask</button>
      <output>{answer}</output>
      {dialog}
    </>
  );
}

describe("useReasonDialog", () => {
  const open = async (keys: boolean) => {
    show(<Asker request={{ title: "Block batch", question: "Why?", keys }} />);
    await act(async () => void fireEvent.click(screen.getByText("ask")));
    return screen.getByRole("dialog");
  };
  const answer = () => document.querySelector("output")!.textContent;
  const field = () => document.getElementById("reason-text") as HTMLInputElement;

  it("hands back a free reason trimmed; blank text cannot be saved, not even by Enter", async () => {
    await open(false);
    const save = screen.getByText("Save") as HTMLButtonElement;
    expect(document.activeElement).toBe(field());
    fireEvent.change(field(), { target: { value: "   " } });
    expect(save.disabled).toBe(true);
    await act(async () => void fireEvent.submit(field().form!));
    expect(screen.queryByRole("dialog")).not.toBeNull();
    fireEvent.change(field(), { target: { value: " recall " } });
    expect(save.disabled).toBe(false);
    await act(async () => void fireEvent.submit(field().form!));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(answer()).toBe('"recall"');
  });

  it("with codes: the default code alone for an empty note, code and note otherwise", async () => {
    await open(true);
    const codes = Array.from(document.querySelectorAll("#reason-code option")).map((o) => o.getAttribute("value"));
    expect(codes).toEqual(["r_damaged", "r_expired", "r_lost", "r_other"]);
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    expect(answer()).toBe('"r_damaged"');

    await act(async () => void fireEvent.click(screen.getByText("ask")));
    fireEvent.change(document.getElementById("reason-code")!, { target: { value: "r_lost" } });
    fireEvent.change(field(), { target: { value: " shelf 3 " } });
    await act(async () => void fireEvent.click(screen.getByText("Save")));
    expect(answer()).toBe('"r_lost: shelf 3"');
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["the close button", () => fireEvent.click(screen.getByLabelText("Close"))],
    ["Cancel", () => fireEvent.click(screen.getByText("Cancel"))],
    ["the backdrop", () => fireEvent.mouseDown(document.querySelector(".backdrop")!)],
  ])("dismissing with %s settles null", async (_, dismiss) => {
    await open(false);
    fireEvent.change(field(), { target: { value: "typed" } });
    await act(async () => void dismiss());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(answer()).toBe("null");
  });

  it("a second request dismisses the first and starts with an empty form", async () => {
    await open(false);
    fireEvent.change(field(), { target: { value: "first" } });
    await act(async () => void fireEvent.click(screen.getByText("ask")));
    expect(answer()).toBe("null");
    expect(field().value).toBe("");
  });
});

const product = (id: number, name: string, more: Partial<PickableProduct> = {}): PickableProduct => ({
  id,
  name,
  unit: "tablet",
  ...more,
});

describe("rankProducts", () => {
  const prods = [
    product(1, "Cold relief"), // generic contains
    product(2, "Syrup for kids", { generic: "Paracetamol" }), // other field begins
    product(3, "Antipara gel"), // name contains
    product(4, "Kids para drops"), // a later word begins
    product(5, "Paracetamol 500 mg"), // name begins
    product(6, "para"), // name equals
    product(7, "Vitamin C", { brand: "PARA" }), // other field equals
    product(8, "Nothing here"),
    product(9, "Paracetamol 250 mg"),
  ];
  prods[0].generic = "Coldpara";

  it("orders by rank, keeping the given order within a rank", () => {
    expect(rankProducts(prods, "  PARA ").map((p) => p.id)).toEqual([6, 7, 5, 9, 4, 3, 2, 1]);
  });

  it("ranks a full barcode first", () => {
    const list = [product(1, "Barcode 885 lookalike"), product(2, "Ibuprofen", { barcode: "8851234500031" })];
    expect(rankProducts(list, "8851234500031").map((p) => p.id)).toEqual([2]);
    expect(rankProducts(list, "885").map((p) => p.id)).toEqual([1, 2]);
  });

  it("offers at most 40, the first 40 in order for an empty query", () => {
    const many = Array.from({ length: 100 }, (_, i) => product(i + 1, `Item ${i + 1}`));
    expect(rankProducts(many, "").map((p) => p.id)).toEqual(many.slice(0, 40).map((p) => p.id));
    expect(rankProducts(many, "item")).toHaveLength(40);
  });
});

function PickerHost({ prods }: { prods: PickableProduct[] }) {
  const [value, setValue] = useState<number | null>(null);
  const [picks, setPicks] = useState<number[]>([]);
  return (
    <>
      <ProductPicker
        prods={prods}
        value={value}
        placeholder="Search"
        onPick={(id) => {
          setValue(id);
          setPicks((p) => [...p, id]);
        }}
      />
      <output>{picks.join(",")}</output>
    </>
  );
}

describe("ProductPicker", () => {
  const prods = [product(1, "Amoxicillin 250 mg"), product(2, "Ibuprofen 400 mg", { barcode: "8851234500031", generic: "Ibuprofen" })];
  const input = () => screen.getByRole("combobox") as HTMLInputElement;
  const options = () => screen.queryAllByRole("option").map((o) => o.textContent);
  const picks = () => document.querySelector("output")!.textContent;

  it("Enter picks the first match; entering again empties the query and offers all", () => {
    show(<PickerHost prods={prods} />);
    fireEvent.focus(input());
    expect(options()).toHaveLength(2);
    fireEvent.change(input(), { target: { value: "8851234500031" } });
    expect(options()).toEqual(["Ibuprofen 400 mgIbuprofen · tablet"]);
    fireEvent.keyDown(input(), { key: "Enter" });
    expect(picks()).toBe("2");
    expect(input().value).toBe("Ibuprofen 400 mg");
    expect(options()).toEqual([]);
    fireEvent.focus(input());
    expect(input().value).toBe("");
    expect(options()).toHaveLength(2);
  });

  it("a press on an entry picks it and keeps the focus in the field", () => {
    show(<PickerHost prods={prods} />);
    act(() => input().focus());
    fireEvent.focus(input());
    const pressed = fireEvent.mouseDown(screen.getAllByRole("option")[0]);
    expect(pressed).toBe(false); // default prevented: the field keeps the focus
    expect(picks()).toBe("1");
    expect(document.activeElement).toBe(input());
  });

  it("Escape closes the list and shows the chosen name again", () => {
    show(<PickerHost prods={prods} />);
    fireEvent.focus(input());
    fireEvent.keyDown(input(), { key: "Enter" });
    fireEvent.change(input(), { target: { value: "ibu" } });
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(options()).toEqual([]);
    expect(input().value).toBe("Amoxicillin 250 mg");
  });

  it("inside a dialog, Escape first closes only the list", () => {
    const closed = vi.fn();
    show(
      <Modal onClose={closed}>
        <div className="modal-body">
          <PickerHost prods={prods} />
        </div>
      </Modal>,
    );
    fireEvent.focus(input());
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(options()).toEqual([]);
    expect(closed).not.toHaveBeenCalled();
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it("leaving the field closes the list 150 ms later, and an unmount clears the timer", () => {
    vi.useFakeTimers();
    const { unmount } = show(<PickerHost prods={prods} />);
    fireEvent.focus(input());
    fireEvent.blur(input());
    act(() => void vi.advanceTimersByTime(149));
    expect(options()).toHaveLength(2);
    act(() => void vi.advanceTimersByTime(1));
    expect(options()).toEqual([]);
    fireEvent.focus(input());
    fireEvent.blur(input());
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("DualCurrencyInput", () => {
  function Price({ currency }: { currency: Currency }) {
    const [value, setValue] = useState("");
    return <DualCurrencyInput value={value} currency={currency} onChange={setValue} onCurrency={() => {}} />;
  }
  const field = () => screen.getByRole("textbox") as HTMLInputElement;

  // Riel keeps its grouping when the field is left; only dollars are rewritten as the amount they will use.
  it.each([
    ["khr", "en", "12,500", "12,500"],
    ["khr", "en", "12500", "12,500"],
    ["khr", "km", "12.500", "12.500"],
    ["khr", "km", "12,500", "12.500"],
    ["usd", "en", "2,50", "2.50"],
    ["usd", "km", "7", "7.00"],
    ["usd", "en", "12,500", "12500.00"],
  ] as const)("a %s field on a %s screen typed %j shows %j once left", (currency, lang, typed, left) => {
    show(<Price currency={currency} />, lang);
    fireEvent.change(field(), { target: { value: typed } });
    fireEvent.blur(field());
    expect(field().value).toBe(left);
    expect(field().getAttribute("aria-invalid")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
