// The dollar and riel fields of a drawer (its float or its count) read
// together: a field that does not read, or a figure past any real cash, stops
// the save with its message instead of counting as nothing.
import { centsBeyond, rielBeyond, toCashAmounts, type CashAmounts } from "../ledger/money";
import { amountProblem, parseAmount } from "../ledger/amount";

export type CashReading = { amounts: CashAmounts | null; problem: null } | { amounts: null; problem: string };

/** Both fields; `fallback` stands in for an empty one (see toCashAmounts). */
export function readCashFields(usd: string, riel: string, fallback?: Partial<CashAmounts>): CashReading {
  const problem = amountProblem(usd, "usd") ?? amountProblem(riel, "khr");
  if (problem) return { amounts: null, problem };
  const amounts = toCashAmounts(parseAmount(usd, "usd"), parseAmount(riel, "khr"), fallback);
  if (amounts && (centsBeyond(amounts.cents) || rielBeyond(amounts.khr))) return { amounts: null, problem: "amount_too_big" };
  return { amounts, problem: null };
}
