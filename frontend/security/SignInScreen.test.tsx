// @vitest-environment jsdom
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { UserRow } from "../ledger/pins";
import { addUser, auditRows, setStoredRole } from "../test/ledgerFixtures";
import { translate, translateWith } from "../i18n";
import { SignInScreen } from "./SignInScreen";
import { setCommandSender } from "./vault";

afterEach(() => {
  cleanup();
  setCommandSender(null);
  vi.useRealTimers();
});

const OWNER: UserRow = { id: 1, name: "Sophea", role: "owner", pin_hash: "v1:00:00", active: 1 };
// Only the user list is read before a PIN is submitted.
const db = { all: async () => [OWNER] } as unknown as DbAdapter;

describe("SignInScreen", () => {
  it("asks once per mount whether an owner PIN can be reset, and then offers the forgotten-PIN way", async () => {
    const asked: string[] = [];
    setCommandSender(async (name) => {
      asked.push(name);
      return true;
    });
    render(
      <StrictMode>
        <SignInScreen db={db} lang="en" setLang={() => {}} isDemo={false} onLogin={() => {}} />
      </StrictMode>,
    );
    const tile = await screen.findByRole("button", { name: /Sophea/ });
    await act(async () => fireEvent.click(tile));
    expect(screen.getByRole("button", { name: "OK" })).toBeTruthy();
    expect(asked).toEqual(["owner_reset_available"]);
    expect(screen.getByRole("button", { name: "Forgot PIN?" })).toBeTruthy();
  });

  it("takes a PIN typed on a Khmer keyboard's number row, ០-៩, as the same digits", async () => {
    const store = await createBrowserAdapter();
    await migrate(store);
    await addUser(store, { name: "Dara", role: "cashier", pin: "907856" });
    const onLogin = vi.fn();
    render(<SignInScreen db={store} lang="km" setLang={() => {}} isDemo={false} onLogin={onLogin} />);
    fireEvent.click(await screen.findByRole("button", { name: /Dara/ }));
    // A person's keys, well apart.
    let t = 1000;
    vi.spyOn(performance, "now").mockImplementation(() => (t += 200));
    for (const key of ["៩", "០", "៧", "៨", "៥", "៦", "Enter"]) fireEvent.keyDown(window, { key });
    await waitFor(() => expect(onLogin).toHaveBeenCalledTimes(1));
    vi.restoreAllMocks();
    await store.close();
  });

  it("after five wrong PINs shows the lock's countdown with its keys disabled, then takes PINs again", async () => {
    const store = await createBrowserAdapter();
    await migrate(store);
    await addUser(store, { name: "Dara", role: "cashier", pin: "5678" });
    // The countdown reads the clock: it stands still but for what the test moves on.
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"], now: new Date("2026-03-10T08:00:00Z") });
    render(<SignInScreen db={store} lang="en" setLang={() => {}} isDemo={false} onLogin={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: /Dara/ }));
    const key = (k: string) => screen.getByRole("button", { name: k }) as HTMLButtonElement;
    const line = () => document.querySelector(".pad-line")!.textContent;
    const miss = async (shown: string) => {
      for (const d of "1111") fireEvent.click(key(d));
      fireEvent.click(key("OK"));
      await waitFor(() => expect(line()).toBe(shown));
    };
    await miss("Wrong PIN, try again");
    await miss("Wrong PIN, try again");
    await miss("Wrong PIN. Tries left before a short lock: 2.");
    await miss("Wrong PIN. Tries left before a short lock: 1.");
    await miss("Too many wrong PINs. Try again in 30 s.");
    const keys = ["0", "1", "5", "9", "Clear", "OK"];
    expect(keys.map((k) => key(k).disabled)).toEqual(keys.map(() => true));
    // The countdown's ticking starts in an effect after the line is drawn: moving
    // the clock before it is set would move time past a countdown that never saw it.
    // (waitFor polls on an interval of its own, so count by hand on the real setTimeout.)
    while (vi.getTimerCount() === 0) await new Promise((r) => setTimeout(r, 5));

    act(() => vi.advanceTimersByTime(10_000));
    expect(line()).toBe("Too many wrong PINs. Try again in 20 s.");
    act(() => vi.advanceTimersByTime(19_000));
    expect(line()).toBe("Too many wrong PINs. Try again in 1 s.");
    act(() => vi.advanceTimersByTime(1_000));
    expect(line()).toBe("");
    expect(key("5").disabled).toBe(false);
    await store.close();
  });

  it.each(["en", "km"] as const)("a role it does not know shows as unknown and is refused before any PIN (%s)", async (lang) => {
    const store = await createBrowserAdapter();
    await migrate(store);
    for (const [name, pin] of [["Mony", "5678"], ["Vanna", undefined]] as const) {
      await setStoredRole(store, await addUser(store, { name, role: "cashier", pin }), "manager");
    }
    const onLogin = vi.fn();
    render(<SignInScreen db={store} lang={lang} setLang={() => {}} isDemo={false} onLogin={onLogin} />);
    for (const name of ["Mony", "Vanna"]) {
      const tile = await screen.findByRole("button", { name: new RegExp(name) });
      expect(tile.querySelector(".user-role")?.textContent).toMatch(new RegExp(`^${translate(lang, "role_unknown")}`));
      await act(async () => fireEvent.click(tile));
      expect(screen.getByRole("alert").textContent).toBe(translateWith(lang, "role_unknown_signin", { name }));
      expect(document.querySelector(".pin-pad")).toBeNull();
    }
    expect(onLogin).not.toHaveBeenCalled();
    expect(await auditRows(store)).toEqual([]);
    await store.close();
  });
});
