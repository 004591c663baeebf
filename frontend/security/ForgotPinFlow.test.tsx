// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { translate, translateWith } from "../i18n";
import { ForgotPinFlow, resetFailureLine } from "./ForgotPinFlow";
import { setCommandSender } from "./vault";

const CODE = "QNBC " + Array.from({ length: 27 }, () => "ABCD").join(" ");
let sent: [string, Record<string, unknown>][];
let applyAnswers: (string | null)[];
let requestTexts: string[];

beforeEach(() => {
  sent = [];
  applyAnswers = [];
  requestTexts = ["QNBR AAAA BBBB"];
  setCommandSender(async (name, args) => {
    sent.push([name, args as Record<string, unknown>]);
    if (name === "owner_reset_request") return { text: requestTexts.length > 1 ? requestTexts.shift()! : requestTexts[0], made: "2025-03-01" };
    if (name === "owner_reset_apply") {
      const answer = applyAnswers.shift() ?? null;
      if (answer !== null) throw answer;
      return null;
    }
    return null;
  });
  Object.assign(navigator, { clipboard: { writeText: vi.fn(async () => undefined) } });
});
afterEach(() => {
  cleanup();
  setCommandSender(null);
});

function show() {
  const onBack = vi.fn();
  const onDone = vi.fn();
  render(
    <StrictMode>
      <ForgotPinFlow lang="en" owner={{ id: 4, name: "Sophea" }} onBack={onBack} onDone={onDone} />
    </StrictMode>,
  );
  return { onBack, onDone };
}
const calls = (name: string) => sent.filter(([n]) => n === name);
const fill = (code: string, pin: string, pin2 = pin) =>
  act(() => {
    fireEvent.change(screen.getByLabelText(/Type the reset code/), { target: { value: code } });
    fireEvent.change(screen.getByLabelText("New PIN (6 to 8 digits)"), { target: { value: pin } });
    fireEvent.change(screen.getByLabelText("Confirm PIN"), { target: { value: pin2 } });
  });
const submit = () => act(async () => void fireEvent.click(screen.getByRole("button", { name: "Set new PIN" })));
const line = () => screen.getByRole("alert").textContent;

describe("forgotten owner PIN", () => {
  it("asks for the request once, keeps submit off until it is there, copies it", async () => {
    show();
    expect((screen.getByRole("button", { name: "Set new PIN" }) as HTMLButtonElement).disabled).toBe(true);
    await screen.findByText("QNBR AAAA BBBB");
    expect(screen.getByText("Requested on 2025-03-01")).toBeTruthy();
    expect(calls("owner_reset_request")).toHaveLength(1);
    expect(calls("owner_reset_request")[0]![1]).toMatchObject({ userId: 4, made: expect.stringMatching(/^\d{4}-\d{2}-\d{2}$/) });
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(navigator.clipboard.writeText).toHaveBeenCalledWith("QNBR AAAA BBBB");
    screen.getByRole("button", { name: "Copied" });
  });

  it.each([
    ["a code of 19 characters, blanks between groups", "QNBC-ABCD ABCD.ABCD ABC", "482916", "482916", "Type the reset code first. It starts with QNBC and has 27 groups."],
    ["a short PIN", CODE, "48291", "48291", "An owner PIN must be 6 to 8 digits."],
    ["a trivial PIN", CODE, "123456", "123456", translate("en", "pin_trivial")],
    ["two PINs that differ", CODE, "482916", "482917", "The two PINs do not match."],
  ])("refuses %s before any call", async (_name, code, pin, pin2, text) => {
    show();
    await screen.findByText("QNBR AAAA BBBB");
    fill(code, pin, pin2);
    await submit();
    expect(line()).toBe(text);
    expect(calls("owner_reset_apply")).toEqual([]);
    const emptied = pin !== pin2;
    expect((screen.getByLabelText("Confirm PIN") as HTMLInputElement).value).toBe(emptied ? "" : pin2);
  });

  it.each([
    ["WAIT 75", "Too many wrong codes. Try again in 2 min."],
    ["WAIT 60", "Too many wrong codes. Try again in 1 min."],
    ["WAIT 59", "Too many wrong codes. Try again in 59 s."],
    ["TYPO: group 3", "There is a typing mistake somewhere: check each group against the code that was sent to you."],
    ["BAD_PIN", translate("en", "pin_trivial")],
    ["disk full", "The PIN could not be reset here. Close Quenby, open it again and try once more, or contact support."],
  ])("tells %s", (answer, text) => {
    const { line: l, askAgain } = resetFailureLine(answer, "en");
    expect(askAgain).toBe(false);
    expect(translateWith("en", l.key, l.values ?? {})).toBe(text);
  });

  it("after NO_REQUEST shows the new request and drops the copied mark; after WRONG_CODE keeps both", async () => {
    show();
    await screen.findByText("QNBR AAAA BBBB");
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    applyAnswers = ["WRONG_CODE", "NO_REQUEST"];
    fill(CODE, "482916");
    await submit();
    await waitFor(() => expect(calls("owner_reset_request")).toHaveLength(2));
    expect(line()).toMatch(/does not fit the request/);
    screen.getByRole("button", { name: "Copied" });
    requestTexts = ["QNBR CCCC DDDD"];
    await submit();
    await screen.findByText("QNBR CCCC DDDD");
    expect(line()).toMatch(/no open request/);
    screen.getByRole("button", { name: "Copy" });
    expect((screen.getByLabelText(/Type the reset code/) as HTMLTextAreaElement).value).toBe(CODE);
  });

  it("retries BUSY three times, each with a fresh time, and succeeds on the fourth call", async () => {
    const { onDone, onBack } = show();
    await screen.findByText("QNBR AAAA BBBB");
    applyAnswers = ["BUSY", "BUSY", "BUSY", null];
    fill(CODE, "482916");
    await submit();
    await screen.findByText("The new PIN is set. Sign in with it now.", undefined, { timeout: 3000 });
    const applies = calls("owner_reset_apply");
    expect(applies).toHaveLength(4);
    expect(applies[0]![1]).toMatchObject({ userId: 4, code: CODE, newPin: "482916" });
    expect(new Set(applies.map(([, a]) => a.at)).size).toBe(4);
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Cancel" })));
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(onBack).not.toHaveBeenCalled();
  });

  it("gives up after four BUSY answers", async () => {
    show();
    await screen.findByText("QNBR AAAA BBBB");
    applyAnswers = ["BUSY", "BUSY", "BUSY", "BUSY", null];
    fill(CODE, "482916");
    await submit();
    await waitFor(() => expect(line()).toMatch(/could not be reset here/), { timeout: 3000 });
    expect(calls("owner_reset_apply")).toHaveLength(4);
  });
});
