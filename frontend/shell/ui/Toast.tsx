import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";
import { Icon } from "./Icon";
import { SuccessTick } from "./SuccessTick";

export type ToastKind = "good" | "warn";
export type ToastFn = (text: string, kind?: ToastKind) => void;
export const TOAST_MS = 2600;

interface ToastEntry {
  id: number;
  text: string;
  kind: ToastKind;
}

const ToastContext = createContext<ToastFn>(() => {});

export function ToastProvider({ children }: { children: ReactNode }) {
  const [entries, setEntries] = useState<ToastEntry[]>([]);
  const nextId = useRef(1);

  const toast = useCallback<ToastFn>((text, kind = "good") => {
    const id = nextId.current++;
    setEntries((list) => [...list, { id, text, kind }]);
    // Each toast keeps its own timer, so they leave in the order they came.
    setTimeout(() => setEntries((list) => list.filter((t) => t.id !== id)), TOAST_MS);
  }, []);

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toasts" role="status" aria-live="polite">
        {entries.map((t) => (
          <div key={t.id} className={`toast ${t.kind}`}>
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
