// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { translate } from "../i18n";
import { pageReload } from "./pageReload";
import { groupsOf4, recoveryKeyOf } from "./recoveryKey";
import { RecoveryScreen } from "./RecoveryScreen";
import { setCommandSender, takeNote, type RecoveryRequestEntry } from "./vault";

const KEY = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => i));
const SPACED = groupsOf4(KEY).join(" ");
const REQUEST = "QNB2 " + Array.from({ length: 38 }, (_, i) => `AB${String(i).padStart(2, "0")}`).join(" ");
let sent: [string, unknown][];
let requests: RecoveryRequestEntry[] | Error;
let unlockFails: string | null;

beforeEach(() => {
  sent = [];
  unlockFails = null;
  requests = [
    { keyId: "k-old", supportKey: "s1", text: "QNB2 OLD", current: false },
    { keyId: "k-now", supportKey: "s1", text: REQUEST, current: true },
  ];
  setCommandSender(async (name, args) => {
    sent.push([name, args]);
    if (name === "db_recovery_requests") {
      if (requests instanceof Error) throw requests;
      return requests;
    }
    if (name === "db_unlock" && unlockFails) throw unlockFails;
    return null;
  });
  pageReload.reload = vi.fn();
  Object.assign(navigator, { clipboard: { writeText: vi.fn(async () => undefined) } });
});
afterEach(() => {
  cleanup();
  setCommandSender(null);
  takeNote();
});

function show(reason: "no-key" | "key-unreadable" | "key-mismatch" = "no-key") {
  render(
    <StrictMode>
      <RecoveryScreen lang="en" setLang={() => undefined} reason={reason} />
    </StrictMode>,
  );
}
const typeKey = (value: string) => act(() => void fireEvent.change(screen.getByLabelText("Recovery key"), { target: { value } }));
const unlockButton = () => screen.getByRole("button", { name: "Unlock" }) as HTMLButtonElement;
const alerts = () => screen.queryAllByRole("alert").map((a) => a.textContent);

describe("recovery screen", () => {
  it("asks for the requests once and shows only the current ones, with their Copy", async () => {
    show();
    await screen.findByText("key k-now");
    expect(screen.queryByText("key k-old")).toBeNull();
    expect(sent.filter(([n]) => n === "db_recovery_requests")).toHaveLength(1);
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(navigator.clipboard.writeText).toHaveBeenCalledWith(REQUEST);
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
  });

  it("falls back to the no-request note when the list cannot be read", async () => {
    requests = new Error("no folder");
    show();
    await screen.findByText(/No sealed recovery copy was found/);
  });

  const slip = KEY.slice(0, 4) + (KEY[4] === "5" ? "6" : "5") + KEY.slice(5);
  const twoSlips = KEY.slice(0, 4) + "ZZ" + KEY.slice(6, 20) + "ZZ" + KEY.slice(22);
  it.each([
    ["the key, in lower case with dashes", SPACED.toLowerCase().replace(/ /g, "-"), true, []],
    ["one slip in group 2", slip, false, ["One slip away from a valid key (group 2). Check that group on the sheet:" + SPACED + "Use this"]],
    ["two slips", twoSlips, false, ["This has a typo somewhere: check each group against the key you were sent."]],
    ["a U and a comma among the key", SPACED + "U,", false, ["These are never in a recovery key: U ,"]],
    ["a dropped first symbol", KEY.slice(1), false, ["One slip away from a valid key (group 1). Check that group on the sheet:" + SPACED + "Use this"]],
  ])("%s", async (_name, text, valid, expected) => {
    show();
    await screen.findByText("key k-now");
    typeKey(text);
    expect(unlockButton().disabled).toBe(!valid);
    expect(alerts()).toEqual(expected);
  });

  it("takes the suggestion, unlocks, leaves the note and reloads", async () => {
    show("key-mismatch");
    typeKey(slip);
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Use this" })));
    expect((screen.getByLabelText("Recovery key") as HTMLTextAreaElement).value).toBe(SPACED);
    await act(async () => void fireEvent.keyDown(screen.getByLabelText("Recovery key"), { key: "Enter" }));
    await waitFor(() => expect(pageReload.reload).toHaveBeenCalledTimes(1));
    expect(sent.at(-1)).toEqual(["db_unlock", { code: KEY }]);
    expect(takeNote()).toEqual({
      action: "UNLOCK_WITH_RECOVERY_KEY",
      detail: "opened a database copied in from another computer with its recovery key; this computer keeps that key now",
    });
  });

  it("shows the backend's refusal under the field and offers a retry for an unreadable key file", async () => {
    unlockFails = "That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check with Quenby support that it was made from this computer's request.";
    show("key-unreadable");
    typeKey(SPACED);
    await act(async () => void fireEvent.click(unlockButton()));
    await waitFor(() => expect(alerts()).toEqual([translate("en", "err_key_other_db")]));
    expect(pageReload.reload).not.toHaveBeenCalled();
    expect(takeNote()).toBeNull();
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(pageReload.reload).toHaveBeenCalledTimes(1);
  });
});
