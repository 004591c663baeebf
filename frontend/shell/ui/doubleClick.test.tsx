// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { actedOnClick, DOUBLE_CLICK_PX } from "./doubleClick";
import { Modal } from "./Modal";
import { useBusy } from "./useBusy";
import { clickOn, mouse, type At } from "../../test/clicks";

afterEach(() => {
  cleanup();
  document.body.replaceChildren();
});

/** A target that records what reaches it; acts (as a busy task or a dialog does) on its clicks when asked. */
function target(acts = false) {
  const el = document.body.appendChild(document.createElement("button"));
  const reached: string[] = [];
  for (const type of ["mousedown", "mouseup", "click", "dblclick"]) {
    el.addEventListener(type, (e) => {
      reached.push(`${type}:${(e as MouseEvent).detail}`);
      if (type === "click" && acts) actedOnClick();
    });
  }
  return { el, reached };
}
const FIRST = ["mousedown:1", "mouseup:1", "click:1"];
const SECOND = ["mousedown:2", "mouseup:2", "click:2", "dblclick:2"];

describe("the rest of a double-click that acted", () => {
  it("reaches nothing, whatever lies under the pointer by then, its third click neither", () => {
    const button = target(true);
    clickOn(button.el);
    // The dialog closed: a tile lies where the button was.
    const tile = target();
    clickOn(tile.el, { detail: 2 });
    clickOn(tile.el, { detail: 3 });
    expect(button.reached).toEqual(FIRST);
    expect(tile.reached).toEqual([]);
  });

  it.each([
    ["between the two presses", "press"],
    ["between the second press and its click", "click"],
  ])("reaches nothing when the act came late, %s", (_, late) => {
    const button = target();
    clickOn(button.el);
    if (late === "press") actedOnClick();
    mouse(button.el, "mousedown", { detail: 2 });
    mouse(button.el, "mouseup", { detail: 2 });
    if (late === "click") actedOnClick();
    mouse(button.el, "click", { detail: 2 });
    mouse(button.el, "dblclick", { detail: 2 });
    expect(button.reached).toEqual(late === "press" ? FIRST : [...FIRST, "mousedown:2", "mouseup:2"]);
  });

  it.each([
    ["no click acted (a quantity step)", false, { detail: 2 }],
    ["it lands away from the spot", true, { x: 100 + DOUBLE_CLICK_PX + 1, detail: 2 }],
    ["it is a separate click, as the system counts", true, { detail: 1 }],
    ["it comes from a key or a script", true, { detail: 0 }],
  ] as const)("passes when %s", (_, acts, at: At) => {
    clickOn(target(acts).el);
    const next = target();
    clickOn(next.el, at);
    const detail = at.detail ?? 1;
    expect(next.reached).toEqual(["mousedown", "mouseup", "click", ...(detail >= 2 ? ["dblclick"] : [])].map((type) => `${type}:${detail}`));
  });

  it("holds nothing back once a press or a key came between", () => {
    const button = target(true);
    const tile = target();
    // A click of its own after the act, and that click's double-click: both count.
    clickOn(button.el);
    clickOn(tile.el);
    clickOn(tile.el, { detail: 2 });
    expect(tile.reached).toEqual([...FIRST, ...SECOND]);
    // The act of a key (Enter in a field clicked just before) holds back no click.
    clickOn(tile.el);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    actedOnClick();
    clickOn(tile.el, { detail: 2 });
    expect(tile.reached).toEqual([...FIRST, ...SECOND, ...FIRST, ...SECOND]);
  });

  it("lets the click through whose own press made something act (a field saved as it loses the focus)", () => {
    const button = target();
    button.el.addEventListener("mousedown", () => actedOnClick());
    clickOn(button.el);
    expect(button.reached).toEqual(FIRST);
  });

  it("stops its press's default, so the focus stays where the act left it", () => {
    clickOn(target(true).el);
    const second = new MouseEvent("mousedown", { bubbles: true, cancelable: true, clientX: 100, clientY: 100, detail: 2 });
    document.body.dispatchEvent(second);
    expect(second.defaultPrevented).toBe(true);
  });
});

