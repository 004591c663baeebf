import { beforeAll, describe, expect, it } from "vitest";
import type { DbAdapter } from "../data/adapter";
import { migrate } from "../data/migrate";
import { createBrowserAdapter } from "../data/browserAdapter";
import { formatRiel, rielFor } from "../ledger/money";
import { recordSale, type PaymentMethod } from "../ledger/sales";
import { addBatch, addProduct, addStaff } from "../test/ledgerFixtures";
import { nextRow, oneMethod, quickAmounts, splitPayment, type PaymentFigures, type SplitRow } from "./payment";

const row = (method: PaymentMethod, amount: string, reference = ""): SplitRow => ({ method, amount, reference });
const khmerDigits = (text: string) => text.replace(/\d/g, (d) => String.fromCharCode(0x17e0 + Number(d)));

describe("payment figures", () => {
  it("quick amounts drop repeats, first kept", () => {
    expect(quickAmounts("cashUSD", 1234, 4100)).toEqual([12.34, 13, 15, 20]);
    expect(quickAmounts("cashKHR", 1234, 4100)).toEqual([50_600, 55_000, 60_000]);
    expect(quickAmounts("cashUSD", 2000, 4100)).toEqual([20]);
  });

  it.each([
    // method, typed, enough, shown cents, tender and change published, what the field says
    ["cashKHR", "55000", true, 107, 1341, 107, null],
    ["cashKHR", "55,000", true, 107, 1341, 107, null],
    ["cashKHR", "55.000", true, 107, 1341, 107, null],
    ["cashKHR", "៥៥០០០", true, 107, 1341, 107, null],
    ["cashKHR", "៥៥.០០០", true, 107, 1341, 107, null],
    ["cashKHR", "50600", true, 0, 1234, 0, null],
    ["cashKHR", "50000", false, 14, 1220, null, null],
    ["cashUSD", "12.33", false, 1, 1233, null, null],
    ["cashUSD", "20", true, 766, 2000, 766, null],
    ["cashUSD", "២០", true, 766, 2000, 766, null],
    ["cashUSD", "20,00", true, 766, 2000, 766, null],
    // Refused: nothing is taken, so the box shows what is owed and the display hears of no tender.
    ["cashUSD", "abc", false, 1234, null, null, "amount_letters"],
    ["cashKHR", "55.000,50", false, 1234, null, null, "amount_riel_cents"],
    ["cashKHR", "55000.5", false, 1234, null, null, "amount_riel_cents"],
    ["cashKHR", "5,5", false, 1234, null, null, "amount_riel_cents"],
    ["cashUSD", "8851234500031", false, 1234, null, null, "amount_too_big"],
    ["cashKHR", "400000100", false, 1234, null, null, "amount_too_big"],
  ] as const)("%s tendered %s on $12.34 at 4,100", (method, typed, enough, shown, tendered, change, issue) => {
    const f = oneMethod(method, typed, "", 1234, 4100);
    expect([f.canComplete, f.short, f.shownCents, f.tenderedCents, f.changeCents, f.issues]).toEqual([
      enough,
      !enough,
      shown,
      tendered,
      change,
      [issue],
    ]);
  });

  it.each(["1,234.50", "1.234,50", "2,50", "2.50", "0,5", ".5"])(
    "riel typed as %j on a $0.25 sale is no riel amount: nothing is taken and Complete stays off",
    (typed) => {
      const f = oneMethod("cashKHR", typed, "", 25, 4100);
      expect(f).toMatchObject({ canComplete: false, short: true, shownCents: 25, tenderedCents: null, changeCents: null });
      expect(f.issues).toEqual(["amount_riel_cents"]);
    },
  );

  it("a total of 0 completes with nothing typed in dollars, but riel needs a positive amount", () => {
    expect(oneMethod("cashUSD", "", "", 0, 4100)).toMatchObject({
      canComplete: true,
      tenderedCents: null,
      changeCents: null,
      choice: { method: "cashUSD", tendered: null, reference: null },
    });
    expect(oneMethod("cashKHR", "", "", 0, 4100).canComplete).toBe(false);
    expect(oneMethod("cashKHR", "100", "", 0, 4100).canComplete).toBe(true);
  });

  it("a transfer needs 4 characters after trimming, blanks inside counting", () => {
    expect(oneMethod("aba", "", " 123 ", 500, 4100).canComplete).toBe(false);
    expect(oneMethod("aba", "", "1 23", 500, 4100)).toMatchObject({ canComplete: true, choice: { method: "aba", tendered: null, reference: "1 23" } });
  });

  it("the riel row after a dollar row is prefilled with the rest, rounded up to 100 riel, and pays exactly", () => {
    const first = [row("cashUSD", "10")];
    const second = nextRow(first, 1234, 4100, "en");
    expect(second).toEqual(row("cashKHR", "9,600"));
    const f = splitPayment([...first, second], 1234, 4100);
    expect(f).toMatchObject({ canComplete: true, short: false, changeCents: null, needsCash: false });
    expect(f.choice).toEqual({
      payments: [
        { method: "cashUSD", amount: 10, currency: "USD", reference: null },
        { method: "cashKHR", amount: 9600, currency: "KHR", reference: null },
      ],
    });
    expect(nextRow([row("cashKHR", "10000")], 1234, 4100, "km")).toEqual(row("cashUSD", "9.90"));
  });

  it.each<[string, SplitRow[], Partial<PaymentFigures> & { needsCash?: boolean }]>([
    ["a transfer over the total with no cash row", [row("aba", "20", "8812")], { canComplete: false, changeCents: 500, needsCash: true }],
    ["a cash row not above the change", [row("aba", "20", "8812"), row("cashUSD", "1")], { canComplete: false, changeCents: 600, needsCash: false }],
    ["a cash row above the change", [row("aba", "10", "8812"), row("cashUSD", "10")], { canComplete: true, changeCents: 500 }],
    ["a short reference with an amount", [row("aba", "15", " 123 ")], { canComplete: false }],
    ["a zero-amount transfer needs no reference", [row("aba", "0", ""), row("cashUSD", "15")], { canComplete: true }],
    ["short", [row("cashUSD", "14")], { canComplete: false, short: true, shownCents: 100 }],
  ])("split on $15.00: %s", (_name, rows, want) => {
    expect(splitPayment(rows, 1500, 4100)).toMatchObject(want);
  });

  it.each<[string, () => PaymentFigures, (string | null)[]]>([
    ["letters in a split row", () => splitPayment([row("cashUSD", "10"), row("cashKHR", "9.6OO")], 1234, 4100), [null, "amount_letters"]],
    ["an unclear dollar row", () => splitPayment([row("cashUSD", "1,2,3")], 123, 4100), ["amount_unclear"]],
    ["a riel row under one note", () => splitPayment([row("cashUSD", "12.34"), row("cashKHR", "50")], 1234, 4100), [null, "riel_leg_min"]],
    ["a riel row of just one note", () => splitPayment([row("cashUSD", "12.32"), row("cashKHR", "100")], 1234, 4100), [null, null]],
    ["a riel row with cents", () => splitPayment([row("cashUSD", "12"), row("cashKHR", "1.400,5")], 1234, 4100), [null, "amount_riel_cents"]],
    ["a negative tender", () => oneMethod("cashUSD", "-20", "", 1234, 4100), ["amount_negative"]],
    ["a scan as the tender", () => oneMethod("cashUSD", "8851234500031", "", 1234, 4100), ["amount_too_big"]],
    ["a tender at the ceiling", () => oneMethod("cashKHR", "400.000.000", "", 1234, 4100), [null]],
    ["a dollar tender at the ceiling", () => oneMethod("cashUSD", "100,000.00", "", 1234, 4100), [null]],
  ])("%s: Complete stays off and the field says why", (_name, figures, issues) => {
    const f = figures();
    expect(f.issues).toEqual(issues);
    expect(f.canComplete).toBe(issues.every((i) => i === null));
  });

  it("a refused split row pays nothing, so the change and the tender shown leave it out", () => {
    const f = splitPayment([row("cashUSD", "10"), row("cashUSD", "8851234500031")], 1234, 4100);
    expect(f).toMatchObject({ canComplete: false, short: true, shownCents: 234, tenderedCents: 1000, changeCents: null });
  });

  it("a zero-amount transfer is left out of the payments", () => {
    expect(splitPayment([row("aba", "0", ""), row("cashUSD", "15")], 1500, 4100).choice).toEqual({
      payments: [{ method: "cashUSD", amount: 15, currency: "USD", reference: null }],
    });
  });
});

