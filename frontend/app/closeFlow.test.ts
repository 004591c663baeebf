import { afterEach, describe, expect, it, vi } from "vitest";
import { CLOSE_REQUESTED, installCloseHandler, type CloseSteps, type ExitAnswer, type ExportAnswer } from "./closeFlow";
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
    exportsRunning: () => false,
    askExports: () => new Promise(() => undefined),
    exportsEnded: () => new Promise(() => undefined),
    stopExports: async () => undefined,
    endExportQuestion: () => undefined,
    bringForward: async () => log.push("forward"),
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

  it("holds a second request while the offer is up and brings it forward; the close then goes on as answered", async () => {
    const shell = fakeShell();
    const { s, answers } = steps(shell.log, { drawerOpen: async () => true });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await vi.waitFor(() => expect(shell.log).toEqual(["offer"]));
    await shell.requestClose();
    await shell.requestClose();
    expect(shell.log).toEqual(["offer", "forward", "forward"]);
    answers[0]("go");
    await vi.waitFor(() => expect(shell.log.at(-1)).toBe("destroy"));
    expect(shell.log).toEqual(["offer", "forward", "forward", "seal", "backup", "display", "destroy"]);
    expect(answers).toHaveLength(1);
  });

  it("holds a request during the drawer check, as a double-click's second press; a check that hangs past the cap lets it through", async () => {
    vi.useFakeTimers();
    const shell = fakeShell();
    let answer!: (open: boolean) => void;
    const { s } = steps(shell.log, { drawerOpen: () => new Promise((r) => (answer = r)) });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await shell.requestClose();
    expect(shell.log).toEqual(["forward"]);
    await vi.advanceTimersByTimeAsync(5_000);
    await shell.requestClose();
    expect(shell.log).toEqual(["forward", "shell destroys"]);
    // A check that answers after all asks as before.
    answer(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.log).toEqual(["forward", "shell destroys", "offer"]);
    await shell.requestClose();
    expect(shell.log.at(-1)).toBe("forward");
  });

  it("lets a request through once the close works: a close that hangs can be cut short", async () => {
    const shell = fakeShell();
    const hangs = () => {
      shell.log.push("sealing");
      return new Promise(() => undefined);
    };
    const { s, answers } = steps(shell.log, { drawerOpen: async () => true, seal: hangs });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    answers[0]("go");
    await vi.waitFor(() => expect(shell.log).toEqual(["offer", "sealing"]));
    await shell.requestClose();
    expect(shell.log).toEqual(["offer", "sealing", "shell destroys"]);
  });

  it("a question that fails to ask holds nothing: the next request starts the close again", async () => {
    const shell = fakeShell();
    let asked = 0;
    const { s } = steps(shell.log, {
      exportsRunning: () => true,
      askExports: async () => {
        asked++;
        throw new Error("the question could not be shown");
      },
    });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await settle();
    await shell.requestClose();
    await settle();
    expect([asked, shell.log]).toEqual([2, []]);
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

/** An export that runs until it is ended or stopped, and the close's question about it. */
function runningExport(log: string[]) {
  let running = true;
  let end!: (failed: boolean) => void;
  const ended = new Promise<boolean>((resolve) => (end = resolve));
  const asked: { failed: boolean; answer: (a: ExportAnswer) => void }[] = [];
  const over: Partial<CloseSteps> = {
    exportsRunning: () => running,
    askExports: (failed) => {
      log.push(failed ? "export failed: asked" : "export: asked");
      return new Promise((answer) => asked.push({ failed, answer }));
    },
    exportsEnded: () => ended,
    stopExports: async () => {
      log.push("export stopped");
      finish(true);
    },
    endExportQuestion: () => log.push("question down"),
  };
  const finish = (failed: boolean) => {
    running = false;
    end(failed);
  };
  return { over, asked, finish };
}

/** A close requested while an export runs, once its question is up. */
async function closeAsked(over: Partial<CloseSteps> = {}) {
  const shell = fakeShell();
  const exp = runningExport(shell.log);
  await installCloseHandler(shell.bridge, steps(shell.log, { ...exp.over, ...over }).s);
  await shell.requestClose();
  await vi.waitFor(() => expect(exp.asked).toHaveLength(1));
  return { shell, exp };
}

describe("closing while an export runs", () => {
  const CLOSED = ["seal", "backup", "display", "destroy"];

  it("asks after the drawer; stop ends the export and then the window", async () => {
    const shell = fakeShell();
    const exp = runningExport(shell.log);
    const { s, answers } = steps(shell.log, { ...exp.over, drawerOpen: async () => true });
    await installCloseHandler(shell.bridge, s);
    await shell.requestClose();
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    answers[0]("go");
    await vi.waitFor(() => expect(exp.asked).toHaveLength(1));
    exp.asked[0].answer("stop");
    await vi.waitFor(() => expect(shell.log.at(-1)).toBe("destroy"));
    expect(shell.log).toEqual(["offer", "export: asked", "export stopped", "question down", ...CLOSED]);
  });

  it("don't close keeps the window and the export; the next request asks again, locked or not", async () => {
    const { shell, exp } = await closeAsked({ signedInUnlocked: () => false, drawerOpen: async () => true });
    exp.asked[0].answer("stay");
    await settle();
    expect(shell.log).toEqual(["export: asked", "question down"]);
    await shell.requestClose();
    await vi.waitFor(() => expect(exp.asked).toHaveLength(2));
    expect(shell.log).toEqual(["export: asked", "question down", "export: asked"]);
  });

  it("closes by itself once the export is saved, whether or not the person chose to wait", async () => {
    const { shell, exp } = await closeAsked();
    await settle();
    expect(shell.log).toEqual(["export: asked"]);
    exp.finish(false);
    await vi.waitFor(() => expect(shell.log.at(-1)).toBe("destroy"));
    expect(shell.log).toEqual(["export: asked", "question down", ...CLOSED]);
  });

  it.each<[ExportAnswer, string[]]>([
    ["go", CLOSED],
    ["stay", []],
  ])("an export that fails while asked is told, and %s is the person's word", async (answer, after) => {
    const { shell, exp } = await closeAsked();
    exp.finish(true);
    await vi.waitFor(() => expect(exp.asked).toHaveLength(2));
    expect(exp.asked[1].failed).toBe(true);
    exp.asked[1].answer(answer);
    await settle();
    await vi.waitFor(() => expect(shell.log).toEqual(["export: asked", "export failed: asked", "question down", ...after]));
  });
});

describe("a further close request while the export question is up", () => {
  it("is held and brings the question forward, asking, told of a failure, or stopping; nothing is lost", async () => {
    const { shell, exp } = await closeAsked();
    await shell.requestClose();
    exp.finish(true);
    await vi.waitFor(() => expect(exp.asked).toHaveLength(2));
    await shell.requestClose();
    expect(shell.log).toEqual(["export: asked", "forward", "export failed: asked", "forward"]);
    exp.asked[1].answer("go");
    await vi.waitFor(() => expect(shell.log.at(-1)).toBe("destroy"));
    expect(shell.log).toEqual(["export: asked", "forward", "export failed: asked", "forward", "question down", "seal", "backup", "display", "destroy"]);

    let stopped!: () => void;
    const stopping = await closeAsked({ stopExports: () => new Promise<void>((r) => (stopped = r)) });
    stopping.exp.asked[0].answer("stop");
    await settle();
    await stopping.shell.requestClose();
    expect(stopping.shell.log).toEqual(["export: asked", "forward"]);
    stopped();
    await vi.waitFor(() => expect(stopping.shell.log.at(-1)).toBe("destroy"));
  });
});
