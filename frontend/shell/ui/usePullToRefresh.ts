import { useEffect, useRef, useState, type RefObject } from "react";

export const PULL_TRIGGER = 56;
export const PULL_RESISTANCE = 0.35;
export const PULL_MAX = PULL_TRIGGER * 1.6;
export const PULL_HOLD = PULL_TRIGGER * 0.75;
export const PULL_BUSY_MS = 450;
const NO_PULL = "input,textarea,select,.modal,.tbl-wrap,[data-no-pull]";

function pageScrollTop(): number {
  const se = document.scrollingElement;
  return se ? se.scrollTop : window.scrollY;
}

/** Pull-down refresh on touch screens; does nothing where the pointer is a mouse. */
export function usePullToRefresh(
  ref: RefObject<HTMLElement | null>,
  onRefresh: () => unknown,
): { pull: number; busy: boolean; ready: boolean } {
  const [pull, setPull] = useState(0);
  const [busy, setBusy] = useState(false);
  const latest = useRef(onRefresh);
  useEffect(() => {
    latest.current = onRefresh;
  });

  useEffect(() => {
    const el = ref.current;
    if (!el || typeof window.matchMedia !== "function" || !window.matchMedia("(pointer: coarse)").matches) return;
    let tracking = false;
    let startY = 0;
    let distance = 0;
    const timers = new Set<ReturnType<typeof setTimeout>>();

    const onStart = (e: TouchEvent) => {
      tracking = false;
      if (e.touches.length !== 1 || pageScrollTop() > 0) return;
      const target = e.target;
      if (target instanceof Element && target.closest(NO_PULL)) return;
      tracking = true;
      startY = e.touches[0].clientY;
      distance = 0;
    };
    const onMove = (e: TouchEvent) => {
      if (!tracking) return;
      const drag = e.touches[0].clientY - startY;
      if (drag <= 0) {
        distance = 0;
        setPull(0);
        return;
      }
      e.preventDefault();
      distance = Math.min(drag * PULL_RESISTANCE, PULL_MAX);
      setPull(distance);
    };
    const onEnd = () => {
      if (!tracking) return;
      tracking = false;
      const reached = distance >= PULL_TRIGGER;
      distance = 0;
      if (!reached) {
        setPull(0);
        return;
      }
      setBusy(true);
      setPull(PULL_HOLD);
      // Scheduled before the callback, so a throwing refresh cannot leave the indicator spinning.
      const t = setTimeout(() => {
        timers.delete(t);
        setBusy(false);
        setPull(0);
      }, PULL_BUSY_MS);
      timers.add(t);
      try {
        const result = latest.current();
        if (result instanceof Promise) result.catch((err) => console.error("refresh failed", err));
      } catch (err) {
        console.error("refresh failed", err);
      }
    };

    el.addEventListener("touchstart", onStart, { passive: true });
    el.addEventListener("touchmove", onMove, { passive: false });
    el.addEventListener("touchend", onEnd, { passive: true });
    el.addEventListener("touchcancel", onEnd, { passive: true });
    return () => {
      el.removeEventListener("touchstart", onStart);
      el.removeEventListener("touchmove", onMove);
      el.removeEventListener("touchend", onEnd);
      el.removeEventListener("touchcancel", onEnd);
      timers.forEach(clearTimeout);
    };
  }, [ref]);

  return { pull, busy, ready: pull >= PULL_TRIGGER };
}
