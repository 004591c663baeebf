// @vitest-environment jsdom
import { StrictMode, useState, type ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { Modal, openModals, useOpenModalCount } from "./Modal";

afterEach(cleanup);

function Opener({ body, onClose }: { body: ReactNode; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      {open && (
        <Modal
          onClose={() => {
            onClose?.();
            setOpen(false);
          }}
        >
          <div className="modal-head">
            <h2>Title</h2>
            <button className="xbtn" aria-label="close">x</button>
          </div>
          <div className="modal-body">{body}</div>
        </Modal>
      )}
    </>
  );
}

function openWith(body: ReactNode, onClose?: () => void) {
  render(
    <StrictMode>
      <Opener body={body} onClose={onClose} />
    </StrictMode>,
  );
  const opener = screen.getByText("open");
  opener.focus();
  act(() => void fireEvent.click(opener));
  return opener;
}

describe("Modal focus", () => {
  it.each([
    ["the first text field, past checkboxes and disabled fields", (
      <>
        <input type="checkbox" />
        <input disabled />
        <input id="want" />
        <textarea />
      </>
    )],
    ["a field with autofocus", (
      <>
        <input />
        <input id="want" autoFocus />
      </>
    )],
    ["the dialog itself when the body has no text field", <button>only a button</button>],
  ])("goes to %s, and back to the opener on closing", (_, body) => {
    const opener = openWith(body);
    const want = document.getElementById("want") ?? screen.getByRole("dialog");
    expect(document.activeElement).toBe(want);
    act(() => void fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(openModals()).toEqual([]);
  });
});

describe("Modal closing", () => {
  it("closes on a press on the backdrop, not on one inside the dialog", () => {
    const onClose = vi.fn();
    openWith(<input />, onClose);
    fireEvent.mouseDown(screen.getByRole("dialog"));
    fireEvent.mouseDown(screen.getByRole("textbox"));
    expect(onClose).not.toHaveBeenCalled();
    act(() => void fireEvent.mouseDown(document.querySelector(".backdrop")!));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("holds exactly one stack entry while open under StrictMode", () => {
    openWith(<input />);
    expect(openModals()).toHaveLength(1);
    expect(screen.getByRole("dialog").getAttribute("aria-modal")).toBe("true");
  });
});

describe("Modal stack observed", () => {
  it("a component elsewhere on the page follows the count of open dialogs", () => {
    function Watcher() {
      return <output>{useOpenModalCount()}</output>;
    }
    render(
      <StrictMode>
        <Watcher />
      </StrictMode>,
    );
    const count = screen.getByRole("status");
    expect(count.textContent).toBe("0");
    openWith(<input />);
    expect(count.textContent).toBe("1");
    act(() => void fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    expect(count.textContent).toBe("0");
  });
});
