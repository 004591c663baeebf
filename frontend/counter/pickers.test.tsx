// @vitest-environment jsdom
import { StrictMode, useState } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { localDate, localDateAfter } from "../data/time";
import { addBatch, addProduct, addUser } from "../test/ledgerFixtures";
import { renderWithApp } from "../test/appHarness";
import type { UserRow } from "../ledger/pins";
import { Modal } from "../shell/ui";
import { QtyInput } from "./QtyInput";
import { SCROLL_GRACE_MS, UnitPicker, type UnitOption } from "./UnitPicker";
import { BatchPicker } from "./BatchPicker";
import { monthYear } from "../i18n/dates";

afterEach(cleanup);

describe("QtyInput", () => {
  // Each case: focus the field, type, then leave it by the given key or by blur.
  it.each([
    ["5 and Enter commits 5", "5", "Enter", [5], null],
    ["5 and leaving commits 5", "5", "blur", [5], null],
    ["0 commits nothing", "0", "blur", [], "qty_whole"],
    ["nothing commits nothing", "", "blur", [], null],
    ["2.5 commits nothing", "2.5", "blur", [], "qty_whole"],
    ["a sign commits nothing", "+4", "blur", [], "qty_whole"],
    ["the same quantity commits nothing", "3", "Enter", [], null],
    [" 12  with blanks commits 12", " 12 ", "blur", [12], null],
    ["5 and Escape commits nothing", "5", "Escape", [], null],
    ["a pasted 1e300 commits nothing", "1" + "0".repeat(300), "Enter", [], "amount_too_big"],
    ["a huge quantity in Khmer digits is too large, not unwhole", "៩".repeat(18), "blur", [], "amount_too_big"],
  ] as const)("%s", (_, typed, leave, commits, why) => {
    const onCommit = vi.fn();
    const onRefused = vi.fn();
    render(
      <StrictMode>
        <QtyInput value={3} onCommit={onCommit} onRefused={onRefused} />
      </StrictMode>,
    );
    const field = screen.getByRole("textbox", { name: "qty" }) as HTMLInputElement;
    act(() => field.focus());
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 1]);
    fireEvent.change(field, { target: { value: typed } });
    if (leave === "blur") act(() => field.blur());
    else fireEvent.keyDown(field, { key: leave });
    expect(onCommit.mock.calls.map((c) => c[0])).toEqual(commits);
    expect(onRefused.mock.lastCall?.[0] ?? null).toBe(why);
    expect(field.value).toBe("3");
    expect(document.activeElement).not.toBe(field);
  });
});

describe("QtyInput's refusal after the line changes", () => {
  // The line refused "0" at 3 tablets; then it is drawn again with a quantity and a unit size.
  it.each([
    ["its unit changes at the same quantity: the note goes", 3, 10, null],
    ["its quantity changes: the note goes", 4, 1, null],
    ["both change: the note goes", 4, 10, null],
    ["nothing changes: the note stays", 3, 1, "qty_whole"],
  ] as const)("%s", (_, value, factor, note) => {
    const onRefused = vi.fn();
    const { rerender } = render(<QtyInput value={3} factor={1} onCommit={() => {}} onRefused={onRefused} />);
    const field = screen.getByRole("textbox", { name: "qty" }) as HTMLInputElement;
    act(() => field.focus());
    fireEvent.change(field, { target: { value: "0" } });
    act(() => field.blur());
    expect(onRefused.mock.lastCall?.[0]).toBe("qty_whole");
    rerender(<QtyInput value={value} factor={factor} onCommit={() => {}} onRefused={onRefused} />);
    expect(onRefused.mock.lastCall?.[0]).toBe(note);
  });
});

