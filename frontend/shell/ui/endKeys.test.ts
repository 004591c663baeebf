// @vitest-environment jsdom
// Which presses Ctrl+End and Ctrl+Home take, and which they leave to a field or
// a screen. Which box they scroll depends on layout: the window cases prove it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installEndKeys } from "./endKeys";

let uninstall: () => void;
let scrolled: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  uninstall = installEndKeys();
  scrolled = vi.spyOn(window, "scrollTo");
  Object.defineProperty(document.documentElement, "scrollHeight", { configurable: true, value: 5000 });
});

afterEach(() => {
  uninstall();
  scrolled.mockRestore();
  document.body.replaceChildren();
});

/** A keydown on `target` (the focused element) as the window hears it; answers whether its default was prevented. */
function press(target: HTMLElement, key: string, mods: KeyboardEventInit = { ctrlKey: true }): boolean {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
  target.dispatchEvent(e);
  return e.defaultPrevented;
}

function focusable(html: string): HTMLElement {
  document.body.innerHTML = html;
  const el = document.body.firstElementChild as HTMLElement;
  el.focus();
  return el;
}

describe("Ctrl+End and Ctrl+Home", () => {
  it.each([
    ["End", 5000],
    ["Home", 0],
  ])("Ctrl+%s outside a field scrolls the page to its end, smoothly as the key alone does", (key, top) => {
    expect(press(document.body, key)).toBe(true);
    expect(scrolled).toHaveBeenCalledExactlyOnceWith({ top, behavior: "smooth" });
  });

  it.each(['<button type="button">Open</button>', '<input type="checkbox">', '<div tabindex="0">a row</div>'])(
    "also from a focused control that has no text of its own: %s",
    (html) => {
      expect(press(focusable(html), "End")).toBe(true);
      expect(scrolled).toHaveBeenCalledExactlyOnceWith({ top: 5000, behavior: "smooth" });
    },
  );

  it.each([
    "<input>",
    '<input type="search">',
    '<input type="number">',
    '<input type="date">',
    "<textarea></textarea>",
    "<select><option>a</option><option>b</option></select>",
  ])("are left to a field, where they move within its text or choice: %s", (html) => {
    expect(press(focusable(html), "End")).toBe(false);
    expect(press(document.activeElement as HTMLElement, "Home")).toBe(false);
    expect(scrolled).not.toHaveBeenCalled();
  });

  it.each([
    ["End alone, which the browser does itself", {}],
    ["with Shift (a selection to the end)", { ctrlKey: true, shiftKey: true }],
    ["with Alt", { ctrlKey: true, altKey: true }],
    ["with the logo key", { ctrlKey: true, metaKey: true }],
  ])("do nothing for %s", (_, mods) => {
    expect(press(document.body, "End", mods)).toBe(false);
    expect(scrolled).not.toHaveBeenCalled();
  });

  it("leave a press a screen has taken to that screen, and stop once uninstalled", () => {
    const own = focusable('<div tabindex="0"></div>');
    own.addEventListener("keydown", (e) => e.preventDefault(), { once: true });
    press(own, "End");
    expect(scrolled).not.toHaveBeenCalled();
    uninstall();
    uninstall = () => undefined;
    expect(press(document.body, "End")).toBe(false);
    expect(scrolled).not.toHaveBeenCalled();
  });
});
