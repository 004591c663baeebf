// The kit's yes-or-no dialog as a component test meets it.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";

export interface AskedQuestion {
  title: string;
  text: string;
  /** Every button's name in the dialog's order: the close button, no, yes. */
  buttons: string[];
}

/** Waits for the open question, reads it, presses its button named `button` and waits until it has gone. */
export async function answerQuestion(button: string): Promise<AskedQuestion> {
  const dialog = await screen.findByRole("dialog");
  const asked: AskedQuestion = {
    title: dialog.querySelector(".modal-head h2")?.textContent ?? "",
    text: dialog.querySelector(".modal-body")?.textContent ?? "",
    buttons: within(dialog)
      .getAllByRole("button")
      .map((b) => b.getAttribute("aria-label") ?? b.textContent ?? ""),
  };
  await act(async () => void fireEvent.click(within(dialog).getByRole("button", { name: button })));
  await waitFor(() => {
    if (screen.queryByRole("dialog")) throw new Error("the question is still open");
  });
  return asked;
}
