// An amount typed in dollars or riel, with a button that switches between them.
// The editor's price uses it, and so do pack prices, stock costs and the split price.
import { centsBeyond, centsFor } from "../ledger/money";
import { useApp } from "../shell/appContext";
import { FieldNote, leftDollarText } from "../shell/ui";
import { amountProblem, latinDigits, parseAmount, rielText } from "../ledger/amount";

export type Currency = "usd" | "khr";

/** Whole cents for a typed amount; 0 when the text is no number. */
export function centsFromTyped(text: string, currency: Currency, rate: number): number {
  const value = parseAmount(text, currency);
  if (Number.isNaN(value)) return 0;
  return centsFor(value, currency, rate);
}

export interface DualCurrencyInputProps {
  value: string;
  currency: Currency;
  onChange: (text: string) => void;
  /** Called with the other currency; the amount is emptied with it, since its number no longer means the same. */
  onCurrency: (currency: Currency) => void;
  id?: string;
  invalid?: boolean;
  className?: string;
}

/** Whether a typed price or cost is past any real money (a scan typed into it); the editors refuse to save it. */
export const typedTooBig = (text: string, currency: Currency, rate: number): boolean => centsBeyond(centsFromTyped(text, currency, rate));

export function DualCurrencyInput({ value, currency, onChange, onCurrency, id, invalid, className }: DualCurrencyInputProps) {
  const { lang, rate, t } = useApp();
  const khr = currency === "khr";
  const tooBig = typedTooBig(value, currency, rate);
  // What keeps the amount from counting, said under the field: "2,50" in riel, or a scan's worth.
  const problem = amountProblem(value, currency) ?? (tooBig ? "amount_too_big" : null);
  return (
    <>
      <span className={className ? `money-in ${className}` : "money-in"}>
        <button
          type="button"
          className="curbtn"
          aria-label={khr ? "KHR" : "USD"}
          onClick={() => {
            onCurrency(khr ? "usd" : "khr");
            onChange("");
          }}
        >
          {khr ? "៛" : "$"}
        </button>
        <input
          id={id}
          inputMode="decimal"
          value={value}
          placeholder={khr ? "0" : "0.00"}
          aria-invalid={invalid || problem !== null || undefined}
          onChange={(e) => {
            const typed = latinDigits(e.target.value).replace(/[^0-9.,]/g, "");
            onChange(khr ? rielText(typed, lang, value) : typed);
          }}
          onBlur={(e) => {
            const typed = e.currentTarget.value;
            const shown = khr ? typed : leftDollarText(typed);
            if (shown !== typed) onChange(shown);
          }}
        />
      </span>
      {problem && <FieldNote>{t(problem)}</FieldNote>}
    </>
  );
}
