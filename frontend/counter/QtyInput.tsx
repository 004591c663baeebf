// The quantity field of a cart line: it edits a text of its own and hands
// the cart a new whole quantity only when the field is left. A text that is
// no whole number above 0 ("-2", "1.5", "abc"), or one past any count (a
// pasted 1e300), is refused out loud: the field goes back to the quantity it
// had and the caller says why.
import { useRef, useState } from "react";

/** Not a whole number above 0, or one too large to be a count. */
export type QtyRefusal = "qty_whole" | "qty_too_large";

export interface QtyInputProps {
  value: number;
  onCommit: (n: number) => void;
  /** Called with why a typed text was refused, null when the next one is taken or typing starts again. */
  onRefused?: (why: QtyRefusal | null) => void;
}

export function QtyInput({ value, onCommit, onRefused }: QtyInputProps) {
  // Absent while the field is not being edited.
  const [edit, setEdit] = useState<string | null>(null);
  const dropEdit = useRef(false);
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
          const n = /^\d+$/.test(text) ? Number.parseInt(text, 10) : NaN;
          if (!(n >= 1)) onRefused?.("qty_whole");
          else if (!Number.isSafeInteger(n)) onRefused?.("qty_too_large");
          else if (n !== value) onCommit(n);
        }
        dropEdit.current = false;
        setEdit(null);
      }}
    />
  );
}
