// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { StrictMode } from "react";
import { act, cleanup, render } from "@testing-library/react";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import type { DbAdapter } from "../data/adapter";
import { addUser, type FixtureRole } from "../test/ledgerFixtures";
import { useIdleLock } from "./idleLock";

function Probe({ db, user, locked, lock }: { db: DbAdapter; user: { id: number; role: string }; locked: boolean; lock: () => void }) {
  useIdleLock(db, user, locked, lock);
  return null;
}

async function setup(role: FixtureRole, pin: string | undefined, opts: { locked?: boolean; db?: DbAdapter } = {}) {
  let db = opts.db;
  if (!db) {
    db = await createBrowserAdapter();
    await migrate(db);
  }
  const id = await addUser(db, { name: "U", role, pin });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const lock = vi.fn();
  render(
    <StrictMode>
      <Probe db={db} user={{ id, role }} locked={opts.locked ?? false} lock={lock} />
    </StrictMode>,
  );
  return { lock, db };
}

const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the idle lock", () => {
  it.each<[FixtureRole, number]>([
    ["owner", 180_000],
    ["pharmacist", 300_000],
    ["cashier", 600_000],
  ])("locks a %s with a PIN after %i ms, input starting the time again", async (role, ms) => {
    const { lock } = await setup(role, "2958123");
    await pass(ms - 1000);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    await pass(ms - 1000);
    expect(lock).not.toHaveBeenCalled();
    window.dispatchEvent(new MouseEvent("mousemove"));
    await pass(1000);
    await vi.waitFor(() => expect(lock).toHaveBeenCalledTimes(1));
  });

  it("never locks a cashier without a PIN, asking again each time", async () => {
    const { lock } = await setup("cashier", undefined);
    await pass(600_000 * 3);
    expect(lock).not.toHaveBeenCalled();
  });

  it("asks at once when an owner's page is hidden", async () => {
    const { lock } = await setup("owner", "470261");
    vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    await vi.waitFor(() => expect(lock).toHaveBeenCalledTimes(1));
  });

  it("locks when the question fails, and runs nothing while locked", async () => {
    const broken = await createBrowserAdapter();
    await migrate(broken);
    const { lock, db } = await setup("cashier", undefined, { db: broken });
    await db.run("DROP TABLE users");
    await pass(600_000);
    await vi.waitFor(() => expect(lock).toHaveBeenCalledTimes(1));
    cleanup();
    const locked = await setup("owner", "470261", { locked: true });
    await pass(1_000_000);
    expect(locked.lock).not.toHaveBeenCalled();
  });
});
