import { describe, expect, it } from "vitest";
import {
  addOne,
  cartTotals,
  changeUnit,
  cleanDiscountText,
  clearCart,
  discountCents,
  discountProblem,
  displayLines,
  EMPTY_CART,
  fromStockList,
  recheck,
  setQty,
  type Cart,
  type CartData,
  type CartLine,
  type CartPack,
  type CartProduct,
  type DiscountType,
} from "./cart";
import { previewTexts, sellableBatches } from "./batchPreview";

// Paracetamol sold as tablets, strips of 10 and boxes of 100; a syrup without packs.
const PARA: CartProduct = { id: 1, name: "Paracetamol", unit: "tablet", price_cents: 7 };
const SYRUP: CartProduct = { id: 2, name: "Syrup", unit: "bottle", price_cents: 280 };
const STRIP: CartPack = { id: 11, factor: 10, price_cents: 60, sellable: 1, name_en: "strip of 10", name_km: "បន្ទះ 10" };
const BOX: CartPack = { id: 12, factor: 100, price_cents: 550, sellable: 1, name_en: "box of 100", name_km: null };

function data(stock: number, over: Partial<CartData> = {}): CartData {
  return {
    products: new Map([
      [1, PARA],
      [2, SYRUP],
    ]),
    stock: new Map([
      [1, stock],
      [2, 50],
    ]),
    packs: new Map([[1, [STRIP, BOX]]]),
    ...over,
  };
}

const line = (uomId: number | null, qty: number, more: Partial<CartLine> = {}): CartLine => {
  const pack = [STRIP, BOX].find((p) => p.id === uomId);
  return {
    productId: 1,
    uomId,
    qty,
    unitPriceCents: pack?.price_cents ?? PARA.price_cents,
    batchId: null,
    baseUnit: "tablet",
    factor: pack?.factor ?? 1,
    ...more,
  };
};
const cartOf = (...lines: CartLine[]): Cart => ({ ...EMPTY_CART, lines, discountText: "5" });
const shape = (c: Cart) => c.lines.map((l) => `${l.productId}:${l.uomId ?? 0}x${l.qty}`);

describe("adding one unit", () => {
  // Each step adds one unit (null = the base unit); the table gives the warning's n after each (null: none).
  it.each([
    ["base units, 3 in stock", 3, [null, null, null, null], [2, 1, null, 0], ["1:0x3"]],
    ["strips of 10, 25 in stock", 25, [STRIP, STRIP, STRIP], [15, 5, 5], ["1:11x2"]],
    ["a strip then a box, 105 in stock", 105, [STRIP, BOX], [null, 95], ["1:11x1"]],
    ["a box warns while fewer than 3 boxes are left", 350, [BOX], [250], ["1:12x1"]],
  ] as const)("%s", (_, stock, steps, warnings, lines) => {
    let cart = EMPTY_CART;
    const seen: (number | null)[] = [];
    for (const pack of steps) {
      const r = addOne(cart, data(stock), PARA, pack);
      cart = r.cart;
      seen.push(r.warn?.key === "sold_out_warn" ? r.warn.n : null);
    }
    expect(seen).toEqual(warnings);
    expect(shape(cart)).toEqual(lines);
  });

  it("counts every line of the product against its stock: 3 strips and 5 tablets take 35", () => {
    const cart = cartOf(line(STRIP.id, 3), line(null, 5));
    expect(addOne(cart, data(35), PARA, null)).toEqual({ cart, warn: { key: "sold_out_warn", n: 0 } });
    expect(shape(addOne(cart, data(36), PARA, null).cart)).toEqual(["1:11x3", "1:0x6"]);
  });

  it("keeps a line's price when it grows and appends new lines with the unit's price", () => {
    const cart = cartOf({ ...line(STRIP.id, 1), unitPriceCents: 55 });
    const next = addOne(addOne(cart, data(500), PARA, STRIP).cart, data(500), PARA, BOX).cart;
    expect(next.lines.map((l) => [l.qty, l.unitPriceCents, l.factor])).toEqual([
      [2, 55, 10],
      [1, 550, 100],
    ]);
  });

  it("never says fewer than 0 are left when the cart already holds more than a reload found", () => {
    expect(addOne(cartOf(line(null, 5)), data(2), PARA, null).warn).toEqual({ key: "sold_out_warn", n: 0 });
  });
});

