// @vitest-environment jsdom
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { RielInput, UsdInput } from "./MoneyInput";

afterEach(cleanup);

function Field({ kind }: { kind: "usd" | "riel" }) {
  const [value, setValue] = useState("");
  const Input = kind === "usd" ? UsdInput : RielInput;
  return <Input value={value} onChange={setValue} />;
}

const field = () => screen.getByRole("textbox") as HTMLInputElement;

describe("UsdInput", () => {
  it.each([
    ["7", "7", "7.00"],
    ["12.5", "12.5", "12.50"],
    ["$1,2a3.4", "123.4", "123.40"],
    ["1.005", "1.005", "1.01"],
    ["1.2.3", "1.2.3", "1.2.3"],
    ["", "", ""],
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
    ["000", "0"],
    ["abc", ""],
    ["១២៣", ""],
    ["123456789012345678901", "123,456,789,012,345,678,901"],
  ])("typed %j shows %j", (typed, shown) => {
    const { container } = render(<Field kind="riel" />);
    fireEvent.change(field(), { target: { value: typed } });
    expect(field().value).toBe(shown);
    expect(container.querySelector("span.money-in")!.lastElementChild?.textContent).toBe("៛");
  });
});
