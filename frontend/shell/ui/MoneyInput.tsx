import type { CSSProperties } from "react";
import { amountProblem, parseAmount, type AmountKind } from "./amount";

export interface MoneyInputProps {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  style?: CSSProperties;
  autoFocus?: boolean;
  /** Names the field for assistive technology where no label wraps it. */
  "aria-label"?: string;
  /** Given, the field says under itself why a typed text does not read (the kit has no dictionary of its own). */
  say?: (key: string) => string;
  /** Marks the field wrong for a reason the caller shows itself. */
  invalid?: boolean;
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

// Riel marks (points, commas, blanks of any kind) group thousands: regrouped as typed.
const RIEL_TYPING = /^[\d.,\s\u00a0\u2007\u2009\u200a\u200b\u202f៛]*$/;

/** What a riel field shows for a typed text: digits and marks regrouped, anything else as typed so it can be named. */
export function rielText(typed: string): string {
  return RIEL_TYPING.test(typed) ? groupDigits(typed.replace(/\D/g, "")) : typed;
}

function Field({ kind, value, onChange, placeholder, style, autoFocus, say, invalid, "aria-label": label }: MoneyInputProps & { kind: AmountKind }) {
  const problem = say ? amountProblem(value, kind) : null;
  const bad = invalid === true || problem !== null;
  const riel = kind === "khr";
  const input = (
    <input
      inputMode={riel ? "numeric" : "decimal"}
      value={value}
      placeholder={placeholder ?? (riel ? "0" : "0.00")}
      style={style}
      autoFocus={autoFocus}
      aria-label={label}
      aria-invalid={bad || undefined}
      onChange={(e) => onChange(riel ? rielText(e.target.value) : e.target.value)}
      onBlur={(e) => {
        // Leaving the field shows the amount it will use: "2,50" becomes 2.50.
        if (riel) return;
        const n = parseAmount(e.currentTarget.value, "usd");
        if (Number.isFinite(n)) onChange(twoDecimals(n));
      }}
    />
  );
  const cur = <span className="cur">{riel ? "៛" : "$"}</span>;
  return (
    <>
      <span className={bad ? "money-in bad" : "money-in"}>
        {riel ? input : cur}
        {riel ? cur : input}
      </span>
      {problem && say && (
        <small className="field-line bad money-note" role="alert">
          {say(problem)}
        </small>
      )}
    </>
  );
}

export function UsdInput(props: MoneyInputProps) {
  return <Field kind="usd" {...props} />;
}

export function RielInput(props: MoneyInputProps) {
  return <Field kind="khr" {...props} />;
}
