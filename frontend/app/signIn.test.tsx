// @vitest-environment jsdom
// What the root does at a sign-in: an account whose role changed to one the
// program does not know.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { startedOver } from "../test/appStart";
import { addUser, setStoredRole } from "../test/ledgerFixtures";

const start = vi.hoisted(() => ({ result: Promise.resolve() as Promise<unknown> }));
vi.mock("./boot", async (original) => ({
  ...(await original<typeof import("./boot")>()),
  startOnce: () => start.result,
}));

afterEach(() => {
  cleanup();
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