describe("a price the sale would refuse", () => {
  // What an older or restored file may hold where a price belongs.
  const BAD: [string, unknown][] = [
    ["a word", "abc"],
    ["nothing", null],
    ["below zero", -5],
    ["a fraction of a cent", 7.5],
    ["not a number", NaN],
  ];

  it.each(BAD)("of the product (%s) is refused at the tap, naming the product", (_, price) => {
    const product = { ...PARA, price_cents: price as number };
    const r = addOne(EMPTY_CART, data(99, { products: new Map([[1, product]]) }), product, null);
    expect(r).toEqual({ cart: EMPTY_CART, warn: { key: "price_bad_note", name: "Paracetamol" } });
  });

  it.each(BAD)("of a pack (%s) is refused, never charged at the base unit's price", (_, price) => {
    const strip = { ...STRIP, price_cents: price as number };
    const d = data(99, { packs: new Map([[1, [strip, BOX]]]) });
    expect(addOne(EMPTY_CART, d, PARA, strip).warn).toEqual({ key: "price_bad_note", name: "Paracetamol" });
    const cart = cartOf(line(null, 2));
    expect(changeUnit(cart, d, "1:0", STRIP.id)).toEqual({ cart, warn: { key: "price_bad_note", name: "Paracetamol" } });
  });

  it("a free product (0 cents) is sold", () => {
    const free = { ...SYRUP, price_cents: 0 };
    expect(shape(addOne(EMPTY_CART, data(99), free, null).cart)).toEqual(["2:0x1"]);
  });
});

describe("setting a quantity", () => {
  it.each([
    ["within stock, with 1 left: no warning", 30, 2, ["1:11x2", "2:0x1"], null],
    ["beyond stock: refused with what the other lines leave", 25, 3, ["1:11x1", "2:0x1"], 25],
    ["to 0: the line goes", 25, 0, ["2:0x1"], null],
    ["below 0: the line goes", 25, -2, ["2:0x1"], null],
  ] as const)("%s", (_, stock, qty, lines, n) => {
    const cart = cartOf(line(STRIP.id, 1), { ...line(null, 1), productId: 2, baseUnit: "bottle", unitPriceCents: 280 });
    const r = setQty(cart, data(stock + 0), "1:11", qty);
    expect(shape(r.cart)).toEqual(lines);
    expect(r.warn).toEqual(n === null ? null : { key: "sold_out_warn", n });
  });

  it("a line of another unit of the product counts as taken", () => {
    const cart = cartOf(line(STRIP.id, 2), line(null, 5));
    expect(setQty(cart, data(30), "1:0", 11).warn).toEqual({ key: "sold_out_warn", n: 10 });
    expect(shape(setQty(cart, data(30), "1:0", 10).cart)).toEqual(["1:11x2", "1:0x10"]);
  });

  it("an unknown key changes nothing", () => {
    const cart = cartOf(line(null, 1));
    expect(setQty(cart, data(10), "9:0", 3)).toEqual({ cart, warn: null });
  });

  it("emptying the cart any way empties the discount text, clearing included", () => {
    const cart = cartOf(line(null, 1));
    expect(setQty(cart, data(10), "1:0", 0).cart).toEqual({ ...EMPTY_CART, discountType: "pct" });
    expect(clearCart({ ...cart, discountType: "usd" })).toEqual({ lines: [], discountText: "", discountType: "usd" });
    expect(setQty(cartOf(line(null, 1), line(STRIP.id, 1)), data(99), "1:0", 0).cart.discountText).toBe("5");
  });
});

describe("changing a line's unit", () => {
  const strips = (batchId: number | null = null) => line(STRIP.id, 3, { batchId });

  it("carries the count over as the new unit, cut to the stock without a word", () => {
    const r = changeUnit(cartOf(strips()), data(250), "1:11", BOX.id);
    expect(r.warn).toBeNull();
    expect(r.cart.lines).toEqual([line(BOX.id, 2)]);
  });

  it("merges with a line already in the new unit", () => {
    const r = changeUnit(cartOf(strips(), line(BOX.id, 1)), data(250), "1:11", BOX.id);
    expect(shape(r.cart)).toEqual(["1:12x2"]);
  });

  it("keeps the changed line's place and its picked batch", () => {
    const syrup = { ...line(null, 1), productId: 2, baseUnit: "bottle", unitPriceCents: 280 };
    const r = changeUnit(cartOf(syrup, strips(77), { ...syrup, uomId: 5 }), data(500), "1:11", null);
    expect(shape(r.cart)).toEqual(["2:0x1", "1:0x3", "2:5x1"]);
    expect(r.cart.lines[1]).toMatchObject({ batchId: 77, unitPriceCents: 7, factor: 1, baseUnit: "tablet" });
  });

  it("goes to the end when the merge leaves fewer lines than its old place", () => {
    const r = changeUnit(cartOf(line(BOX.id, 1), line(null, 4), strips()), data(250), "1:11", BOX.id);
    expect(shape(r.cart)).toEqual(["1:0x4", "1:12x2"]);
  });

  it("refuses with the room left when not even one of the new unit fits", () => {
    const r = changeUnit(cartOf(line(null, 20), strips()), data(90), "1:11", BOX.id);
    expect(r.warn).toEqual({ key: "sold_out_warn", n: 70 });
    expect(shape(r.cart)).toEqual(["1:0x20", "1:11x3"]);
  });

  it.each([
    ["the same unit", 11],
    ["a pack the product does not have", 99],
  ])("to %s changes nothing", (_, uom) => {
    const cart = cartOf(strips());
    expect(changeUnit(cart, data(500), "1:11", uom)).toEqual({ cart, warn: null });
  });

  it("of a product no longer listed changes nothing", () => {
    const cart = cartOf(strips());
    expect(changeUnit(cart, data(500, { products: new Map([[2, SYRUP]]) }), "1:11", null).cart).toBe(cart);
  });
});

