import {
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from "react";
import { actedOnClick } from "./doubleClick";
import { Icon } from "./Icon";

// One stack for the whole page: Escape must close only the top dialog, even
// when the focus has wandered outside every dialog.
let modalCounter = 0;
const modalStack: number[] = [];
const modalBoxes = new Map<number, HTMLElement>();

/** The numbers of the open modals, oldest first (read-only view for tests and callers). */
export function openModals(): readonly number[] {
  return modalStack.slice();
}

/** Gives the keys to the top dialog when they are elsewhere: a window brought forward answers its question. */
export function focusTopModal(): void {
  const box = modalBoxes.get(modalStack[modalStack.length - 1]!);
  if (box && !box.contains(document.activeElement)) box.focus();
}

// Screens that must stand still while any dialog is up (the register's
// scanner) follow the stack through these.
const stackListeners = new Set<() => void>();

/** Calls `listener` after every dialog that opens or closes; answers the unsubscribe. */
export function onModalsChange(listener: () => void): () => void {
  stackListeners.add(listener);
  return () => stackListeners.delete(listener);
}

function stackChanged(): void {
  for (const listener of [...stackListeners]) listener();
}

// A dialog that opens or closes on a click moves what lies under the pointer:
// the rest of that double-click must reach neither the backdrop nor what was behind.
onModalsChange(actedOnClick);

/** The number of open dialogs of this kit, kept current in a component. */
export function useOpenModalCount(): number {
  return useSyncExternalStore(onModalsChange, () => modalStack.length, () => 0);
}

const TEXT_FIELD =
  '.modal-body input:not([type="hidden"]):not([type="checkbox"]):not([type="radio"]):not(:disabled), .modal-body textarea:not(:disabled)';
const FOCUSABLE =
  'input:not([type="hidden"]):not(:disabled), select:not(:disabled), textarea:not(:disabled), button:not(:disabled), [href], [tabindex]:not([tabindex="-1"])';

const isDisplayed = (el: HTMLElement) => el.getClientRects().length > 0;

export function Modal({ children, onClose, wide }: { children: ReactNode; onClose: () => void; wide?: boolean }) {
  const [num] = useState(() => ++modalCounter);
  const [opener] = useState(() => (typeof document === "undefined" ? null : document.activeElement));
  const dialog = useRef<HTMLDivElement>(null);
  // Where the focus was inside the dialog when its effects were last torn down:
  // StrictMode's trial unmount must not cost an autofocused field its focus.
  const focusBeforeTeardown = useRef<Element | null>(null);
  const close = useRef(onClose);
  useEffect(() => {
    close.current = onClose;
  });

  useEffect(() => {
    modalStack.push(num);
    stackChanged();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && modalStack[modalStack.length - 1] === num) close.current();
    };
    document.addEventListener("keydown", onKey);

    const box = dialog.current;
    if (box) modalBoxes.set(num, box);
    if (box && !box.contains(document.activeElement)) {
      const kept = focusBeforeTeardown.current;
      const target = kept instanceof HTMLElement && box.contains(kept) ? kept : box.querySelector<HTMLElement>(TEXT_FIELD);
      (target ?? box).focus();
    }

    return () => {
      document.removeEventListener("keydown", onKey);
      const at = modalStack.lastIndexOf(num);
      if (at >= 0) modalStack.splice(at, 1);
      if (!modalStack.includes(num)) modalBoxes.delete(num);
      stackChanged();
      focusBeforeTeardown.current = box && box.contains(document.activeElement) ? document.activeElement : null;
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [num, opener]);

  const trapTab = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    // A nested dialog has already handled this key on its way up.
    if (e.key !== "Tab" || e.isDefaultPrevented()) return;
    const box = e.currentTarget;
    const items = Array.from(box.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(isDisplayed);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    const active = document.activeElement;
    // From the dialog itself Shift+Tab would leave the dialog: wrap it too.
    if (e.shiftKey && (active === first || active === box)) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && active === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div
      className="backdrop"
      onMouseDown={(e) => {
        // Only a press that starts on the backdrop itself; a drag out of the dialog must not close it.
        if (e.target === e.currentTarget) close.current();
      }}
    >
      <div
        ref={dialog}
        className={wide ? "modal wide" : "modal"}
        role="dialog"
        aria-modal="true"
        tabIndex={-1}
        onKeyDown={trapTab}
      >
        {children}
      </div>
    </div>
  );
}

/** A dialog's title with the close button beside it. */
export function ModalHead({ title, closeLabel, onClose }: { title: ReactNode; closeLabel: string; onClose: () => void }) {
  return (
    <div className="modal-head">
      <h2>{title}</h2>
      <button type="button" className="xbtn" aria-label={closeLabel} onClick={onClose}>
        <Icon n="x" s={18} />
      </button>
    </div>
  );
}
