// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ResetEvent } from "../ledger/resetNotices";
import { ResetNoticeBanner, ResetNoticeDialog, resetWhen } from "./ResetNotices";

afterEach(cleanup);

// 09:05 in Phnom Penh (UTC+7), where the tests run.
const events: ResetEvent[] = [
  { id: 7, at: "2024-02-05T02:05:00.000Z", userId: 1, name: "Sophea" },
  { id: 9, at: "2024-02-06T10:30:00.000Z", userId: 4, name: "#4" },
];

describe("reset notice dialog", () => {
  it("lists every reset, focuses its one button, and ignores Escape and the backdrop", () => {
    const onRead = vi.fn();
    render(
      <StrictMode>
        <ResetNoticeDialog lang="en" events={events} onRead={onRead} />
      </StrictMode>,
    );
    expect(screen.getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "The owner PIN for Sophea was reset with a code from support on 5 Feb 2024, 09:05.",
      "The owner PIN for #4 was reset with a code from support on 6 Feb 2024, 17:30.",
    ]);
    const ok = screen.getByRole("button", { name: "I have read this" });
    expect(document.activeElement).toBe(ok);
    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    act(() => void fireEvent.mouseDown(document.querySelector(".backdrop")!));
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(onRead).not.toHaveBeenCalled();
    act(() => void fireEvent.click(ok));
    expect(onRead).toHaveBeenCalledTimes(1);
  });
});

describe("reset notice banner", () => {
  it.each([
    ["nothing for no event", [], null],
    ["the line without a count for one event", events.slice(0, 1),
      "The owner PIN for Sophea was reset with a code from support on 5 Feb 2024, 09:05. Details are in the audit log."],
    ["the count and the last event for two", events,
      "Owner PIN resets in the last 30 days: 2. The owner PIN for #4 was reset with a code from support on 6 Feb 2024, 17:30. Details are in the audit log."],
  ])("shows %s", (_, list, text) => {
    const { container } = render(<ResetNoticeBanner lang="en" events={list} />);
    expect(container.textContent === "" ? null : container.textContent).toBe(text);
  });

  it("writes the time in the Khmer locale", () => {
    render(<ResetNoticeBanner lang="km" events={events.slice(0, 1)} />);
    const when = resetWhen(events[0].at, "km");
    expect(when).not.toBe(resetWhen(events[0].at, "en"));
    expect(when).toMatch(/2024/);
    expect(screen.getByRole("status").textContent).toContain(when);
  });
});
