// The quantity field of a cart line: it edits a text of its own and hands
// the cart a new whole quantity only when the field is left. A text that is
// no whole number above 0 ("-2", "1.5", "abc"), or a figure past any real
// sale (a scan typed slowly), is refused out loud: the field goes back to the
// quantity it had and the caller says why.
import { useEffect, useRef, useState } from "react";
import { qtyBeyond } from "../ledger/money";
import { parseWholeNumber } from "../ledger/amount";

/** Not a whole number above 0, or one past any real count. */
export type QtyRefusal = "qty_whole" | "amount_too_big";

export interface QtyInputProps {
  value: number;
  /** Base units in one of the line's units. */
  factor?: number;
  onCommit: (n: number) => void;
  /**
   * Called with why a typed text was refused; null when typing starts again
   * or the line's quantity changes (its + and − buttons, another scan, its
   * unit), since the refusal no longer describes the field.
   */
  onRefused?: (why: QtyRefusal | null) => void;
}

export function QtyInput({ value, factor = 1, onCommit, onRefused }: QtyInputProps) {
  // Absent while the field is not being edited.
  const [edit, setEdit] = useState<string | null>(null);
  const dropEdit = useRef(false);
  const shown = useRef({ value, factor });
  useEffect(() => {
    if (shown.current.value === value && shown.current.factor === factor) return;
    shown.current = { value, factor };
    onRefused?.(null);
  }, [value, factor, onRefused]);
  return (
    <input
      className="qv-in"
      inputMode="numeric"
      autoComplete="off"
      aria-label="qty"
      value={edit ?? String(value)}
      onFocus={(e) => {
        setEdit(String(value));
        e.currentTarget.select();
      }}
      onChange={(e) => {
        setEdit(e.target.value);
        onRefused?.(null);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          e.currentTarget.blur();
        } else if (e.key === "Escape") {
          dropEdit.current = true;
          e.currentTarget.blur();
        }
      }}
      onBlur={() => {
        const text = (edit ?? "").trim();
        if (!dropEdit.current && text !== "") {
          // Digits past any whole number a count can hold (a pasted 1e300 written out) read as Infinity: too large, not "not whole".
          const n = parseWholeNumber(text);
          if (!(n >= 1)) onRefused?.("qty_whole");
          else if (qtyBeyond(n * factor)) onRefused?.("amount_too_big");
          else if (n !== value) onCommit(n);
        }
        dropEdit.current = false;
        setEdit(null);
      }}
    />
  );
}
