// The quantity field of a cart line: it edits a text of its own and hands
// the cart a new whole quantity only when the field is left.
import { useRef, useState } from "react";

export function QtyInput({ value, onCommit }: { value: number; onCommit: (n: number) => void }) {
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
      onChange={(e) => setEdit(e.target.value)}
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
        if (!dropEdit.current && /^\d+$/.test(text)) {
          const n = Number.parseInt(text, 10);
          if (n >= 1 && n !== value) onCommit(n);
        }
        dropEdit.current = false;
        setEdit(null);
      }}
    />
  );
}
