// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useQuestion } from "./Question";

afterEach(cleanup);

let given: boolean[] = [];
afterEach(() => {
  given = [];
});

function Asker() {
  const [ask, dialog] = useQuestion();
  const question = { title: "Unit", text: "Change it?", yes: "Change", no: "Keep", closeLabel: "Close" };
  return (
    <>
      <button onClick={() => void ask(question).then((a) => given.push(a))}>ask</button>
      {dialog}
    </>
  );
}

const answers = () => given.join(",");
async function ask() {
  await act(async () => void fireEvent.click(screen.getByText("ask")));
  expect(screen.getByRole("dialog").textContent).toContain("Change it?");
}

describe("useQuestion", () => {
  it.each([
    ["its yes button", () => fireEvent.click(screen.getByText("Change")), "true"],
    ["its no button", () => fireEvent.click(screen.getByText("Keep")), "false"],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" }), "false"],
    ["the close button", () => fireEvent.click(screen.getByLabelText("Close")), "false"],
    ["the backdrop", () => fireEvent.mouseDown(document.querySelector(".backdrop")!), "false"],
  ])("answers with %s and goes away", async (_, press, expected) => {
    render(
      <StrictMode>
        <Asker />
      </StrictMode>,
    );
    await ask();
    await act(async () => void press());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(answers()).toBe(expected);
  });

  it("a second question answers the first no, and going away answers the open one no", async () => {
    const view = render(<Asker />);
    await ask();
    await ask();
    expect(answers()).toBe("false");
    expect(screen.getAllByRole("dialog")).toHaveLength(1);
    await act(async () => void fireEvent.click(screen.getByText("Change")));
    expect(answers()).toBe("false,true");
    await ask();
    await act(async () => view.unmount());
    expect(answers()).toBe("false,true,false");
  });
});
