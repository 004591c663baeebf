import { useLayoutEffect, useRef, type DragEvent as ReactDragEvent, type RefObject } from "react";

export function prefersReducedMotion(): boolean {
  return (
    typeof window !== "undefined" &&
    typeof window.matchMedia === "function" &&
    window.matchMedia("(prefers-reduced-motion: reduce)").matches
  );
}

/**
 * Slides the keyed children (`data-flip`) of a container from their old place
 * to the new one whenever a marker changes. Measured before paint; only
 * `translate` animates, so the slide needs no further layout.
 */
export function useFlip(ref: RefObject<HTMLElement | null>, markers: readonly unknown[]): void {
  const lastTops = useRef(new Map<string, number>());
  useLayoutEffect(() => {
    const box = ref.current;
    if (!box) return;
    const boxTop = box.getBoundingClientRect().top;
    const tops = new Map<string, number>();
    const children: Array<[HTMLElement, string]> = [];
    for (const el of Array.from(box.children)) {
      const key = (el as HTMLElement).dataset?.flip;
      if (!key) continue;
      tops.set(key, el.getBoundingClientRect().top - boxTop);
      children.push([el as HTMLElement, key]);
    }
    if (!prefersReducedMotion()) {
      for (const [el, key] of children) {
        const before = lastTops.current.get(key);
        if (before === undefined) continue;
        const dy = before - (tops.get(key) ?? before);
        if (Math.abs(dy) < 1) continue;
        el.style.transition = "none";
        el.style.translate = `0 ${dy}px`;
        void el.offsetHeight; // commit the shifted start before the slide
        el.style.transition = "translate 200ms cubic-bezier(.2,0,0,1)";
        el.style.translate = "0 0";
      }
    }
    lastTops.current = tops;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, markers);
}

let transparentPixel: HTMLImageElement | null = null;

/** Drag the row itself, not the browser's ghost picture of it. */
export function hideDragImage(e: DragEvent | ReactDragEvent): void {
  try {
    if (!transparentPixel) {
      transparentPixel = new Image(1, 1);
      transparentPixel.src = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
    }
    e.dataTransfer?.setDragImage(transparentPixel, 0, 0);
  } catch {
    // Some browsers refuse a custom drag picture; the default one is fine then.
  }
}
