// A search field that finds a product by name, generic name, brand or
// barcode, best matches first.
import { useEffect, useId, useRef, useState, type CSSProperties } from "react";
import { unitWord } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { Clamp } from "../shell/ui";

export interface PickableProduct {
  id: number;
  name: string;
  generic?: string | null;
  brand?: string | null;
  barcode?: string | null;
  unit: string;
}

export const PICKER_LIMIT = 40;
/** Long enough for a press on an entry to land before the list closes. */
const CLOSE_AFTER_BLUR_MS = 150;

function rankOf(p: PickableProduct, q: string): number {
  const name = p.name.toLowerCase();
  const others = [p.generic, p.brand, p.barcode].map((f) => (f ?? "").toLowerCase());
  if (name === q || others.includes(q)) return 0;
  if (name.startsWith(q)) return 1;
  if (name.split(/\s+/).some((word) => word.startsWith(q))) return 2;
  if (name.includes(q)) return 3;
  if (others.some((f) => f.startsWith(q))) return 4;
  if (others.some((f) => f.includes(q))) return 5;
  return -1;
}

/** The products offered for `query`, best rank first, the given order kept within a rank. */
export function rankProducts<P extends PickableProduct>(prods: readonly P[], query: string): P[] {
  const q = query.trim().toLowerCase();
  if (q === "") return prods.slice(0, PICKER_LIMIT);
  return prods
    .map((p, at) => ({ p, at, rank: rankOf(p, q) }))
    .filter((m) => m.rank >= 0)
    .sort((a, b) => a.rank - b.rank || a.at - b.at)
    .slice(0, PICKER_LIMIT)
    .map((m) => m.p);
}

export interface ProductPickerProps {
  prods: readonly PickableProduct[];
  value: number | null;
  onPick: (id: number) => void;
  placeholder?: string;
  inputStyle?: CSSProperties;
}

export function ProductPicker({ prods, value, onPick, placeholder, inputStyle }: ProductPickerProps) {
  const { lang } = useApp();
  const [query, setQuery] = useState("");
  const [open, setOpen] = useState(false);
  const closing = useRef<ReturnType<typeof setTimeout> | null>(null);
  const listId = useId();

  const stopClosing = () => {
    if (closing.current !== null) clearTimeout(closing.current);
    closing.current = null;
  };
  useEffect(() => stopClosing, []);

  const chosen = value === null ? undefined : prods.find((p) => p.id === value);
  const offered = open ? rankProducts(prods, query) : [];

  const pick = (id: number) => {
    stopClosing();
    setOpen(false);
    setQuery("");
    onPick(id);
  };

  return (
    <div className="ppick">
      <input
        role="combobox"
        data-scan-ok=""
        aria-expanded={offered.length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        autoComplete="off"
        value={open ? query : (chosen?.name ?? "")}
        placeholder={placeholder}
        style={{ ...inputStyle, width: "100%" }}
        onFocus={() => {
          stopClosing();
          setQuery("");
          setOpen(true);
        }}
        onChange={(e) => {
          setQuery(e.target.value);
          setOpen(true);
        }}
        onBlur={() => {
          stopClosing();
          closing.current = setTimeout(() => {
            closing.current = null;
            setOpen(false);
          }, CLOSE_AFTER_BLUR_MS);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" && offered.length > 0) {
            e.preventDefault();
            pick(offered[0].id);
          } else if (e.key === "Escape" && open) {
            // Closing the list is all this Escape does; a dialog around stays open.
            e.stopPropagation();
            e.nativeEvent.stopImmediatePropagation();
            setOpen(false);
            setQuery("");
          }
        }}
      />
      {offered.length > 0 && (
        <ul className="ppick-list" id={listId} role="listbox">
          {offered.map((p) => (
            <li
              key={p.id}
              role="option"
              aria-selected={p.id === value}
              className="ppick-item"
              onMouseDown={(e) => {
                // Keeps the focus in the field.
                e.preventDefault();
                pick(p.id);
              }}
            >
              <Clamp className="ppick-name" text={p.name} />
              <span className="ppick-sub">
                {p.generic ? `${p.generic} · ` : ""}
                {unitWord(p.unit, lang)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
