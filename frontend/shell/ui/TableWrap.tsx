// A table's frame. Where the page scrolls the frame has no scroll box of its
// own, so the table's heads stick to the top of the view. A table wider than
// its frame (a narrow window, long Khmer words) scrolls sideways in it; the
// frame is then a scroll box the heads would stick to instead, so they are
// kept at the view's top by the frame's own offset, read as the page scrolls.
import { useCallback, useLayoutEffect, useRef, type ReactNode, type Ref } from "react";

/** The heads' offset in a sideways frame: how far the inside of its border lies above the view, within the frame. */
function headTop(frame: HTMLElement): number {
  const box = frame.getBoundingClientRect();
  const head = frame.querySelector("thead")?.getBoundingClientRect().height ?? 0;
  return Math.max(0, Math.min(-(box.top + frame.clientTop), box.height - head));
}

/** Marks the frame `data-sideways` while its table is wider, and then keeps its heads in view. */
function useSidewaysFrame(frame: { current: HTMLElement | null }): void {
  useLayoutEffect(() => {
    const box = frame.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    // A frame of its own height scrolls both ways already: its heads stick to it.
    const own = ["auto", "scroll"].includes(getComputedStyle(box).overflowY);
    if (own) return;
    let wide = false;
    let drawn = -1;
    const place = () => {
      const top = headTop(box);
      if (Math.abs(top - drawn) < 0.5) return;
      drawn = top;
      box.style.setProperty("--head-top", `${top}px`);
    };
    const check = () => {
      const table = box.querySelector(":scope > table") as HTMLElement | null;
      const now = !!table && table.offsetWidth > box.clientWidth + 1;
      if (now !== wide) {
        wide = now;
        box.toggleAttribute("data-sideways", wide);
        if (wide) {
          window.addEventListener("scroll", place, { passive: true });
        } else {
          window.removeEventListener("scroll", place);
          box.style.removeProperty("--head-top");
          drawn = -1;
        }
      }
      if (wide) place();
    };
    const seen = new ResizeObserver(check);
    seen.observe(box);
    const table = box.querySelector(":scope > table");
    if (table) seen.observe(table);
    check();
    return () => {
      seen.disconnect();
      window.removeEventListener("scroll", place);
      box.removeAttribute("data-sideways");
      box.style.removeProperty("--head-top");
    };
  }, [frame]);
}

/** A table's frame (`tbl-wrap`); `frame` also receives the element. */
export function TableWrap({ className, frame, children }: { className?: string; frame?: Ref<HTMLDivElement>; children: ReactNode }) {
  const own = useRef<HTMLDivElement | null>(null);
  const ref = useCallback(
    (element: HTMLDivElement | null) => {
      own.current = element;
      if (typeof frame === "function") frame(element);
      else if (frame) (frame as { current: HTMLDivElement | null }).current = element;
    },
    [frame],
  );
  useSidewaysFrame(own);
  return (
    <div className={className ? `tbl-wrap ${className}` : "tbl-wrap"} ref={ref}>
      {children}
    </div>
  );
}
