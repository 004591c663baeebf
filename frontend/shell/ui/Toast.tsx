import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { Icon } from "./Icon";
import { SuccessTick } from "./SuccessTick";

export type ToastKind = "good" | "warn";
/** A toast that must not leave on its own (a code to write down) stays until its close button is pressed. */
export interface ToastOptions {
  stay?: { closeLabel: string };
}
export type ToastFn = (text: string, kind?: ToastKind, options?: ToastOptions) => void;
export const TOAST_MS = 2600;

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

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toasts" role="status" aria-live="polite">
        {entries.map((t) => (
          <div key={t.id} className={t.closeLabel === null ? `toast ${t.kind}` : `toast ${t.kind} stays`}>
            {t.kind === "good" ? (
              <span style={{ display: "inline-flex", color: "var(--sage)" }}>
                <SuccessTick size={16} />
              </span>
            ) : (
              <span style={{ display: "inline-flex", color: "#F4D0B5" }}>
                <Icon n="warn" s={15} />
              </span>
            )}
            <span>{t.text}</span>
            {t.closeLabel !== null && (
              <button type="button" className="toast-x" aria-label={t.closeLabel} title={t.closeLabel} onClick={() => drop(t.id)}>
                <Icon n="x" s={15} />
              </button>
            )}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

/** The toast function of the nearest provider; outside one it does nothing. */
export function useToast(): ToastFn {
  return useContext(ToastContext);
}
