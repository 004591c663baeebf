import { afterEach, describe, expect, it, vi } from "vitest";
import { CLOSE_REQUESTED, installCloseHandler, type CloseSteps, type ExitAnswer } from "./closeFlow";
import type { ShellBridge, ShellEvent } from "../shell/shellBridge";

/** A window shell that delivers close requests as the bridge does: unheld ones destroy the window. */
function fakeShell() {
  const log: string[] = [];
  let handler: ((e: ShellEvent) => unknown) | null = null;
  const bridge = {
    invoke: async () => null,
    event: {
      emit: async () => null,
      listen: async (event: string, fn: (e: ShellEvent) => unknown) => {
        expect(event).toBe(CLOSE_REQUESTED);
        handler = fn;
        return async () => {
          handler = null;
        };
      },
    },
  } as unknown as ShellBridge;
  const requestClose = async () => {
    let held = false;
    await handler?.({ event: CLOSE_REQUESTED, payload: null, preventDefault: () => (held = true) });
    if (!held) log.push("shell destroys");
  };
  return { bridge, log, requestClose };
}

function steps(log: string[], over: Partial<CloseSteps> = {}) {
  const answers: ((a: ExitAnswer) => void)[] = [];
  const s: CloseSteps = {
    signedInUnlocked: () => true,
    drawerOpen: async () => false,
    askExit: () => {
      log.push("offer");
      return new Promise((resolve) => answers.push(resolve));
    },
    seal: async () => log.push("seal"),
    backup: async () => log.push("backup"),
    closeDisplay: async () => log.push("display"),
    destroy: async () => log.push("destroy"),
    ...over,
  };
  return { s, answers };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.useRealTimers());

describe("closing the main window", () => {
  it.each<[string, Partial<CloseSteps>]>([
    ["no drawer open", {}],
    ["locked: the drawer is not even read", { signedInUnlocked: () => false, drawerOpen: async () => true }],
    [
      "a failing drawer check",
      {
        drawerOpen: async () => {
          throw new Error("busy");
        },
      },
    ],
    [
      "failing seal and backup",
      {
        seal: async () => {
          throw new Error("x");
        },
        backup: async () => {
          throw new Error("y");
        },
      },
    ],
  ])("%s goes straight to sealing and the backup", async (_name, over) => {
    const shell = fakeShell();
    const log = shell.log;
    const { s } = steps(log, over);
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await vi.waitFor(() => expect(log.at(-1)).toBe("destroy"));
    expect(log.filter((l) => l !== "seal" && l !== "backup")).toEqual(["display", "destroy"]);
  });

  it("offers the drawer; dismissed keeps the window and the next request offers again; skip closes", async () => {
    const shell = fakeShell();
    const { s, answers } = steps(shell.log, { drawerOpen: async () => true });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    answers[0]("stay");
    await settle();
    expect(shell.log).toEqual(["offer"]);
    await shell.requestClose();
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers[1]("go");
    await vi.waitFor(() => expect(shell.log).toEqual(["offer", "offer", "seal", "backup", "display", "destroy"]));
  });

  it("lets a second request through while the offer is up", async () => {
    const shell = fakeShell();
    const { s } = steps(shell.log, { drawerOpen: async () => true });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await vi.waitFor(() => expect(shell.log).toEqual(["offer"]));
    await shell.requestClose();
    expect(shell.log).toEqual(["offer", "shell destroys"]);
  });

  it("closes after 5 seconds when sealing and the backup take longer", async () => {
    vi.useFakeTimers();
    const shell = fakeShell();
    const { s } = steps(shell.log, { seal: () => new Promise(() => undefined) });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(shell.log).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.log).toEqual(["display", "destroy"]);
  });
});
