import type { CSSProperties } from "react";
import { parseAmount } from "./amount";

export interface MoneyInputProps {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  style?: CSSProperties;
  autoFocus?: boolean;
}

/** Two decimals, rounding the typed decimal (1.005 → "1.01"), not its binary neighbour. */
export function twoDecimals(n: number): string {
  const rounded = Math.round(Number(`${n}e2`)) / 100;
  return (Number.isFinite(rounded) ? rounded : n).toFixed(2);
}

/** US grouping of a digit string, done on the text so long numbers keep every digit. */
export function groupDigits(digits: string): string {
  if (digits === "") return "";
  return digits.replace(/^0+(?=\d)/, "").replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

export function UsdInput({ value, onChange, placeholder = "0.00", style, autoFocus }: MoneyInputProps) {
  return (
    <span className="money-in">
      <span className="cur">$</span>
      <input
        inputMode="decimal"
        value={value}
        placeholder={placeholder}
        style={style}
        autoFocus={autoFocus}
        onChange={(e) => onChange(e.target.value.replace(/[^0-9.]/g, ""))}
        onBlur={(e) => {
          const n = parseAmount(e.currentTarget.value);
          if (Number.isFinite(n)) onChange(twoDecimals(n));
        }}
      />
    </span>
  );
}

export function RielInput({ value, onChange, placeholder = "0", style, autoFocus }: MoneyInputProps) {
  return (
    <span className="money-in">
      <input
        inputMode="numeric"
        value={value}
        placeholder={placeholder}
        style={style}
        autoFocus={autoFocus}
        onChange={(e) => onChange(groupDigits(e.target.value.replace(/[^0-9]/g, "")))}
      />
      <span className="cur">៛</span>
    </span>
  );
}
