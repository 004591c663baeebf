// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useBusy } from "./useBusy";

afterEach(cleanup);

function SaveButton({ task, onError }: { task: () => Promise<void>; onError?: (e: unknown) => void }) {
  const [busy, run] = useBusy();
  return (
    <button data-busy={busy} onClick={() => void run(task).catch(onError)}>
      save
    </button>
  );
}

describe("useBusy", () => {
  it("runs a double click's task once and frees the guard afterwards", async () => {
    let finish!: () => void;
    const task = vi.fn(() => new Promise<void>((r) => (finish = r)));
    render(<SaveButton task={task} />);
    const button = screen.getByRole("button");
    // Both clicks land before React re-renders.
    act(() => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    expect(task).toHaveBeenCalledTimes(1);
    expect(button.dataset.busy).toBe("true");
    await act(async () => finish());
    expect(button.dataset.busy).toBe("false");
    act(() => void fireEvent.click(button));
    expect(task).toHaveBeenCalledTimes(2);
  });

  it("passes a task's error on and still resets", async () => {
    const onError = vi.fn();
    const task = vi.fn(async () => {
      throw new Error("disk full");
    });
    render(<SaveButton task={task} onError={onError} />);
    const button = screen.getByRole("button");
    await act(async () => void fireEvent.click(button));
    expect(onError).toHaveBeenCalledWith(new Error("disk full"));
    expect(button.dataset.busy).toBe("false");
    await act(async () => void fireEvent.click(button));
    expect(task).toHaveBeenCalledTimes(2);
  });
});
