// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { openDrawerSession } from "../ledger/queries";
import { renderWithApp } from "../test/appHarness";
import { DrawerDialog } from "./standIns";

afterEach(cleanup);

async function dialog(mode: "open" | "close", how: "skip" | "dismiss") {
  const db = await createBrowserAdapter();
  await migrate(db);
  await db.run("INSERT INTO users(name, role, pin_hash, created_at) VALUES('Sophea', 'owner', NULL, '2024-01-01T00:00:00.000Z')");
  const calls = { onClose: vi.fn(), onDone: vi.fn(), onSkip: vi.fn() };
  renderWithApp(<DrawerDialog mode={mode} prompt {...calls} />, {
    db,
    user: { id: 1, name: "Sophea", role: "owner", pin_hash: null, active: 1 },
  });
  if (how === "skip") fireEvent.click(screen.getByRole("button", { name: "Skip" }));
  else fireEvent.keyDown(document, { key: "Escape" });
  return { db, calls };
}

describe("the drawer dialog stand-in", () => {
  it.each(["skip", "dismiss"] as const)("in the open prompt, %s opens a drawer with no float in either currency, then is done", async (how) => {
    const { db, calls } = await dialog("open", how);
    await vi.waitFor(() => expect(calls.onDone).toHaveBeenCalledTimes(1));
    expect(await openDrawerSession(db)).toMatchObject({ openingCents: 0, openingKhr: 0 });
    expect(calls.onClose).not.toHaveBeenCalled();
  });

  it.each([
    ["skip", "onSkip"],
    ["dismiss", "onClose"],
  ] as const)("in the close prompt, %s calls %s", async (how, called) => {
    const { calls } = await dialog("close", how);
    expect(calls[called]).toHaveBeenCalledTimes(1);
    expect(calls.onDone).not.toHaveBeenCalled();
  });
});