// Edges the figures above leave open: each case changes its answer when a
// comparison or a rounding is off by one.
describe("payment edges", () => {
  it.each<[string, SplitRow[], boolean]>([
    ["a cash row just above the change", [row("aba", "14.99", "8812"), row("cashUSD", "5")], true],
    // The transfer pays it all and the whole cash row would go back as change.
    ["a cash row equal to the change", [row("aba", "15", "8812"), row("cashUSD", "5")], false],
    ["a riel row equal to the change", [row("aba", "15", "8812"), row("cashKHR", "20500")], false],
  ])("split on $15.00 at 4,100: %s", (_name, rows, complete) => {
    expect(splitPayment(rows, 1500, 4100).canComplete).toBe(complete);
  });

  it.each([
    // total cents, the riel the rest comes to, the screen's language, the prefilled row
    [1015, "615", "en", "700"],
    [1001, "41", "en", "100"],
    [1100, "4,100", "en", "4,100"],
    [1100, "4,100", "km", "4.100"],
  ])("after ten dollars on %d cents at 4,100 the rest of %s riel is prefilled on a %s screen as %s", (total, _rest, lang, prefilled) => {
    expect(nextRow([row("cashUSD", "10")], total, 4100, lang)).toEqual(row("cashKHR", prefilled));
  });
});

