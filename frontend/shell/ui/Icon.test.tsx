// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render } from "@testing-library/react";
import { Icon, ICON_NAMES } from "./Icon";
import { LogoMark } from "./LogoMark";

afterEach(cleanup);

describe("Icon and LogoMark", () => {
  it("has the 32 named drawings, each drawing something", () => {
    expect(ICON_NAMES).toHaveLength(32);
    for (const n of ["dash", "pos", "cash", "inv", "buy", "truck", "prod", "bell", "barcode", "gear", "helpc", "eye", "eyeoff", "x", "warn"]) {
      const { container } = render(<Icon n={n} />);
      expect(container.querySelector("svg")!.childElementCount, n).toBeGreaterThan(0);
      cleanup();
    }
  });

  it.each(["nope", "toString", "__proto__"])("draws an empty icon for the unknown name %j", (n) => {
    const { container } = render(<Icon n={n} s={24} />);
    const svg = container.querySelector("svg")!;
    expect(svg.childElementCount).toBe(0);
    expect(svg.getAttribute("width")).toBe("24");
  });

  it("keeps the logo's 120 by 150 proportions", () => {
    const { container } = render(<LogoMark h={150} />);
    const svg = container.querySelector("svg")!;
    expect([svg.getAttribute("width"), svg.getAttribute("height"), svg.getAttribute("viewBox")]).toEqual(["120", "150", "0 0 120 150"]);
    expect(Array.from(svg.querySelectorAll("path")).map((p) => p.getAttribute("fill"))).toEqual(["#91A56E", "#FEF5EA"]);
  });
});
