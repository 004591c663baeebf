// Ctrl+End and Ctrl+Home, the keys a spreadsheet's user presses first, do what
// End and Home do. WebKit scrolls by End and Home only when no modifier is held,
// so in the window they did nothing at all. A field keeps them for its own text
// (or its choice), and a key a screen has taken is left to it.

/** Inputs that are pressed or ticked, not typed in: they have no start or end of their own. */
const PRESSED = new Set(["button", "submit", "reset", "checkbox", "radio", "image", "file", "color", "hidden"]);

function keepsKeys(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !PRESSED.has(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

/** A box that scrolls on its own and can still move that way. */
function movesAlone(box: Element, down: boolean): boolean {
  if (!["auto", "scroll"].includes(getComputedStyle(box).overflowY)) return false;
  return down ? box.scrollTop + box.clientHeight < box.scrollHeight - 1 : box.scrollTop > 0;
}

/**
 * The box End scrolls, as WebKit chooses it: the nearest around the focus, or
 * around where the mouse was last pressed, that can still move; else the page (null).
 */
function boxFor(start: Element | null, down: boolean): Element | null {
  for (let e = start; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
    if (movesAlone(e, down)) return e;
  }
  return null;
}

/** Listens on the window for Ctrl+End and Ctrl+Home; answers the function that stops it. */
export function installEndKeys(): () => void {
  // Where the mouse was last pressed, and the elements around it: a windowed
  // list may since have dropped the pressed row, and its frame is still meant.
  let pressed: Element[] = [];
  const onPress = (e: Event) => {
    pressed = e.composedPath().filter((n): n is Element => n instanceof Element);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== "End" && e.key !== "Home") return;
    if (!e.ctrlKey || e.shiftKey || e.altKey || e.metaKey || e.defaultPrevented || keepsKeys(e.target)) return;
    const down = e.key === "End";
    const focused = document.activeElement && document.activeElement !== document.body ? document.activeElement : null;
    const box = boxFor(focused ?? pressed.find((n) => n.isConnected) ?? null, down);
    const top = down ? (box ?? document.documentElement).scrollHeight : 0;
    // Smooth as WebKit's own End: the windowed lists keep the end it was headed for.
    (box ?? window).scrollTo({ top, behavior: "smooth" });
    e.preventDefault();
  };
  window.addEventListener("mousedown", onPress, { capture: true, passive: true });
  window.addEventListener("keydown", onKey);
  return () => {
    window.removeEventListener("mousedown", onPress, { capture: true });
    window.removeEventListener("keydown", onKey);
  };
}
