// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import type { UserRow } from "../ledger/pins";
import { translate } from "../i18n";
import { setCommandSender } from "../security/vault";
import { renderWithApp } from "../test/appHarness";
import { useApp, type VaultRecord } from "../shell/appContext";
import { HelpView } from "./HelpView";
import { HELP_CHAPTERS } from "./helpChapters";

afterEach(() => {
  cleanup();
  setCommandSender(null);
  delete (window as unknown as { __QUENBY__?: unknown }).__QUENBY__;
});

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

  // In the desktop program the help says what this installation can do, as its backend reports it.
  const VAULT: VaultRecord = { encrypted: true, recoverySaved: false, escrowed: false, escrowFull: false, keyId: "K7", supportBuild: false };
  it.each([
    ["no keys configured", false, false, "enc_on_sheet", "A forgotten owner PIN cannot be reset on this computer."],
    ["support and reset keys configured", true, true, "enc_on", "If an owner forgets the PIN, press Forgot PIN? on the pad."],
  ])("on an installation with %s, says what it can do", async (_name, supportBuild, reset, card, pinStep) => {
    (window as unknown as { __QUENBY__?: unknown }).__QUENBY__ = { invoke: async () => null, event: {} };
    setCommandSender(async (name) => (name === "owner_reset_available" ? reset : null));
    renderWithApp(<HelpView />, { db, user: cashier, vault: { ...VAULT, supportBuild } });
    const steps = () => Array.from(document.querySelectorAll("#help-accounts ol li")).map((li) => li.textContent!);
    await waitFor(() => expect(steps()).toHaveLength(8));
    expect(steps().filter((step) => step.startsWith(pinStep))).toHaveLength(1);
    const backups = document.getElementById("help-backups")!.textContent!;
    expect(backups).toContain(translate("en", card).split(" (")[0].replace(/^The database/, "the database"));
    expect(backups.includes("Quenby support")).toBe(supportBuild);
  });
});