describe("the re-check after a reload", () => {
  const cart = cartOf(line(null, 2), line(STRIP.id, 1));
  it.each([
    ["nothing changed", data(99), ["1:0x2", "1:11x1"], null],
    ["the product left the list", data(99, { products: new Map([[2, SYRUP]]) }), [], "cart_lines_dropped"],
    ["the product's unit changed", data(99, { products: new Map([[1, { ...PARA, unit: "capsule" }]]) }), [], "cart_lines_dropped"],
    ["the pack's factor changed", data(99, { packs: new Map([[1, [{ ...STRIP, factor: 12 }]]]) }), ["1:0x2"], "cart_lines_dropped"],
    ["the pack is no longer sold", data(99, { packs: new Map([[1, [{ ...STRIP, sellable: 0 }]]]) }), ["1:0x2"], "cart_lines_dropped"],
    ["the pack is gone", data(99, { packs: new Map() }), ["1:0x2"], "cart_lines_dropped"],
    ["a price changed", data(99, { packs: new Map([[1, [{ ...STRIP, price_cents: 65 }]]]) }), ["1:0x2", "1:11x1"], "cart_repriced"],
    ["the pack's price became a word", data(99, { packs: new Map([[1, [{ ...STRIP, price_cents: "abc" as unknown as number }]]]) }), ["1:0x2"], "cart_lines_dropped"],
    ["the product's price is gone", data(99, { products: new Map([[1, { ...PARA, price_cents: null as unknown as number }]]) }), ["1:11x1"], "cart_lines_dropped"],
    ["the list is empty (not loaded)", data(99, { products: new Map(), packs: new Map() }), ["1:0x2", "1:11x1"], null],
  ] as const)("%s", (_, d, lines, warn) => {
    const r = recheck(cart, d);
    expect(shape(r.cart)).toEqual(lines);
    expect(r.warn?.key ?? null).toBe(warn);
    if (warn === null) expect(r.cart).toBe(cart);
  });

  it("takes the new price over and drops a changed line in one pass, telling only of the drop", () => {
    const d = data(99, { products: new Map([[1, { ...PARA, price_cents: 8 }]]), packs: new Map() });
    const r = recheck(cart, d);
    expect(r.cart.lines).toEqual([{ ...line(null, 2), unitPriceCents: 8 }]);
    expect(r.warn).toEqual({ key: "cart_lines_dropped" });
  });
});

describe("discount and totals", () => {
  it.each([
    ["150", "pct", "100"],
    ["100.5", "pct", "100"],
    ["150", "usd", "150"],
    ["1.2.3", "usd", "1.23"],
    ["-5", "pct", "5"],
    ["2,50", "usd", "2.50"],
    ["1,5", "pct", "1.5"],
  ] as const)("typing %j with %s keeps %j", (typed, type, kept) => {
    expect(cleanDiscountText(typed, type)).toBe(kept);
  });

  it.each([
    ["$ 4,100៛", "en", "4,100"],
    ["10000", "km", "10.000"],
    ["10.000", "en", "10,000"],
    ["១០.០០០", "km", "10.000"],
    ["2,50", "km", "2,50"],
  ])("riel typed as %j on a %s screen keeps %j", (typed, lang, kept) => {
    expect(cleanDiscountText(typed, "khr", lang)).toBe(kept);
  });

  // Riel has no cents: a mark that does not group three digits is named and the sale waits, never read as a larger figure.
  it.each<[string, DiscountType, string | null, number]>([
    ["10.000", "khr", null, 244],
    ["4,100", "khr", null, 100],
    ["2,50", "khr", "amount_riel_cents", 0],
    ["1,234.50", "khr", "amount_riel_cents", 0],
    [".5", "khr", "amount_riel_cents", 0],
    ["2,50", "usd", null, 250],
  ])("a discount of %j in %s: problem %s, %i cents off", (typed, type, problem, cents) => {
    const cart = { discountText: cleanDiscountText(typed, type), discountType: type };
    expect([discountProblem(cart), discountCents(cart.discountText, type, 5000, 4100)]).toEqual([problem, cents]);
  });

  it.each<[string, DiscountType, number, number, number]>([
    ["1.15", "pct", 3000, 4100, 35],
    ["10", "pct", 905, 4100, 91],
    ["100", "pct", 905, 4100, 905],
    ["0.005", "usd", 500, 4100, 1],
    ["1.5", "usd", 500, 4100, 150],
    ["9", "usd", 500, 4100, 500],
    ["4100", "khr", 500, 4100, 100],
    ["2050", "khr", 500, 4100, 50],
    ["", "pct", 500, 4100, 0],
    [".", "usd", 500, 4100, 0],
    ["5", "pct", 0, 4100, 0],
  ])("%s %s of %i cents at %i is %i cents", (text, type, subtotal, rate, cents) => {
    expect(discountCents(text, type, subtotal, rate)).toBe(cents);
  });

  it("every whole percentage of a subtotal rounds half up to the cent, every time it is worked", () => {
    for (const subtotal of [1, 905, 1234, 9999])
      for (let pct = 0; pct <= 100; pct++)
        expect(discountCents(String(pct), "pct", subtotal, 4100), `${pct} % of ${subtotal}`).toBe(
          Math.floor((subtotal * pct + 50) / 100),
        );
  });

  it("totals the lines at their own prices less the discount", () => {
    const cart = { ...cartOf(line(null, 3), line(STRIP.id, 2)), discountText: "10", discountType: "usd" as const };
    expect(cartTotals(cart, 4100)).toEqual({ subtotalCents: 141, discountCents: 141, totalCents: 0 });
    expect(cartTotals({ ...cart, discountText: "0.41" }, 4100)).toEqual({ subtotalCents: 141, discountCents: 41, totalCents: 100 });
  });
});