describe("UnitPicker", () => {
  const OPTIONS: UnitOption[] = [
    { id: null, label: "tablet", price: 7 },
    { id: 11, label: "strip of 10", price: 60 },
    { id: 12, label: "box of 100", price: 550 },
  ];
  let rects: { button: Partial<DOMRect>; listWidth: number };
  beforeAll(() => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      if (this.classList.contains("unit-dd-btn")) return { ...rects.button } as DOMRect;
      if (this.classList.contains("unit-dd-list")) return { width: rects.listWidth } as DOMRect;
      return {} as DOMRect;
    });
    Object.assign(window, { innerWidth: 1000, innerHeight: 800 });
  });
  afterAll(() => vi.restoreAllMocks());

  function Picker({ onPick = () => {} }: { onPick?: (id: number | null) => void }) {
    const [value, setValue] = useState<number | null>(11);
    return (
      <UnitPicker
        options={OPTIONS}
        value={value}
        ariaLabel="Sell as"
        onPick={(id) => {
          onPick(id);
          setValue(id);
        }}
      />
    );
  }
  const list = () => screen.queryByRole("listbox", { name: "Sell as" });
  const openList = () => act(() => void fireEvent.click(screen.getByRole("button", { name: "Sell as" })));

  it.each([
    ["opens below the button with room below", { left: 100, top: 200, bottom: 230 }, 196, { left: "100px", top: "234px", bottom: "" }],
    // 3 options: 132 px estimated; 680 + 132 passes 800 - 8.
    ["opens upwards near the window's bottom", { left: 100, top: 650, bottom: 680 }, 196, { left: "100px", top: "", bottom: "154px" }],
    ["moves left to stay 8 px inside the right edge", { left: 900, top: 200, bottom: 230 }, 196, { left: "796px", top: "234px", bottom: "" }],
    ["never further left than 8 px from the left edge", { left: 900, top: 200, bottom: 230 }, 2000, { left: "8px", top: "234px", bottom: "" }],
  ])("%s", (_, button, listWidth, style) => {
    rects = { button, listWidth };
    render(
      <StrictMode>
        <Picker />
      </StrictMode>,
    );
    openList();
    const box = list()!;
    expect({ left: box.style.left, top: box.style.top, bottom: box.style.bottom }).toEqual(style);
  });

  it("shows the current unit, marks it in the list and answers the picked one", () => {
    rects = { button: { left: 10, top: 10, bottom: 40 }, listWidth: 196 };
    const onPick = vi.fn();
    render(<Picker onPick={onPick} />);
    const button = screen.getByRole("button", { name: "Sell as" });
    expect(button.textContent).toContain("strip of 10");
    expect(button.getAttribute("aria-expanded")).toBe("false");
    openList();
    expect(button.getAttribute("aria-expanded")).toBe("true");
    const options = screen.getAllByRole("option");
    expect(options.map((o) => [o.textContent, o.getAttribute("aria-selected")])).toEqual([
      ["tablet$0.07", "false"],
      ["strip of 10$0.60", "true"],
      ["box of 100$5.50", "false"],
    ]);
    act(() => void fireEvent.click(options[2]));
    expect(onPick).toHaveBeenCalledWith(12);
    expect(list()).toBeNull();
    expect(button.textContent).toContain("box of 100");
  });

  it("Escape closes only the list, not the dialog around it", () => {
    rects = { button: { left: 10, top: 10, bottom: 40 }, listWidth: 196 };
    const onClose = vi.fn();
    render(
      <StrictMode>
        <Modal onClose={onClose}>
          <div className="modal-body">
            <Picker />
          </div>
        </Modal>
      </StrictMode>,
    );
    openList();
    act(() => void fireEvent.keyDown(screen.getAllByRole("option")[0], { key: "Escape" }));
    expect(list()).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    act(() => void fireEvent.keyDown(document.body, { key: "Escape" }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a press outside and on a later scroll outside, not on one right after opening", () => {
    rects = { button: { left: 10, top: 10, bottom: 40 }, listWidth: 196 };
    vi.useFakeTimers({ toFake: ["performance"] });
    try {
      render(
        <div>
          <p>elsewhere</p>
          <Picker />
        </div>,
      );
      openList();
      act(() => void fireEvent.mouseDown(screen.getAllByRole("option")[0]));
      act(() => void fireEvent.scroll(window));
      expect(list()).not.toBeNull();
      vi.advanceTimersByTime(SCROLL_GRACE_MS + 1);
      act(() => void fireEvent.scroll(list()!));
      expect(list()).not.toBeNull();
      act(() => void fireEvent.scroll(window));
      expect(list()).toBeNull();
      openList();
      act(() => void fireEvent.mouseDown(screen.getByText("elsewhere")));
      expect(list()).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("BatchPicker", () => {
  let db: DbAdapter;
  let user: UserRow;
  let productId: number;
  const ids: Record<string, number> = {};
  beforeAll(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    const userId = await addUser(db, { name: "Dara", role: "cashier" });
    user = (await db.get<UserRow>("SELECT * FROM users WHERE id = ?", [userId]))!;
    productId = await addProduct(db, { name: "Paracetamol", unit: "tablet" });
    ids.never = await addBatch(db, { productId, batchNo: "LOT-9", expiry: "9999-12-31", qty: 40 });
    ids.soon = await addBatch(db, { productId, batchNo: "LOT-2", expiry: localDateAfter(30), qty: 1 });
    ids.blocked = await addBatch(db, { productId, batchNo: "LOT-B", expiry: localDateAfter(60), qty: 5, blocked: true });
    ids.expired = await addBatch(db, { productId, batchNo: "LOT-X", expiry: localDate(), qty: 5 });
    ids.empty = await addBatch(db, { productId, batchNo: "LOT-0", expiry: localDateAfter(90), qty: 0 });
  });
  afterAll(() => db.close());

  const show = (value: number | null, onPick = vi.fn(), lang: "en" | "km" = "en") => {
    renderWithApp(
      <BatchPicker productName="Paracetamol" productId={productId} unit="tablet" value={value} onClose={() => {}} onPick={onPick} />,
      { db, user, lang },
    );
    return onPick;
  };
  const rows = async () => {
    await screen.findByText("LOT-9");
    return screen.getAllByRole("button").filter((b) => b.hasAttribute("aria-pressed"));
  };

  it("lists FEFO, then the sellable batches earliest expiry first with their whole stock", async () => {
    const onPick = show(ids.soon);
    const list = await rows();
    expect(list.map((b) => [b.textContent, b.getAttribute("aria-pressed")])).toEqual([
      ["FEFOsuggested", "false"],
      [`LOT-2${monthYear(localDateAfter(30), "en")} · 1 tablet`, "true"],
      ["LOT-9Dec 9999 · 40 tablets", "false"],
    ]);
    fireEvent.click(list[0]);
    fireEvent.click(list[2]);
    expect(onPick.mock.calls).toEqual([[null], [ids.never]]);
  });

  it("marks nothing when the picked batch is blocked, expired or empty", async () => {
    for (const picked of [ids.blocked, ids.expired, ids.empty]) {
      show(picked);
      const list = await rows();
      expect(list.map((b) => b.textContent?.slice(0, 5))).toEqual(["FEFOs", "LOT-2", "LOT-9"]);
      expect(list.filter((b) => b.getAttribute("aria-pressed") === "true")).toEqual([]);
      cleanup();
    }
  });

  it("writes the month in Khmer for a Khmer screen", async () => {
    show(null, vi.fn(), "km");
    const list = await rows();
    expect(list[2].textContent).toMatch(/^LOT-9.*9999 · 40 /);
    expect(list[2].textContent).not.toContain("Dec");
  });
});
