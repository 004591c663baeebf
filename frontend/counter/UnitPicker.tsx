// The drop-down that sells a cart line in its base unit or one of its packs.
// The list is placed against the window (in a layer of its own, so no moving
// panel around it shifts it) and opens upwards when it would not fit below.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { formatUsd } from "../ledger/money";
import { Icon } from "../shell/ui";

export interface UnitOption {
  /** null for the base unit. */
  id: number | null;
  label: string;
  /** Cents. */
  price: number;
}

/** Estimated height of one option and the list's padding, for choosing up or down before it is drawn. */
const OPTION_PX = 40;
const LIST_PAD_PX = 12;
const GAP_PX = 4;
const EDGE_PX = 8;
/** A scroll this soon after opening (one the opening itself may cause) leaves the list open. */
export const SCROLL_GRACE_MS = 400;

interface Place {
  left: number;
  top?: number;
  bottom?: number;
}

/** Where the list goes for a button at `r` in a window of w × h. */
export function placeList(r: Pick<DOMRect, "left" | "top" | "bottom">, options: number, w: number, h: number): Place {
  const height = OPTION_PX * options + LIST_PAD_PX;
  return r.bottom + height > h - EDGE_PX
    ? { left: r.left, bottom: h - (r.top - GAP_PX) }
    : { left: r.left, top: r.bottom + GAP_PX };
}

export function UnitPicker({
  options,
  value,
  onPick,
  ariaLabel,
}: {
  options: readonly UnitOption[];
  value: number | null;
  onPick: (id: number | null) => void;
  ariaLabel: string;
}) {
  const [place, setPlace] = useState<Place | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const openedAt = useRef(0);
  const open = place !== null;
  const current = options.find((o) => o.id === value) ?? options[0];

  const toggle = () => {
    if (open || !button.current) return setPlace(null);
    openedAt.current = performance.now();
    setPlace(placeList(button.current.getBoundingClientRect(), options.length, window.innerWidth, window.innerHeight));
  };

  // Once drawn, a list running past the right edge moves left, but stays 8 px inside the left edge.
  useLayoutEffect(() => {
    if (!place || !list.current) return;
    const width = list.current.getBoundingClientRect().width;
    const limit = window.innerWidth - EDGE_PX - width;
    if (place.left > limit) {
      const left = Math.max(EDGE_PX, limit);
      if (left !== place.left) setPlace({ ...place, left });
    }
  }, [place]);

  useEffect(() => {
    if (!open) return;
    const inside = (t: EventTarget | null) =>
      t instanceof Node && (button.current?.contains(t) === true || list.current?.contains(t) === true);
    const onDown = (e: MouseEvent) => {
      if (!inside(e.target)) setPlace(null);
    };
    // Taken before anything else hears it, so the dialog or panel around stays open.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setPlace(null);
      button.current?.focus();
    };
    const onScroll = (e: Event) => {
      if (!inside(e.target) && performance.now() - openedAt.current > SCROLL_GRACE_MS) setPlace(null);
    };
    window.addEventListener("mousedown", onDown, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      window.removeEventListener("mousedown", onDown, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [open]);

  return (
    <span className="unit-dd">
      <button
        ref={button}
        type="button"
        className="unit-dd-btn"
        aria-label={ariaLabel}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={toggle}
      >
        {current?.label}
        <span aria-hidden="true">▾</span>
      </button>
      {place &&
        createPortal(
          <div
            ref={list}
            className="unit-dd-list"
            role="listbox"
            aria-label={ariaLabel}
            style={{
              position: "fixed",
              left: place.left,
              top: place.top,
              bottom: place.bottom,
              maxWidth: `calc(100vw - ${2 * EDGE_PX}px)`,
            }}
          >
            {options.map((o) => {
              const on = o.id === current?.id;
              return (
                <button
                  key={o.id ?? 0}
                  type="button"
                  role="option"
                  aria-selected={on}
                  className={on ? "unit-dd-opt on" : "unit-dd-opt"}
                  onClick={() => {
                    setPlace(null);
                    onPick(o.id);
                  }}
                >
                  <span className="ul">{o.label}</span>
                  <span className="up">{formatUsd(o.price)}</span>
                  <span className="uck">{on && <Icon n="check" s={15} />}</span>
                </button>
              );
            })}
          </div>,
          document.body,
        )}
    </span>
  );
}
