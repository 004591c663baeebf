// Clicks as a mouse makes them, with the system's click count: the page's
// double-click guard reads the count and the spot, which fireEvent.click leaves out.
import { act } from "@testing-library/react";

export interface At {
  x?: number;
  y?: number;
  /** The system's click count: 1 for a click, 2 for the second of a double-click, 0 for a key's or a script's. */
  detail?: number;
}

export const mouse = (el: Element, type: string, { x = 100, y = 100, detail = 1 }: At = {}) =>
  el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, detail }));

/** A press, its release and its click; the second of a double-click also fires `dblclick`. Inside act(), as fireEvent's are. */
export const clickOn = (el: Element, at?: At) =>
  act(() => {
    for (const type of ["mousedown", "mouseup", "click"]) mouse(el, type, at);
    if ((at?.detail ?? 1) >= 2) mouse(el, "dblclick", at);
  });
