// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { StrictMode } from "react";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { createDesktopAdapter, type Invoke } from "../data/desktopAdapter";
import { migrate } from "../data/migrate";
import { addUser } from "../test/ledgerFixtures";
import { standInDesktop } from "../test/standInBackend";
import { RecoveryNeeded } from "../shell/openErrors";
import { clearBackupRun } from "./backupRuns";
import { acceptTerms } from "./terms";

// A given start result stands in for the start; without one the real start runs.
const start = vi.hoisted(() => ({ result: null as Promise<unknown> | null }));
vi.mock("./boot", async (original) => {
  const real = await original<typeof import("./boot")>();
  return { ...real, startOnce: () => start.result ?? real.startOnce() };
});

afterEach(() => {
  cleanup();
  start.result = null;
  clearBackupRun();
  vi.restoreAllMocks();
  delete (window as { __QUENBY__?: unknown }).__QUENBY__;
});

// The recovery screen asks for its list of requests, a list as the backend answers.
const quietShell: Invoke = async (cmd) => (cmd === "db_recovery_requests" ? [] : null);

/** A window shell, the backend's commands answered by `answer`, that records what the page listens to. */
function fakeShell(answer: Invoke = quietShell) {
  const listened: string[] = [];
  Object.defineProperty(window, "__QUENBY__", {
    configurable: true,
    value: {
      invoke: answer,
      event: {
        emit: async () => null,
        listen: async (event: string) => {
          listened.push(event);
          return async () => undefined;
        },
      },
    },
  });
  return { listened };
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
    const { listened } = fakeShell();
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

  it("shows the sign-in while the day's backup is still being written, with its line", async () => {
    let release!: () => void;
    const backend = standInDesktop({}, { backupGate: new Promise<void>((r) => (release = r)) });
    // The shop as the last start left it: a cashier, the terms accepted.
    const earlier = await createDesktopAdapter(backend.invoke);
    await migrate(earlier);
    await addUser(earlier, { name: "Dara", role: "cashier", pin: "2958" });
    await acceptTerms(earlier);
    fakeShell(backend.invoke);
    const { AppRoot } = await import("./AppRoot");
    render(<AppRoot />);
    await screen.findByText("Dara");
    const line = () => document.querySelector(".backup-line")?.textContent;
    expect(line()).toBe("Backing up…");
    expect(backend.backups).toEqual([]);
    act(() => release());
    await waitFor(() => expect(line()).toBe("Backup created"));
    expect(backend.backups).toEqual([expect.stringMatching(/^quenby-backup-\d{4}-\d{2}-\d{2}-\d{4}\.db$/)]);
  });
});