describe("texts", () => {
  it("tells the base units taken of each product with a sellable pack, in first-line order", () => {
    const syrup = { ...line(null, 2), productId: 2, baseUnit: "bottle" };
    const cart = cartOf(syrup, line(STRIP.id, 3), line(null, 5), line(BOX.id, 1));
    expect(fromStockList(cart, data(999), "en")).toBe("Paracetamol: 135 tablets");
    expect(fromStockList(cartOf(line(null, 1)), data(9), "en")).toBe("Paracetamol: 1 tablet");
    expect(fromStockList(cartOf(syrup), data(9), "en")).toBeNull();
  });

  it("names pack lines with the pack for the customer display", () => {
    const cart = cartOf(line(STRIP.id, 2), line(null, 3));
    expect(displayLines(cart, data(99), "km")).toEqual([
      { name: "Paracetamol · បន្ទះ 10", qty: 2, totalCents: 120 },
      { name: "Paracetamol", qty: 3, totalCents: 21 },
    ]);
  });
});

describe("batch preview", () => {
  const batches = new Map([
    [
      1,
      [
        { id: 101, batch_no: "A", left: 15 },
        { id: 102, batch_no: "B", left: 30 },
      ],
    ],
  ]);
  // A picked batch that is not in the list, and why.
  const picked = new Map([[103, { batch_no: "OLD", problem: "expired" as const }]]);
  it.each([
    ["lines share the list in cart order", [line(STRIP.id, 1), line(null, 8)], ["A", "A + B"]],
    ["a line the batches cannot cover shows a dash", [line(STRIP.id, 5), line(null, 1)], ["—", "—"]],
    ["a picked batch comes first, then the earliest", [line(STRIP.id, 2, { batchId: 102 }), line(null, 20, { batchId: 102 })], ["B", "B + A"]],
    ["a picked batch not in the list stays the line's batch, and the others keep the list", [line(STRIP.id, 2, { batchId: 103 }), line(null, 5)], ["OLD: expired", "A"]],
    ["a picked batch an earlier line emptied is used up", [line(null, 15, { batchId: 101 }), line(STRIP.id, 1, { batchId: 101 })], ["A", "A: used_up"]],
  ] as const)("%s", (_, lines, texts) => {
    const shown = [...previewTexts(lines, data(99), batches, picked).values()];
    expect(shown.map((p) => (p.problem ? `${p.text}: ${p.problem}` : p.text))).toEqual(texts);
  });

  it("takes only batches with stock, expiring after today and not blocked", () => {
    const rows = [
      { id: 1, qty_remaining: 5, expiry: "2026-01-02", blocked_at: null },
      { id: 2, qty_remaining: 5, expiry: "2026-01-01", blocked_at: null },
      { id: 3, qty_remaining: 0, expiry: "2027-01-01", blocked_at: null },
      { id: 4, qty_remaining: 5, expiry: "9999-12-31", blocked_at: "2025-12-01T00:00:00.000Z" },
      { id: 5, qty_remaining: 5, expiry: "9999-12-31", blocked_at: null },
    ];
    expect(sellableBatches(rows, "2026-01-01").map((b) => b.id)).toEqual([1, 5]);
  });
});
