// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { StrictMode, useState } from "react";
import { act, cleanup, render } from "@testing-library/react";
import { scannerHandler, useScanner } from "./scanner";
import { AppContext, type AppContextValue } from "./appContext";
import { scanInto } from "../test/scanBurst";

/** Keys as [key, ms since the previous key]; Enter ends with the given gap. */
type Burst = [string, number][];

function typed(text: string, gap: number, enterGap = gap): Burst {
  const keys: Burst = [...text].map((k) => [k, gap]);
  keys.push(["Enter", enterGap]);
  return keys;
}

/** Runs keys through one handler on a given clock; answers the scans and the Enter events. */
function run(keys: Burst, options = {}, target: EventTarget = document.body) {
  const scans: string[] = [];
  let clock = 1000;
  const handler = scannerHandler((c) => scans.push(c), options, () => clock);
  const enters: KeyboardEvent[] = [];
  for (const [key, gap] of keys) {
    clock += gap;
    const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    Object.defineProperty(e, "target", { value: target });
    handler(e);
    if (key === "Enter") enters.push(e);
  }
  return { scans, enters };
}

describe("scanner timing", () => {
  it.each<[string, Burst, string[]]>([
    ["seven characters are not a scan", typed("1234567", 10), []],
    ["eight characters are", typed("12345678", 10), ["12345678"]],
    ["a gap of exactly 50 ms continues the burst", typed("ABCD-_xy", 50), ["ABCD-_xy"]],
    ["a 60 ms pause starts a new burst at the second key", [["9", 0], ["1", 60], ...typed("2345678", 10)], ["12345678"]],
    ["Enter 60 ms after the last character is no scan", typed("12345678", 10, 60), []],
    ["a slash or space adds nothing but keeps the timing", typed("1234/ 5678", 10), ["12345678"]],
    // A scanner under a Khmer keyboard layout types the digits ០-៩, all ten of them.
    ["Khmer digits are the same digits", typed("៨៨៥៩៨៧៦៥៤៣២១០", 10), ["8859876543210"]],
    ["Shift keys keep the burst going", [["1", 0], ["Shift", 40], ["2", 40], ["Shift", 40], ...typed("345678", 40)], ["12345678"]],
    [
      "bursts in a row are a scan each",
      ["11111111", "22222222", "33333333", "44444444"].flatMap((c) => typed(c, 10)),
      ["11111111", "22222222", "33333333", "44444444"],
    ],
  ])("%s", (_name, keys, expected) => {
    expect(run(keys).scans).toEqual(expected);
  });

  it("empties the buffer on every Enter, so a later short burst is not a scan", () => {
    const keys: Burst = [...typed("12345678", 10, 60), ...typed("90", 10)];
    expect(run(keys).scans).toEqual([]);
  });

  it("cancels the Enter of a scan and leaves a person's Enter alone", () => {
    expect(run(typed("12345678", 10)).enters[0].defaultPrevented).toBe(true);
    expect(run(typed("1234", 10)).enters[0].defaultPrevented).toBe(false);
  });
});

function Harness({ inFields, scanOk, onScan }: { inFields?: boolean; scanOk?: boolean; onScan: (c: string) => void }) {
  const [qty, setQty] = useState("3");
  useScanner(onScan, true, { inFields });
  const field = (
    <input aria-label="qty" value={qty} onChange={(e) => setQty(e.target.value)} {...(scanOk ? { "data-scan-ok": "" } : {})} />
  );
  return field;
}

describe("useScanner in fields", () => {
  afterEach(cleanup);
  function setup(props: { inFields?: boolean; scanOk?: boolean; locked?: boolean }) {
    const scans: string[] = [];
    const { locked, ...rest } = props;
    // Outside a provider the hook listens; under a locked root it must not.
    const harness = <Harness {...rest} onScan={(c) => scans.push(c)} />;
    const ui = render(
      <StrictMode>
        {locked ? <AppContext.Provider value={{ locked: true } as AppContextValue}>{harness}</AppContext.Provider> : harness}
      </StrictMode>,
    );
    const input = ui.getByLabelText("qty") as HTMLInputElement;
    input.focus();
    act(() => scanInto(input, "8850001234567"));
    return { scans, input };
  }

  it.each([
    ["inFields takes the scan and puts back the quantity", { inFields: true }, ["8850001234567"], "3"],
    ["a data-scan-ok field keeps the scan as typed text", { inFields: true, scanOk: true }, [], "38850001234567"],
    ["without inFields the field keeps the typed characters", {}, [], "38850001234567"],
    ["while locked nothing is listened to", { inFields: true, locked: true }, [], "38850001234567"],
  ])("%s", (_name, props, scans, value) => {
    const got = setup(props);
    expect(got.scans).toEqual(scans);
    expect(got.input.value).toBe(value);
  });

  it("calls only once per scan under StrictMode, with the latest callback", () => {
    const first = vi.fn();
    const second = vi.fn();
    const ui = render(
      <StrictMode>
        <Harness inFields onScan={first} />
      </StrictMode>,
    );
    ui.rerender(
      <StrictMode>
        <Harness inFields onScan={second} />
      </StrictMode>,
    );
    act(() => scanInto(ui.getByLabelText("qty") as HTMLInputElement, "ABCDEFGH"));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledWith("ABCDEFGH");
  });
});
