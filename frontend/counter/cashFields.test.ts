import { describe, expect, it } from "vitest";
import { readCashFields } from "./cashFields";

// The drawer's fields stop a figure past any real cash themselves, in either
// currency, before the ledger is asked: the ledger refuses too, but only
// once the save has started.
describe("reading a drawer's dollar and riel fields together", () => {
  it.each([
    { usd: "150.25", riel: "20.000", want: { amounts: { cents: 15025, khr: 20000 }, problem: null } },
    { usd: "100000", riel: "400,000,000", want: { amounts: { cents: 10_000_000, khr: 400_000_000 }, problem: null } },
    { usd: "100000.01", riel: "0", want: { amounts: null, problem: "amount_too_big" } },
    { usd: "0", riel: "400.000.100", want: { amounts: null, problem: "amount_too_big" } },
    { usd: "", riel: "៤០០០០០១០០", want: { amounts: null, problem: "amount_too_big" } },
    { usd: "45a", riel: "0", want: { amounts: null, problem: "amount_letters" } },
    { usd: "0", riel: "2,50", want: { amounts: null, problem: "amount_riel_cents" } },
  ])("$usd and $riel", ({ usd, riel, want }) => {
    expect(readCashFields(usd, riel, { cents: 0, khr: 0 })).toEqual(want);
  });

  it("counts an empty field as its fallback, and both empty as nothing", () => {
    expect(readCashFields("", "5000", { cents: 0, khr: 0 })).toEqual({ amounts: { cents: 0, khr: 5000 }, problem: null });
    expect(readCashFields("", "")).toEqual({ amounts: null, problem: null });
  });
});
