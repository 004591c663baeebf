// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { StrictMode } from "react";
import { act, cleanup, render, screen } from "@testing-library/react";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { startedOver } from "../test/appStart";
import { addUser } from "../test/ledgerFixtures";
import { RecoveryNeeded } from "../shell/openErrors";

const start = vi.hoisted(() => ({ result: Promise.resolve() as Promise<unknown> }));
vi.mock("./boot", async (original) => ({
  ...(await original<typeof import("./boot")>()),
  startOnce: () => start.result,
}));

afterEach(() => {
  cleanup();
  delete (window as { __QUENBY__?: unknown }).__QUENBY__;
});

/** A window shell that records what the page listens to. */
function fakeShell() {
  const listened: string[] = [];
  Object.defineProperty(window, "__QUENBY__", {
    configurable: true,
    value: {
      // The recovery screen asks for its list of requests, a list as the backend answers.
      invoke: async (cmd: string) => (cmd === "db_recovery_requests" ? [] : null),
      event: {
        emit: async () => null,
        listen: async (event: string) => {
          listened.push(event);
          return async () => undefined;
        },
      },
    },
  });
  return listened;
}

describe("the root before the application", () => {
  it.each<[string, () => Promise<unknown>, RegExp | null]>([
    [
      "a failed start shows the failure page with the message",
      () => Promise.reject(new Error("database disk image is malformed")),
      /could not be opened safely.*Details: database disk image is malformed/,
    ],
    ["a needed recovery key shows the recovery screen instead", () => Promise.reject(new RecoveryNeeded("no-key", "")), null],
  ])("%s, and installs no close handler", async (_name, result, text) => {
    const listened = fakeShell();
    start.result = result();
    start.result.catch(() => undefined);
    const { AppRoot } = await import("./AppRoot");
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    expect(screen.getByText("Quenby…")).toBeTruthy();
    await vi.waitFor(() => expect(screen.queryByText("Quenby…")).toBeNull());
    if (text) expect(document.querySelector(".danger-note")!.textContent).toMatch(text);
    else expect(document.querySelector(".boot-fail")).toBeNull();
    expect(listened).toEqual([]);
  });
});

describe("the start's progress", () => {
  it("shows the read-index build on the start screen", async () => {
    fakeShell();
    start.result = new Promise(() => undefined);
    const { bootStep } = await import("./boot");
    const { AppRoot } = await import("./AppRoot");
    render(<AppRoot />);
    act(() => bootStep.set({ step: "indexes", made: 2, total: 9 }));
    expect(screen.getByRole("status").textContent).toBe("Preparing the database for faster reports: 3 of 9");
    act(() => bootStep.set(null));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the sign-in while the day's backup goes on, with its line", async () => {
    fakeShell();
    const db = await createBrowserAdapter();
    await migrate(db);
    await addUser(db, { name: "Dara", role: "cashier", pin: "2958" });
    const { runs, clearBackupRun } = await import("./backupRuns");
    runs.set({ kind: "day", state: "running" });
    start.result = Promise.resolve(startedOver(db));
    const { AppRoot } = await import("./AppRoot");
    render(<AppRoot />);
    await screen.findByText("Dara");
    expect(document.querySelector(".backup-line")!.textContent).toBe("Backing up…");
    act(() => clearBackupRun());
  });
});
