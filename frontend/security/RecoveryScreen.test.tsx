// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { translate, type Lang } from "../i18n";
import { SHEET_WORDS, SUPPORT_WORDS } from "../test/installWords";
import { pageReload } from "./pageReload";
import { groupsOf4, recoveryKeyOf } from "./recoveryKey";
import { RecoveryScreen } from "./RecoveryScreen";
import { setCommandSender, takeNote, type RecoveryRequestEntry } from "./vault";

const KEY = recoveryKeyOf(Uint8Array.from({ length: 32 }, (_, i) => i));
const SPACED = groupsOf4(KEY).join(" ");
const REQUEST = "QNB2 " + Array.from({ length: 38 }, (_, i) => `AB${String(i).padStart(2, "0")}`).join(" ");
let sent: [string, unknown][];
let requests: RecoveryRequestEntry[] | Error;
// What the backend says of the support desk's key on this installation.
let supportKeys: boolean | Error;
let unlockFails: string | null;

beforeEach(() => {
  sent = [];
  unlockFails = null;
  supportKeys = true;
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
    if (name === "db_recovery_support") {
      if (supportKeys instanceof Error) throw supportKeys;
      return supportKeys;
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

function show(reason: "no-key" | "key-unreadable" | "key-mismatch" = "no-key", lang: Lang = "en") {
  render(
    <StrictMode>
      <RecoveryScreen lang={lang} setLang={() => undefined} reason={reason} />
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

  // What the screen offers follows what the backend found: a sealed request
  // support can answer, or the support desk's key configured here; else the sheet alone.
  const NONE: RecoveryRequestEntry[] = [];
  it.each([
    ["a sealed request, support keys configured", "found", true, ["recovery_call_support", "recovery_type"]],
    ["a sealed request left by an earlier configuration", "found", false, ["recovery_call_support", "recovery_type"]],
    ["no request, support keys configured", NONE, true, ["recovery_no_request", "recovery_type"]],
    ["the list unreadable, support keys configured", new Error("no folder"), true, ["recovery_no_request", "recovery_type"]],
    ["no request, no support keys", NONE, false, ["recovery_sheet_only", "recovery_type_sheet"]],
    ["nothing readable at all", new Error("no folder"), new Error("busy"), ["recovery_sheet_only", "recovery_type_sheet"]],
  ] as const)("%s: says what this installation can do, in both languages", async (_name, found, keys, said) => {
    for (const lang of ["en", "km"] as const) {
      if (found !== "found") requests = found instanceof Error ? found : [...found];
      supportKeys = keys;
      show("no-key", lang);
      for (const key of said) await screen.findByText(translate(lang, key));
      const text = document.body.textContent!;
      if ((said as readonly string[]).includes("recovery_type_sheet")) expect(text).not.toMatch(SUPPORT_WORDS[lang]);
      else expect(text).toMatch(SUPPORT_WORDS[lang]);
      // The owner's sheet opens the data whatever support can do.
      expect(translate(lang, said[1])).toMatch(SHEET_WORDS[lang]);
      cleanup();
    }
  });

  it("checks a typo against the key sent, or against the printed sheet where no support keys are configured", async () => {
    const twoSlips = KEY.slice(0, 4) + "ZZ" + KEY.slice(6, 20) + "ZZ" + KEY.slice(22);
    requests = [];
    for (const [keys, typo] of [
      [true, "recovery_typo"],
      [false, "recovery_typo_sheet"],
    ] as const) {
      supportKeys = keys;
      show();
      await screen.findByText(translate("en", keys ? "recovery_type" : "recovery_type_sheet"));
      typeKey(twoSlips);
      expect(alerts()).toEqual([translate("en", typo)]);
      expect(alerts()[0]).toMatch(SHEET_WORDS.en);
      cleanup();
    }
  });

  const slip = KEY.slice(0, 4) + (KEY[4] === "5" ? "6" : "5") + KEY.slice(5);
  it.each([
    ["the key, in lower case with dashes", SPACED.toLowerCase().replace(/ /g, "-"), true, []],
    ["one slip in group 2", slip, false, ["One slip away from a valid key (group 2). Check that group on the sheet:" + SPACED + "Use this"]],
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
    unlockFails = "That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check that the printed recovery sheet is the one made for this data, or with Quenby support that their key was made from this computer's request.";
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
