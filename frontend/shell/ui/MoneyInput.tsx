import type { CSSProperties, ReactNode } from "react";
import { amountProblem, parseAmount, rielText, type AmountKind } from "../../ledger/amount";
import { centsBeyond, toCents, usdFieldText } from "../../ledger/money";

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
  /**
   * The caller's own ceiling finds the amount past any real one (a scan landed
   * in the field): with `say`, the field says it is far too large. A dollar
   * amount past the cash ceiling is said without it.
   */
  tooBig?: boolean;
  /** The screen's language: riel is grouped its way ("1.000" in Khmer, "1,000" in English). */
  lang?: string;
}

/** Dollars with two decimals, rounded as the money module stores them, so the field shows the cents it will use. */
const twoDecimals = (n: number): string => usdFieldText(toCents(n));

const dollarsBeyond = (n: number) => Number.isFinite(n) && centsBeyond(toCents(n));

/**
 * What a dollar field shows once it is left: the amount it will use ("2,50"
 * becomes 2.50). A text that does not read, or a figure past any real cash (a
 * pasted scan, which toFixed would write as "1e+23"), stays as typed, so the
 * field can say what is wrong with it.
 */
export function leftDollarText(text: string): string {
  const n = parseAmount(text, "usd");
  return Number.isFinite(n) && !dollarsBeyond(n) ? twoDecimals(n) : text;
}

/** A line under a field saying why what it holds is refused. */
export function FieldNote({ children }: { children: ReactNode }) {
  return (
    <small className="field-line bad money-note" role="alert">
      {children}
    </small>
  );
}

function Field({ kind, value, onChange, placeholder, style, autoFocus, say, invalid, tooBig, lang, "aria-label": label }: MoneyInputProps & { kind: AmountKind }) {
  const huge = tooBig === true || (kind === "usd" && dollarsBeyond(parseAmount(value, "usd")));
  const problem = say ? (amountProblem(value, kind) ?? (huge ? "amount_too_big" : null)) : null;
  const bad = invalid === true || huge || problem !== null;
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
      onChange={(e) => onChange(riel ? rielText(e.target.value, lang, value) : e.target.value)}
      onBlur={(e) => {
        if (riel) return;
        const typed = e.currentTarget.value;
        const shown = leftDollarText(typed);
        if (shown !== typed) onChange(shown);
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
      {problem && say && <FieldNote>{say(problem)}</FieldNote>}
    </>
  );
}

export function UsdInput(props: MoneyInputProps) {
  return <Field kind="usd" {...props} />;
}

export function RielInput(props: MoneyInputProps) {
  return <Field kind="khr" {...props} />;
}
