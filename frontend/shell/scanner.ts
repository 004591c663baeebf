// A barcode scanner working as a keyboard wedge types its code faster than
// any person and ends it with Enter; this listener turns such a burst into
// one scan, even while a text field has the focus.
import { useContext, useEffect, useRef } from "react";
import { latinDigits } from "../ledger/amount";
import { AppContext } from "./appContext";

export interface ScannerOptions {
  /** Also take a scan typed into a text field (except one marked data-scan-ok). */
  inFields?: boolean;
}

/** Keys further apart than this start a new burst; exactly this far continues it. */
export const SCAN_GAP_MS = 50;
/** The fewest characters that make a scan. */
export const SCAN_MIN_LENGTH = 8;

type Field = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

function fieldOf(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement)
    return target;
  return (target as HTMLElement).isContentEditable ? target : null;
}

function isValueField(el: Element): el is Field {
  return el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement;
}

/** Puts a value back the way React notices: the prototype's setter, then the event it listens to. */
function restoreValue(field: Field, value: string): void {
  const proto = Object.getPrototypeOf(field) as object;
  const setter = Object.getOwnPropertyDescriptor(proto, "value")?.set;
  if (setter) setter.call(field, value);
  else field.value = value;
  const type = field instanceof HTMLSelectElement ? "change" : "input";
  field.dispatchEvent(new Event(type, { bubbles: true }));
}

const SCAN_CHAR = /^[A-Za-z0-9_-]$/;

/**
 * The key-down handler of one listener, apart from React so its timing can be
 * tested with a given clock.
 */
export function scannerHandler(
  onScan: (code: string) => void,
  options: ScannerOptions = {},
  now: () => number = () => performance.now(),
): (e: KeyboardEvent) => void {
  let buffer = "";
  let last = Number.NEGATIVE_INFINITY;
  let remembered: { field: Field; value: string } | null = null;
  return (e: KeyboardEvent) => {
    const time = now();
    const field = fieldOf(e.target);
    if (time - last > SCAN_GAP_MS) {
      buffer = "";
      // An empty field is remembered too, so a scan typed into it leaves it empty.
      remembered = field && isValueField(field) ? { field, value: field.value } : null;
    }
    last = time;
    if (e.key === "Enter") {
      const taken = field !== null && options.inFields === true && !field.hasAttribute("data-scan-ok");
      if (buffer.length >= SCAN_MIN_LENGTH && (field === null || taken)) {
        e.preventDefault();
        if (taken) {
          e.stopPropagation();
          if (remembered && remembered.field === field) restoreValue(remembered.field, remembered.value);
        }
        const code = buffer;
        buffer = "";
        remembered = null;
        onScan(code);
        return;
      }
      buffer = "";
      remembered = null;
      return;
    }
    // Under a Khmer keyboard layout a scanner's digits arrive as ០-៩: still a scan, never money.
    const key = latinDigits(e.key);
    if (SCAN_CHAR.test(key)) buffer += key;
  };
}

/**
 * Listens for scans on the window while enabled and the screen is not locked
 * (a scan typed on the lock pad must reach no screen); the latest onScan given
 * is the one called.
 */
export function useScanner(onScan: (code: string) => void, enabled = true, options: ScannerOptions = {}): void {
  const latest = useRef(onScan);
  latest.current = onScan;
  const inFields = options.inFields === true;
  const locked = useContext(AppContext)?.locked === true;
  const active = enabled && !locked;
  useEffect(() => {
    if (!active) return;
    const handler = scannerHandler((code) => latest.current(code), { inFields });
    window.addEventListener("keydown", handler, true);
    return () => window.removeEventListener("keydown", handler, true);
  }, [active, inFields]);
}
