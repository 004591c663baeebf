import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { translate, translateWith, type DictKey, type Lang, type TextValues } from "../../i18n";
import { Icon } from "./Icon";
import { SuccessTick } from "./SuccessTick";

export type ToastKind = "good" | "warn";
/** A dictionary text and the values it is filled with. */
export interface ToastWords {
  key: DictKey;
  values?: TextValues;
}
/** What makes a toast stay until its close button is pressed, the button's label by its key. */
export interface ToastStays {
  stay: { closeKey: DictKey };
}
export interface ToastFn {
  /** A passing toast: it leaves after TOAST_MS. */
  (text: string, kind?: ToastKind): void;
  /**
   * A toast that must not leave on its own (a code to write down). It keeps its
   * words, not their text, and is worded each time it is drawn: switching the
   * language while it waits rewords it.
   */
  (words: ToastWords, kind: ToastKind, options: ToastStays): void;
}
export const TOAST_MS = 2600;
/**
 * The height of the strip the staying toasts take at the bottom of the window,
 * set on the document's root while there are any: the style sheet keeps
 * dialogs, the cart and the bars above it, so a toast that waits for a person
 * never lies over a button.
 */
export const STAYS_HEIGHT_VAR = "--stays-h";

interface PassingEntry {
  id: number;
  kind: ToastKind;
  text: string;
}
interface StayingEntry {
  id: number;
  kind: ToastKind;
  words: ToastWords;
  closeKey: DictKey;
}
type ToastEntry = PassingEntry | StayingEntry;
const staying = (t: ToastEntry): t is StayingEntry => "words" in t;

const ToastContext = createContext<ToastFn>(() => {});

/** Shows the toasts of everything under it, worded in `lang`. */
export function ToastProvider({ lang, children }: { lang: Lang; children: ReactNode }) {
  const [entries, setEntries] = useState<ToastEntry[]>([]);
  const nextId = useRef(1);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  // A provider that goes (the page closing, a test ending) takes its timers with it.
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const drop = useCallback((id: number) => setEntries((list) => list.filter((t) => t.id !== id)), []);
  const toast = useCallback(
    (what: string | ToastWords, kind: ToastKind = "good", options?: ToastStays) => {
      const id = nextId.current++;
      const entry: ToastEntry =
        typeof what === "string" ? { id, kind, text: what } : { id, kind, words: what, closeKey: options?.stay.closeKey ?? "close" };
      setEntries((list) => [...list, entry]);
      // Each toast keeps its own timer, so they leave in the order they came.
      if (!staying(entry)) {
        const timer = setTimeout(() => {
          timers.current.delete(timer);
          drop(id);
        }, TOAST_MS);
        timers.current.add(timer);
      }
    },
    [drop],
  );

  // What stays is one strip, collapsed to its newest toast with a count of the others.
  const stays = entries.filter(staying);
  const newest = stays.at(-1);
  const strip = useRef<HTMLDivElement>(null);
  const hasStays = newest !== undefined;
  const closeLabel = newest && translate(lang, newest.closeKey);
  useLayoutEffect(() => {
    const el = strip.current;
    if (!hasStays || !el) return;
    const root = document.documentElement;
    const measure = () => root.style.setProperty(STAYS_HEIGHT_VAR, `${Math.ceil(el.getBoundingClientRect().height)}px`);
    measure();
    // The strip grows when its text wraps: a narrower window, a longer text.
    const watch = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    watch?.observe(el);
    return () => {
      watch?.disconnect();
      root.style.removeProperty(STAYS_HEIGHT_VAR);
    };
  }, [hasStays]);

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toasts" role="status" aria-live="polite">
        {entries
          .filter((t): t is PassingEntry => !staying(t))
          .map((t) => (
            <div key={t.id} className={`toast ${t.kind}`}>
              <ToastIcon kind={t.kind} />
              <span>{t.text}</span>
            </div>
          ))}
      </div>
      {newest && (
        <div className="toast-stays" ref={strip} role="status" aria-live="polite">
          <div key={newest.id} className={`toast ${newest.kind} stays`}>
            <ToastIcon kind={newest.kind} />
            <span className="toast-text">{translateWith(lang, newest.words.key, newest.words.values ?? {})}</span>
            {stays.length > 1 && <span className="toast-more num">+{stays.length - 1}</span>}
            <button type="button" className="toast-x" aria-label={closeLabel} title={closeLabel} onClick={() => drop(newest.id)}>
              <Icon n="x" s={15} />
            </button>
          </div>
        </div>
      )}
    </ToastContext.Provider>
  );
}

function ToastIcon({ kind }: { kind: ToastKind }) {
  return kind === "good" ? (
    <span style={{ display: "inline-flex", color: "var(--sage)" }}>
      <SuccessTick size={16} />
    </span>
  ) : (
    <span style={{ display: "inline-flex", color: "#F4D0B5" }}>
      <Icon n="warn" s={15} />
    </span>
  );
}

/** The toast function of the nearest provider; outside one it does nothing. */
export function useToast(): ToastFn {
  return useContext(ToastContext);
}
