// An amount typed in dollars or riel, with a button that switches between them.
// The editor's price uses it, and so do pack prices, stock costs and the split price.
import { centsForRiel } from "../ledger/money";
import { parseAmount, rielText, twoDecimals } from "../shell/ui";

export type Currency = "usd" | "khr";

/** Whole cents for a typed amount; 0 when the text is no number. */
export function centsFromTyped(text: string, currency: Currency, rate: number): number {
  const value = parseAmount(text, currency);
  if (Number.isNaN(value)) return 0;
  return currency === "khr" ? centsForRiel(value, rate) : Math.round(value * 100);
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

export function DualCurrencyInput({ value, currency, onChange, onCurrency, id, invalid, className }: DualCurrencyInputProps) {
  const khr = currency === "khr";
  return (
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
        aria-invalid={invalid || undefined}
        onChange={(e) => {
          const typed = e.target.value.replace(/[^0-9.,]/g, "");
          onChange(khr ? rielText(typed) : typed);
        }}
        onBlur={(e) => {
          // Leaving the field shows the amount it will use: "2,50" becomes 2.50.
          const n = parseAmount(e.currentTarget.value, currency);
          if (!khr && Number.isFinite(n)) onChange(twoDecimals(n));
        }}
      />
    </span>
  );
}
