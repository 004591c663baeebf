// @vitest-environment jsdom
// What the root does at a sign-in: the notice after the screen restarted, and
// an account whose role changed to one the program does not know.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { startedOver } from "../test/appStart";
import { addUser, setStoredRole } from "../test/ledgerFixtures";
import { noteRestart, takeRestartNotice } from "./restart";

const start = vi.hoisted(() => ({ result: Promise.resolve() as Promise<unknown> }));
vi.mock("./boot", async (original) => ({
  ...(await original<typeof import("./boot")>()),
  startOnce: () => start.result,
}));

afterEach(() => {
  cleanup();
  takeRestartNotice();
  window.history.replaceState(null, "", "/");
});

async function startWith(db: DbAdapter) {
  start.result = Promise.resolve(startedOver(db));
  const { AppRoot } = await import("./AppRoot");
  render(<AppRoot />);
}

async function shop() {
  const db = await createBrowserAdapter();
  await migrate(db);
  await addUser(db, { name: "Dara", role: "cashier" });
  return db;
}

/** Signs in from the tiles (no PIN needed). */
async function signIn(name: string) {
  const tile = await screen.findByRole("button", { name: new RegExp(name) }, { timeout: 15_000 });
  await act(async () => fireEvent.click(tile));
}
const banner = () => document.querySelector(".restart-banner")?.textContent ?? null;

describe("after the screen restarted", () => {
  it("tells the next person who signs in the last recorded sale, once, and a later reload is no restart", async () => {
    const db = await shop();
    for (const [at, total] of [["2026-03-10T01:00:00.000Z", 450], ["2026-03-10T02:05:00.000Z", 1234]] as const)
      await db.run("INSERT INTO sales(at, kind, subtotal_cents, total_cents, cost_cents, khr_rate) VALUES(?, 'SALE', ?, ?, 0, 4100)", [at, total, total]);
    window.history.replaceState(null, "", "/?fresh=1&restarted=1#x");
    noteRestart();
    // The switch is gone from the address, the others stay.
    expect(window.location.search + window.location.hash).toBe("?fresh=1#x");

    await startWith(db);
    await signIn("Dara");
    await vi.waitFor(() => expect(banner()).toMatch(/^The screen restarted\. The last recorded sale is #00002, 10 Mar, 09:05, \$12\.34: check it/));
    // A later load of the same address is no restart.
    noteRestart();
    await act(async () => fireEvent.click(document.querySelector(".side-foot .logout")!));
    await signIn("Dara");
    await vi.waitFor(() => expect(document.querySelector(".shell")).not.toBeNull());
    expect(banner()).toBeNull();
  });

  it("says so when no sale is recorded yet", async () => {
    const db = await shop();
    window.history.replaceState(null, "", "/?restarted");
    noteRestart();
    await startWith(db);
    await signIn("Dara");
    await vi.waitFor(() => expect(banner()).toBe("The screen restarted. No sale is recorded yet.Dismiss"));
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(banner()).toBeNull();
  });
});

describe("a role the program does not know", () => {
  it("keeps the sign-in when the account's role changed after its tile was shown", async () => {
    const db = await shop();
    await startWith(db);
    const tile = await screen.findByRole("button", { name: /Dara/ }, { timeout: 15_000 });
    await setStoredRole(db, 1, "manager");
    const refused = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await act(async () => fireEvent.click(tile));
    await vi.waitFor(() => expect(refused).toHaveBeenCalledWith("signing in refused: the account's role is unknown"));
    expect(document.querySelector(".shell")).toBeNull();
    expect(screen.getByText("Who is working?")).toBeTruthy();
    refused.mockRestore();
  });
});
