// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { RielInput, UsdInput } from "./MoneyInput";

afterEach(cleanup);

const SAY = (key: string) => `said ${key}`;

function Field({ kind, say, lang, tooBig }: { kind: "usd" | "riel"; say?: boolean; lang?: string; tooBig?: boolean }) {
  const [value, setValue] = useState("");
  const Input = kind === "usd" ? UsdInput : RielInput;
  return <Input value={value} onChange={setValue} say={say ? SAY : undefined} lang={lang} tooBig={tooBig} />;
}

const field = () => screen.getByRole("textbox") as HTMLInputElement;
/** Types one key at a time at the end of what the field shows, as a person does. */
const typeKeys = (text: string) => {
  for (const key of text) fireEvent.change(field(), { target: { value: field().value + key } });
};

describe("UsdInput", () => {
  it.each([
    ["7", "7", "7.00"],
    ["12.5", "12.5", "12.50"],
    ["2,50", "2,50", "2.50"],
    ["45,5", "45,5", "45.50"],
    ["1,234.5", "1,234.5", "1234.50"],
    ["0.005", "0.005", "0.005"],
    ["1.2.3", "1.2.3", "1.2.3"],
    ["12a", "12a", "12a"],
    ["", "", ""],
    // The cash ceiling itself is still money; past it the text stays as typed, never "1e+23".
    ["100000", "100000", "100000.00"],
    ["100000.01", "100000.01", "100000.01"],
    ["99999999999999999999999", "99999999999999999999999", "99999999999999999999999"],
  ])("typed %j shows %j, then %j after leaving the field", (typed, shown, afterBlur) => {
    render(<Field kind="usd" />);
    fireEvent.change(field(), { target: { value: typed } });
    expect(field().value).toBe(shown);
    fireEvent.blur(field());
    expect(field().value).toBe(afterBlur);
  });

  it("puts the dollar sign before the field and defaults its placeholder", () => {
    const { container } = render(<Field kind="usd" />);
    const wrap = container.querySelector("span.money-in")!;
    expect(wrap.firstElementChild?.textContent).toBe("$");
    expect(field().placeholder).toBe("0.00");
    expect(field().inputMode).toBe("decimal");
  });
});

describe("RielInput", () => {
  it.each([
    ["0012500", "12,500"],
    ["1500000", "1,500,000"],
    ["12 500៛", "12,500"],
    ["10.000", "10,000"],
    ["000", "0"],
    ["abc", "abc"],
    ["-5", "-5"],
    ["2,50", "2,50"],
    ["1,234.50", "1,234.50"],
    ["១០.០០០", "10,000"],
    ["123456789012345678901", "123,456,789,012,345,678,901"],
  ])("typed %j shows %j", (typed, shown) => {
    const { container } = render(<Field kind="riel" />);
    fireEvent.change(field(), { target: { value: typed } });
    expect(field().value).toBe(shown);
    expect(container.querySelector("span.money-in")!.lastElementChild?.textContent).toBe("៛");
  });
});

describe("RielInput typed key by key", () => {
  it.each([
    // typed, the screen's language, shown at the end, what the field says
    ["12345", "en", "12,345", null],
    ["12345", "km", "12.345", null],
    ["19.600", "km", "19.600", null],
    ["19,600", "km", "19.600", null],
    ["19.600", "en", "19,600", null],
    ["១២៣៤៥", "km", "12.345", null],
    // A mark that is no thousands mark stays in sight, and the field says why.
    ["1,234.50", "en", "1,234.50", "said amount_riel_cents"],
    ["1.234,50", "en", "1,234,50", "said amount_riel_cents"],
    ["2.50", "km", "2.50", "said amount_riel_cents"],
    [".5", "en", ".5", "said amount_riel_cents"],
  ])("%j on a %s screen shows %j", (typed, lang, shown, said) => {
    render(<Field kind="riel" say lang={lang} />);
    typeKeys(typed);
    expect(field().value).toBe(shown);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(said);
  });

  it("keeps regrouping while digits are typed into or taken out of its own figure", () => {
    render(<Field kind="riel" lang="en" />);
    typeKeys("1234");
    expect(field().value).toBe("1,234");
    fireEvent.change(field(), { target: { value: "1,2345" } });
    expect(field().value).toBe("12,345");
    fireEvent.change(field(), { target: { value: "12,45" } });
    expect(field().value).toBe("1,245");
    // Pasted over the whole figure, a text that does not read is kept as it came.
    fireEvent.change(field(), { target: { value: "2,50" } });
    expect(field().value).toBe("2,50");
  });
});

describe("what a field says", () => {
  it.each([
    ["usd", "1,2,3", "said amount_unclear"],
    ["usd", "12a", "said amount_letters"],
    ["riel", "-500", "said amount_negative"],
    ["usd", "2,50", null],
    ["riel", "", null],
    ["usd", "100000", null],
    ["usd", "100,000.01", "said amount_too_big"],
    // Pasted, then the field left: still the figure typed, and far too large rather than letters.
    ["usd", "99999999999999999999999", "said amount_too_big"],
  ] as const)("a %s field holding %j says %j", (kind, typed, said) => {
    const { container } = render(<Field kind={kind} say />);
    fireEvent.change(field(), { target: { value: typed } });
    fireEvent.blur(field());
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(said);
    expect(container.querySelector(".money-in")!.classList.contains("bad")).toBe(said !== null);
    expect(field().getAttribute("aria-invalid")).toBe(said === null ? null : "true");
  });

  // A caller without `say` words the fault itself, but the field still marks a figure past any real cash.
  it.each([
    ["usd", "100,000.01", false, true],
    ["usd", "99999999999999999999999", false, true],
    ["usd", "100000", false, false],
    ["riel", "410000000", true, true],
    ["riel", "410000000", false, false],
  ] as const)("without a way to say it, a %s field holding %j (caller's ceiling passed: %s) is marked invalid: %s", (kind, typed, tooBig, marked) => {
    const { container } = render(<Field kind={kind} tooBig={tooBig} />);
    fireEvent.change(field(), { target: { value: typed } });
    fireEvent.blur(field());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(field().getAttribute("aria-invalid")).toBe(marked ? "true" : null);
    expect(container.querySelector(".money-in")!.classList.contains("bad")).toBe(marked);
  });

  it("says far too large where the caller's own ceiling finds it: a riel cost weighed at the rate", () => {
    render(<Field kind="riel" say tooBig />);
    fireEvent.change(field(), { target: { value: "410000000" } });
    expect(screen.getByRole("alert").textContent).toBe("said amount_too_big");
    expect(field().getAttribute("aria-invalid")).toBe("true");
  });
});
