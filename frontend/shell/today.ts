// Today's local date: the one value every screen shows and decides "today"
// by. The program stays open overnight, so it moves at local midnight, by a
// timer armed for the next one. Timers stand still while the machine sleeps,
// so the date is read again whenever the page may have slept through a
// midnight: when it wakes or comes back into view, gets the focus, or is
// unlocked (`checkToday`).
import { useSyncExternalStore } from "react";
import { localDate } from "../data/time";
import { valueStore } from "./valueStore";

const store = valueStore(localDate());

/** Reads the clock; when the local date has moved on, every screen that follows it hears so. Answers the date. */
export function checkToday(): string {
  const now = localDate();
  if (now !== store.get()) store.set(now);
  return now;
}

/** Milliseconds from `now` to the next local midnight. */
export function untilMidnight(now: Date = new Date()): number {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1).getTime() - now.getTime();
}

// A timer may fire a little early or very late (the machine slept): each
// firing reads the clock and arms for the midnight after the one it finds.
let timer: ReturnType<typeof setTimeout> | undefined;
function arm(): void {
  clearTimeout(timer);
  timer = setTimeout(wake, untilMidnight());
}
function wake(): void {
  checkToday();
  arm();
}
const onVisible = () => {
  if (document.visibilityState === "visible") wake();
};

let watchers = 0;
function watch(listener: () => void): () => void {
  const stop = store.subscribe(listener);
  if (watchers++ === 0) {
    wake();
    window.addEventListener("focus", wake);
    window.addEventListener("pageshow", wake);
    document.addEventListener("visibilitychange", onVisible);
    document.addEventListener("resume", wake);
  }
  return () => {
    stop();
    if (--watchers > 0) return;
    clearTimeout(timer);
    window.removeEventListener("focus", wake);
    window.removeEventListener("pageshow", wake);
    document.removeEventListener("visibilitychange", onVisible);
    document.removeEventListener("resume", wake);
  };
}

/** Today's local date, year-month-day; the screen renders again when it changes. */
export function useToday(): string {
  return useSyncExternalStore(watch, store.get, store.get);
}
