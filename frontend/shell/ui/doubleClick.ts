// The rest of a double-click whose first click acted, and the rest of a held key.
//
// Staff double-click out of habit. When the first click records something or
// opens or closes a dialog, the second one lands on whatever lies under the
// pointer by then: a product tile behind the dialog that just closed, the
// backdrop of the receipt that just opened, the same button on a form that was
// just emptied. The kit's dialog and busy guard report each act here, and the
// rest of that double-click is stopped before anything on the page sees it.
//
// Whether a press is the second of a double-click is the system's word: its
// click count (`detail`), counted against the system's own double-click time
// and distance on the times the presses were made, however long the page was
// busy with the first. A press counted 2 or more that follows the press that
// acted, with no other press or key between, is held back. Separate clicks,
// keys, a scanner and scripted clicks (count 0) pass untouched. Pointer events
// carry no count and drive nothing here but the idle lock's watch for
// activity: they pass too.

/** How far from the press that acted a second press may land and still be held back. */
export const DOUBLE_CLICK_PX = 16;

interface Spot {
  x: number;
  y: number;
}

// The latest press of a pointer that was let through; a key pressed since
// forgets it, so what a key or the scanner does never holds back a click.
let last: Spot | null = null;
// The press whose click acted: the rest of its double-click is held back.
let acted: Spot | null = null;
// Whether the press under way is held back: its release and click go with it.
let pressHeld = false;

/**
 * Says that the click being handled, or the one just before, has acted
 * (recorded something, opened or closed a dialog): the rest of its
 * double-click reaches nothing. After a key (the act came from the keyboard
 * or the scanner) it does nothing.
 */
export function actedOnClick(): void {
  acted = last;
}

function restOfActed(e: MouseEvent): boolean {
  return (
    e.detail >= 2 &&
    acted !== null &&
    acted === last &&
    Math.hypot(e.clientX - acted.x, e.clientY - acted.y) <= DOUBLE_CLICK_PX
  );
}

function stop(e: Event): void {
  e.preventDefault();
  e.stopImmediatePropagation();
}

function onPress(e: MouseEvent): void {
  if (e.detail < 1) return;
  pressHeld = restOfActed(e);
  if (pressHeld) stop(e);
  else last = { x: e.clientX, y: e.clientY };
}

function onRest(e: MouseEvent): void {
  // A press let through before the act is judged again at its release and
  // click: the dialog may have closed between the second press and its click.
  if (e.detail >= 1 && (pressHeld || restOfActed(e))) stop(e);
}

// A key held a moment repeats: a firm Enter is one keydown and two or three
// more with `repeat` set, 33 ms apart. A repeat is the same press going on,
// never a press of its own, yet whatever has the focus by then would take it
// as one: the opener a closing dialog gives the focus back to, the field of
// the dialog that opened, a form emptied for the next entry. So the keys that
// act stop at their first keydown: Enter (NumpadEnter too: a focused button's
// click, a form's implicit submission, a dialog's or a field's own Enter, the
// PIN pad's OK), Escape (it closes, one dialog a press) and Space outside a
// text field (a button, a checkbox, a row that unfolds). Their repeats reach
// no listener and do no default. Held letters, digits, Space in a text field,
// Backspace, arrows and Tab repeat as ever: they type and move, they do not
// act. A scanner's keys never repeat. Nothing is remembered between presses:
// the keyup ends the hold, and the next keydown comes without `repeat`.

const TEXT_INPUTS = new Set(["text", "search", "email", "url", "tel", "password"]);

function takesText(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUTS.has(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

/** Whether a keydown is the repeat of a key that acts. */
function repeatThatActs(e: KeyboardEvent): boolean {
  if (!e.repeat) return false;
  if (e.key === "Enter" || e.key === "Escape") return true;
  // By its place as well: a Khmer layout's space bar may type a zero-width space.
  return (e.key === " " || e.code === "Space") && !takesText(e.target);
}

function onKey(e: KeyboardEvent): void {
  last = null;
  if (repeatThatActs(e)) stop(e);
}

if (typeof window !== "undefined") {
  // On the window in the capture phase: before any element, React's root included.
  const early = { capture: true };
  window.addEventListener("mousedown", onPress, early);
  for (const type of ["mouseup", "click", "dblclick"] as const) window.addEventListener(type, onRest, early);
  window.addEventListener("keydown", onKey, early);
}