// The dialog's rule against the sale's own: Complete is enabled exactly when
// recordSale takes what the dialog hands back.
describe("the dialog's acceptance matches recordSale", () => {
  let db: DbAdapter;
  let cashier: number;
  const product = new Map<number, number>();
  const TOTALS = [0, 115, 550, 1234];
  beforeAll(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    cashier = (await addStaff(db)).cashier;
    for (const total of TOTALS) {
      const id = await addProduct(db, { name: `P${total}`, priceCents: total });
      await addBatch(db, { productId: id, qty: 1000 });
      product.set(total, id);
    }
  });

  const cases: [string, number, number, () => PaymentFigures][] = [];
  for (const total of TOTALS) {
    for (const rate of [3000, 4100, 6000]) {
      const riel = rielFor(total, rate);
      for (const r of [riel - 100, riel].filter((n) => n >= 0)) {
        cases.push([`${r} riel`, total, rate, () => oneMethod("cashKHR", String(r), "", total, rate)]);
      }
      for (const c of [total, total - 1].filter((n) => n >= 0)) {
        cases.push([`$${(c / 100).toFixed(2)}`, total, rate, () => oneMethod("cashUSD", (c / 100).toFixed(2), "", total, rate)]);
      }
      const dollars = [row("cashUSD", String(Math.floor(total / 100)))];
      cases.push([`split $${Math.floor(total / 100)} + prefill`, total, rate, () => splitPayment([...dollars, nextRow(dollars, total, rate, "en")], total, rate)]);
      // The same amounts the way cashiers write them: a decimal comma, riel grouped by points (Khmer) or commas.
      const comma = (total / 100).toFixed(2).replace(".", ",");
      cases.push([`$${comma} typed with a comma`, total, rate, () => oneMethod("cashUSD", comma, "", total, rate)]);
      for (const lang of ["en", "km"]) {
        const grouped = formatRiel(riel, lang).replace("៛", "");
        cases.push([`${grouped} riel (${lang})`, total, rate, () => oneMethod("cashKHR", grouped, "", total, rate)]);
        const part = [row("cashUSD", "0,50")];
        const rest = nextRow(part, total, rate, lang);
        cases.push([`split $0,50 + ${rest.amount} (${lang})`, total, rate, () => splitPayment([...part, rest], total, rate)]);
      }
      // The riel total typed on a Khmer keyboard, and riel written with cents.
      cases.push([`${riel} riel in Khmer digits`, total, rate, () => oneMethod("cashKHR", khmerDigits(formatRiel(riel, "km")), "", total, rate)]);
      cases.push([`${riel},50 riel`, total, rate, () => oneMethod("cashKHR", `${formatRiel(riel, "km").replace("៛", "")},50`, "", total, rate)]);
      // A riel row under one note: the sale refuses it, so the dialog must too.
      if (total > 0) {
        const small = [row("cashUSD", ((total - 1) / 100).toFixed(2)), row("cashKHR", "50")];
        cases.push(["split with a 50-riel row for the last cent", total, rate, () => splitPayment(small, total, rate)]);
      }
      // A barcode read as cash.
      cases.push(["a scanned code as dollars", total, rate, () => oneMethod("cashUSD", "8851234500031", "", total, rate)]);
      cases.push(["a scanned code as riel", total, rate, () => oneMethod("cashKHR", "8851234500031", "", total, rate)]);
      cases.push(["a scanned code in a split", total, rate, () => splitPayment([row("aba", "1", "8812"), row("cashUSD", "8851234500031")], total, rate)]);
    }
  }

  it.each(cases)("%s on %d cents at %d", async (_name, total, rate, figures) => {
    const f = figures();
    const accepted = await recordSale(db, {
      lines: [{ productId: product.get(total)!, qty: 1, unitPriceCents: total }],
      khrRate: rate,
      userId: cashier,
      ...f.choice,
    }).then(
      () => true,
      (e: Error) => e.message,
    );
    // Riel that reads as 0 stays disabled although the sale would take it on a total of 0.
    const zeroRiel = "method" in f.choice && f.choice.method === "cashKHR" && f.choice.tendered?.amount === 0;
    if (zeroRiel && accepted === true) expect(f.canComplete).toBe(false);
    else expect(f.canComplete).toBe(accepted === true);
  });
});
