// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import type { UserRow } from "../ledger/pins";
import { renderWithApp } from "../test/appHarness";
import { useApp } from "../shell/appContext";
import { HelpView } from "./HelpView";
import { HELP_CHAPTERS } from "./helpChapters";

afterEach(cleanup);

const cashier: UserRow = { id: 2, name: "Dara", role: "cashier", pin_hash: null, active: 1 };
const db = {} as DbAdapter;

function WithLangSwitch() {
  const { setLang } = useApp();
  return (
    <>
      <button type="button" onClick={() => setLang("km")}>
        km
      </button>
      <HelpView />
    </>
  );
}

const chips = () => Array.from(document.querySelectorAll<HTMLButtonElement>(".help-chips button"));

describe("HelpView", () => {
  it("shows a cashier the thirteen chips with the first one current", () => {
    renderWithApp(<HelpView />, { db, user: cashier });
    expect(chips().map((c) => c.textContent)).toEqual(HELP_CHAPTERS.map((c) => c.title.en));
    expect(chips().map((c) => c.className)).toEqual(["chip on", ...Array(12).fill("chip")]);
    expect(document.querySelectorAll("section.card[id^=help-]")).toHaveLength(13);
  });

  it("marks a pressed chip current and scrolls smoothly to its section", () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    renderWithApp(<HelpView />, { db, user: cashier });
    fireEvent.click(screen.getByRole("button", { name: "Backups and keeping data safe" }));
    expect(chips().filter((c) => c.className === "chip on").map((c) => c.textContent)).toEqual(["Backups and keeping data safe"]);
    expect(scroll).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    expect(scroll.mock.contexts[0]).toBe(document.getElementById("help-backups"));
  });

  it("lays the register chapter out as paragraphs, five steps, five closing paragraphs, then the picture; accounts has none", () => {
    renderWithApp(<HelpView />, { db, user: cashier });
    const sell = document.getElementById("help-sell")!;
    const blocks = Array.from(sell.querySelector(".help-text")!.children).map((e) =>
      e.tagName === "OL" ? `ol${e.children.length}` : e.className === "help-after" ? "after" : "p",
    );
    expect(blocks).toEqual(["p", "p", "p", "ol5", "after", "after", "after", "after", "after"]);
    const last = sell.lastElementChild!;
    expect(last.tagName).toBe("IMG");
    expect(last.getAttribute("alt")).toBe("The register");
    expect(last.getAttribute("loading")).toBe("lazy");
    const accounts = document.getElementById("help-accounts")!;
    expect(accounts.querySelector("img")).toBeNull();
    expect(accounts.querySelectorAll("ol li")).toHaveLength(8);
  });

  it("re-renders every title, text and picture's alternative in Khmer at once", () => {
    renderWithApp(<WithLangSwitch />, { db, user: cashier });
    fireEvent.click(screen.getByRole("button", { name: "km" }));
    expect(chips().map((c) => c.textContent)).toEqual(HELP_CHAPTERS.map((c) => c.title.km));
    expect(Array.from(document.querySelectorAll(".help-chapter h3")).map((h) => h.textContent)).toEqual(HELP_CHAPTERS.map((c) => c.title.km));
    expect(document.querySelector("#help-sell ol li")!.textContent).toBe(HELP_CHAPTERS[2].steps![0].km);
    expect(document.querySelector("#help-sell img")!.getAttribute("alt")).toBe(HELP_CHAPTERS[2].title.km);
  });
});
