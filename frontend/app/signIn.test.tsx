// @vitest-environment jsdom
// What the root does at a sign-in: the notice after the screen restarted, an
// account whose role changed to one the program does not know, and the day
// read again at an unlock.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { landReads, settleScreen } from "../test/appHarness";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { startedOver } from "../test/appStart";
import { openDrawer } from "../ledger/cash";
import { addUser, setStoredRole, STAFF_PINS } from "../test/ledgerFixtures";
import { noteRestart, takeRestartNotice } from "./restart";

const start = vi.hoisted(() => ({ result: Promise.resolve() as Promise<unknown> }));
vi.mock("./boot", async (original) => ({
  ...(await original<typeof import("./boot")>()),
  startOnce: () => start.result,
}));

afterEach(async () => {
  await settleScreen();
  cleanup();
  takeRestartNotice();
  window.history.replaceState(null, "", "/");
});

async function startWith(db: DbAdapter) {
  start.result = Promise.resolve(startedOver(db));
  const { AppRoot } = await import("./AppRoot");
  render(<AppRoot />);
  await landReads();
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
    await waitFor(() => expect(banner()).toMatch(/^The screen restarted\. The last recorded sale is #00002, 10 Mar, 09:05, \$12\.34: check it/));
    // A later load of the same address is no restart.
    noteRestart();
    await act(async () => fireEvent.click(document.querySelector(".side-foot .logout")!));
    await signIn("Dara");
    await waitFor(() => expect(document.querySelector(".shell")).not.toBeNull());
    expect(banner()).toBeNull();
  });

  it("says so when no sale is recorded yet", async () => {
    const db = await shop();
    window.history.replaceState(null, "", "/?restarted");
    noteRestart();
    await startWith(db);
    await signIn("Dara");
    await waitFor(() => expect(banner()).toBe("The screen restarted. No sale is recorded yet.Dismiss"));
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
    await waitFor(() => expect(refused).toHaveBeenCalledWith("signing in refused: the account's role is unknown"));
    expect(document.querySelector(".shell")).toBeNull();
    expect(screen.getByText("Who is working?")).toBeTruthy();
    refused.mockRestore();
  });
});

describe("an unlock the morning after", () => {
  afterEach(() => vi.useRealTimers());
  const LOCKED = "Locked. Enter your PIN to continue.";
  // A PIN is checked the slow way on purpose: a loaded machine takes its time.
  const patient = { timeout: 15_000 };

  /** Types the PIN on the pad in front, as a person does, and presses OK. */
  async function typePin(pin: string) {
    for (const digit of pin) fireEvent.click(await screen.findByRole("button", { name: digit }, patient));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "OK" })));
  }

  it("reads the clock again: the frame, kept behind the lock, moves to the new day though no timer fired", async () => {
    // 23:59 on 16 December in Phnom Penh (UTC+7). Only the date is faked: the
    // midnight timer does not fire, as it does not while the machine sleeps.
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2026-12-16T16:59:00.000Z") });
    const db = await createBrowserAdapter();
    await migrate(db);
    const owner = await addUser(db, { name: "Sophea", role: "owner", pin: STAFF_PINS.owner });
    await openDrawer(db, { openingCents: 0, userId: owner });
    await startWith(db);
    await signIn("Sophea");
    await typePin(STAFF_PINS.owner);
    const day = () => document.querySelector(".shell .crumb")?.textContent;
    await waitFor(() => expect(day()).toBe("16 Dec 2026"), patient);

    // The owner's window goes out of view: the screen locks. The idle lock
    // hears it once the frame's effects have run, so it is told until it does.
    const hidden = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    await waitFor(async () => {
      await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
      expect(screen.queryByText(LOCKED)).not.toBeNull();
    }, patient);
    hidden.mockRestore();
    vi.setSystemTime(new Date("2026-12-17T01:00:00.000Z"));
    expect(day()).toBe("16 Dec 2026");

    await typePin(STAFF_PINS.owner);
    await waitFor(() => expect(screen.queryByText(LOCKED)).toBeNull(), patient);
    await waitFor(() => expect(day()).toBe("17 Dec 2026"), patient);
    await db.close();
  });
});
