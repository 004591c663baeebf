// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { translateWith } from "../../i18n";
import { STAYS_HEIGHT_VAR, ToastProvider, useToast, type ToastFn, type ToastWords } from "./Toast";

let toast: ToastFn;
function Grab() {
  toast = useToast();
  return null;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const texts = (c: HTMLElement) => Array.from(c.querySelectorAll(".toast")).map((t) => t.textContent);
const seal = (code: string): ToastWords => ({ key: "close_seal_toast", values: { code } });
const STAY = { stay: { closeKey: "close" } } as const;
const sealText = (code: string, lang: "en" | "km" = "en") => translateWith(lang, "close_seal_toast", { code });

describe("toasts", () => {
  it("each toast lives 2,600 ms on its own timer, oldest on top", () => {
    const { container } = render(
      <StrictMode>
        <ToastProvider lang="en">
          <Grab />
        </ToastProvider>
      </StrictMode>,
    );
    act(() => toast("saved"));
    act(() => void vi.advanceTimersByTime(1000));
    act(() => toast("rate too low", "warn"));
    expect(texts(container)).toEqual(["saved", "rate too low"]);

    act(() => void vi.advanceTimersByTime(1599));
    expect(texts(container)).toEqual(["saved", "rate too low"]);
    act(() => void vi.advanceTimersByTime(1));
    expect(texts(container)).toEqual(["rate too low"]);
    act(() => void vi.advanceTimersByTime(999));
    expect(texts(container)).toEqual(["rate too low"]);
    act(() => void vi.advanceTimersByTime(1));
    expect(texts(container)).toEqual([]);
  });

  it("draws a tick for good and the warning icon for warn; duplicates stack", () => {
    const { container } = render(
      <ToastProvider lang="en">
        <Grab />
      </ToastProvider>,
    );
    act(() => {
      toast("same");
      toast("same");
      toast("careful", "warn");
    });
    const items = container.querySelectorAll(".toast");
    expect(items).toHaveLength(3);
    expect(items[0].querySelector("svg.tick")?.getAttribute("width")).toBe("16");
    expect(items[2].querySelector("svg.tick")).toBeNull();
    expect(items[2].querySelector("svg")?.getAttribute("width")).toBe("15");
  });

  it("toasts asked to stay outlive the others in one strip: the newest, a count, each closed by its button", () => {
    const { container, getByRole } = render(
      <ToastProvider lang="en">
        <Grab />
      </ToastProvider>,
    );
    const root = document.documentElement.style;
    expect(root.getPropertyValue(STAYS_HEIGHT_VAR)).toBe("");
    act(() => {
      toast(seal("1A2B"), "good", STAY);
      toast("saved");
      toast(seal("3C4D"), "good", STAY);
      toast(seal("5E6F"), "good", STAY);
    });
    act(() => void vi.advanceTimersByTime(60_000));
    // The strip is out of the passing stack, and the page keeps room for it.
    expect(container.querySelector(".toasts")?.children).toHaveLength(0);
    expect(texts(container)).toEqual([`${sealText("5E6F")}+2`]);
    expect(root.getPropertyValue(STAYS_HEIGHT_VAR)).toMatch(/^\d+px$/);
    act(() => getByRole("button", { name: "Close" }).click());
    expect(texts(container)).toEqual([`${sealText("3C4D")}+1`]);
    act(() => getByRole("button", { name: "Close" }).click());
    expect(texts(container)).toEqual([sealText("1A2B")]);
    act(() => getByRole("button", { name: "Close" }).click());
    expect(texts(container)).toEqual([]);
    expect(root.getPropertyValue(STAYS_HEIGHT_VAR)).toBe("");
  });

  it("words a staying toast in the language of the moment it is drawn, its close button too; a passing one keeps its text", () => {
    const shown = (lang: "en" | "km") => (
      <ToastProvider lang={lang}>
        <Grab />
      </ToastProvider>
    );
    const { container, getByRole, rerender } = render(shown("en"));
    act(() => {
      toast(seal("64E0-5D5C-954C"), "good", STAY);
      toast("saved");
    });
    expect(texts(container)).toEqual(["saved", sealText("64E0-5D5C-954C")]);
    rerender(shown("km"));
    expect(texts(container)).toEqual(["saved", sealText("64E0-5D5C-954C", "km")]);
    act(() => getByRole("button", { name: "បិទ" }).click());
    expect(texts(container)).toEqual(["saved"]);
  });

  it("a provider that goes leaves no timer behind to update it", () => {
    const { unmount } = render(
      <ToastProvider lang="en">
        <Grab />
      </ToastProvider>,
    );
    act(() => toast("saved"));
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("does nothing outside a provider", () => {
    render(<Grab />);
    expect(() => toast("lost")).not.toThrow();
    expect(document.querySelector(".toast")).toBeNull();
  });
});
