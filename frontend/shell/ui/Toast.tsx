import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Icon } from "./Icon";
import { SuccessTick } from "./SuccessTick";

export type ToastKind = "good" | "warn";
/** A toast that must not leave on its own (a code to write down) stays until its close button is pressed. */
export interface ToastOptions {
  stay?: { closeLabel: string };
}
export type ToastFn = (text: string, kind?: ToastKind, options?: ToastOptions) => void;
export const TOAST_MS = 2600;
/**
 * The height of the strip the staying toasts take at the bottom of the window,
 * set on the document's root while there are any: the style sheet keeps
 * dialogs, the cart and the bars above it, so a toast that waits for a person
 * never lies over a button.
 */
export const STAYS_HEIGHT_VAR = "--stays-h";

interface ToastEntry {
  id: number;
  text: string;
  kind: ToastKind;
  closeLabel: string | null;
}

const ToastContext = createContext<ToastFn>(() => {});

export function ToastProvider({ children }: { children: ReactNode }) {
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
  const toast = useCallback<ToastFn>(
    (text, kind = "good", options = {}) => {
      const id = nextId.current++;
      const closeLabel = options.stay?.closeLabel ?? null;
      setEntries((list) => [...list, { id, text, kind, closeLabel }]);
      // Each toast keeps its own timer, so they leave in the order they came.
      if (closeLabel === null) {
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
  const stays = entries.filter((t) => t.closeLabel !== null);
  const newest = stays.at(-1);
  const strip = useRef<HTMLDivElement>(null);
  const hasStays = newest !== undefined;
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
          .filter((t) => t.closeLabel === null)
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
            <span className="toast-text">{newest.text}</span>
            {stays.length > 1 && <span className="toast-more num">+{stays.length - 1}</span>}
            <button
              type="button"
              className="toast-x"
              aria-label={newest.closeLabel ?? undefined}
              title={newest.closeLabel ?? undefined}
              onClick={() => drop(newest.id)}
            >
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