describe("the kit's acts", () => {
  it("a busy task's form emptied by its first click does not take the second", async () => {
    const task = vi.fn(async () => undefined);
    function Post() {
      const [, run] = useBusy();
      return <button onClick={() => void run(task)}>post</button>;
    }
    render(<Post />);
    const button = screen.getByRole("button");
    await act(async () => void clickOn(button));
    await act(async () => void clickOn(button, { detail: 2 }));
    expect(task).toHaveBeenCalledTimes(1);
  });

  it("a dialog opened by the first click is not closed by the second on its backdrop", () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>open</button>
          {open && (
            <Modal onClose={() => setOpen(false)}>
              <p>receipt</p>
            </Modal>
          )}
        </>
      );
    }
    render(<Opener />);
    act(() => void clickOn(screen.getByRole("button", { name: "open" })));
    const backdrop = document.querySelector(".backdrop")!;
    act(() => void clickOn(backdrop, { detail: 2 }));
    expect(screen.getByText("receipt")).toBeTruthy();
    // A press of its own on the backdrop later still closes it.
    act(() => void clickOn(backdrop));
    expect(screen.queryByText("receipt")).toBeNull();
  });
});

describe("a held key", () => {
  // The rule listens on the window in the capture phase, before everything
  // else: a listener added there after it, and one as the key bubbles back up
  // to the window, must not hear a repeat either.
  const EVERYONE = ["the window first", "the element", "the window last"];

  /** A key's keydown on `el`: who heard it, in order, and whether its default was stopped. */
  function keydown(el: Element, init: KeyboardEventInit) {
    const heard: string[] = [];
    const listeners: [EventTarget, string, boolean][] = [
      [window, EVERYONE[0], true],
      [el, EVERYONE[1], false],
      [window, EVERYONE[2], false],
    ];
    const hears = listeners.map(([on, who, capture]) => {
      const hear = () => heard.push(who);
      on.addEventListener("keydown", hear, capture);
      return () => on.removeEventListener("keydown", hear, capture);
    });
    const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    el.dispatchEvent(e);
    for (const stopHearing of hears) stopHearing();
    return { heard, prevented: e.defaultPrevented };
  }
  const make = (html: string) => {
    document.body.innerHTML = html;
    return document.body.firstElementChild!;
  };
  const BUTTON = "<button>ok</button>";
  const FIELD = '<input type="text">';
  const SEARCH = '<input type="search">';

  it.each([
    ["Enter on a button", BUTTON, { key: "Enter", code: "Enter" }],
    ["NumpadEnter on a button", BUTTON, { key: "Enter", code: "NumpadEnter" }],
    ["Enter in a text field", FIELD, { key: "Enter", code: "Enter" }],
    ["Enter in a text area", "<textarea></textarea>", { key: "Enter", code: "Enter" }],
    ["Escape in a text field", FIELD, { key: "Escape", code: "Escape" }],
    ["Space on a button", BUTTON, { key: " ", code: "Space" }],
    ["Space on a checkbox", '<input type="checkbox">', { key: " ", code: "Space" }],
    // Space is known by its key or by its place, either alone.
    ["a Khmer space bar's zero-width space on a row", '<div tabindex="0"></div>', { key: "\u200b", code: "Space" }],
    ["a space bar that types something else on a button", BUTTON, { key: "Unidentified", code: "Space" }],
    ["a space with no place (an on-screen keyboard) on a button", BUTTON, { key: " ", code: "" }],
  ])("stops the repeats of %s: they reach no listener and do nothing", (_, html, init) => {
    const el = make(html);
    expect(keydown(el, init), "the press").toEqual({ heard: EVERYONE, prevented: false });
    expect(keydown(el, { ...init, repeat: true }), "its repeat").toEqual({ heard: [], prevented: true });
  });

  it.each([
    ["a letter in a text field", FIELD, { key: "a", code: "KeyA" }],
    ["a digit in a text field", FIELD, { key: "7", code: "Digit7" }],
    ["a Khmer digit in a search field", SEARCH, { key: "\u17e7", code: "Digit7" }],
    ["Space in a text field", FIELD, { key: " ", code: "Space" }],
    ["Space in a text area", "<textarea></textarea>", { key: " ", code: "Space" }],
    ["Space in a search field", SEARCH, { key: " ", code: "Space" }],
    ["a Khmer space bar's zero-width space in a text field", FIELD, { key: "\u200b", code: "Space" }],
    ["a space with no place in a search field", SEARCH, { key: " ", code: "" }],
    ["Backspace in a text field", FIELD, { key: "Backspace", code: "Backspace" }],
    ["a digit on the PIN pad (no field)", BUTTON, { key: "5", code: "Digit5" }],
    ["an arrow on the page", BUTTON, { key: "ArrowDown", code: "ArrowDown" }],
    ["Tab", BUTTON, { key: "Tab", code: "Tab" }],
  ])("lets the repeats of %s through", (_, html, init) => {
    expect(keydown(make(html), { ...init, repeat: true })).toEqual({ heard: EVERYONE, prevented: false });
  });
});
