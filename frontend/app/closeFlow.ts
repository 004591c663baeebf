// What happens when the main window is asked to close: offer to close an
// open drawer, ask what to do with a CSV export still being written, seal
// the audit log and make a backup (at most 5 s), close the customer display,
// then let the window go. The drawer comes first: counting it needs the
// person there, while an export can be waited for by a program left to close
// itself. A further request while a question is up brings it forward: it
// must not end the program behind the question; once the close is doing its
// own work, one ends the program at once.
import type { ShellBridge, ShellEvent } from "../shell/shellBridge";

export const CLOSE_REQUESTED = "quenby://close-requested";
export const CLOSE_WORK_CAP_MS = 5_000;

export type ExitAnswer = "go" | "stay";

/** The export question's answers: stop the exports and close, don't close, or close (once one failed). */
export type ExportAnswer = "stop" | "stay" | "go";

export interface CloseSteps {
  /** A user is signed in and the screen is not locked. */
  signedInUnlocked: () => boolean;
  drawerOpen: () => Promise<boolean>;
  /** Shows the close-drawer offer and answers once it is done, skipped ("go") or dismissed ("stay"). */
  askExit: () => Promise<ExitAnswer>;
  /** A CSV export is being written. */
  exportsRunning: () => boolean;
  /**
   * Puts the export question up, saying how far each export is, or (`failed`)
   * that one ended without its file; answers the person's choice. Waiting is
   * the question left up: the close goes on once the exports end.
   */
  askExports: (failed: boolean) => Promise<ExportAnswer>;
  /** Settles once no export runs; true when one that ran ended without its file. */
  exportsEnded: () => Promise<boolean>;
  stopExports: () => Promise<unknown>;
  /** Takes the export question down. */
  endExportQuestion: () => void;
  /** A further close request while a question is up (or about to be): shows it in front again. */
  bringForward: () => Promise<unknown>;
  seal: () => Promise<unknown>;
  backup: () => Promise<unknown>;
  closeDisplay: () => Promise<unknown>;
  destroy: () => Promise<unknown>;
}

const quietly = async (step: () => Promise<unknown>) => {
  try {
    await step();
  } catch {
    // Every step after the drawer offer may fail; the window closes all the same.
  }
};

/** The exports running at the close: asked about, then ended, waited for, or kept with the window. */
async function settleExports(steps: CloseSteps): Promise<ExitAnswer> {
  const ended = steps.exportsEnded().then((failed) => (failed ? "failed" : "done"));
  try {
    const answer = await Promise.race([steps.askExports(false), ended]);
    if (answer === "stop") await steps.stopExports();
    if (answer === "stay") return "stay";
    if (answer === "failed") return (await steps.askExports(true)) === "stay" ? "stay" : "go";
    return "go";
  } finally {
    steps.endExportQuestion();
  }
}

/**
 * Where a close is: asking (a question up, or the check before it), or
 * working (sealing onwards, or a check that hangs), when a further request
 * ends the program at once.
 */
export type ClosePhase = "asking" | "working";

/** Whether the drawer is open; a check that runs past the close's cap counts as hanging meanwhile. */
async function drawerCheck(steps: CloseSteps, phase: (p: ClosePhase) => void): Promise<boolean> {
  const hanging = setTimeout(() => phase("working"), CLOSE_WORK_CAP_MS);
  try {
    return await steps.drawerOpen();
  } finally {
    clearTimeout(hanging);
    phase("asking");
  }
}

/**
 * Runs the close, telling `phase` where it is; answers "stay" when the drawer
 * offer or the export question kept the window.
 */
export async function runClose(steps: CloseSteps, phase: (p: ClosePhase) => void = () => {}): Promise<ExitAnswer> {
  phase("asking");
  if (steps.signedInUnlocked()) {
    try {
      if ((await drawerCheck(steps, phase)) && (await steps.askExit()) === "stay") return "stay";
    } catch {
      // A failed drawer check must not keep the window open.
    }
  }
  // Asked whoever is at the screen, locked or not: closing loses the file being written.
  if (steps.exportsRunning() && (await settleExports(steps)) === "stay") return "stay";
  phase("working");
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cap = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, CLOSE_WORK_CAP_MS);
  });
  await Promise.race([
    (async () => {
      await quietly(steps.seal);
      await quietly(steps.backup);
    })(),
    cap,
  ]);
  clearTimeout(timer);
  await quietly(steps.closeDisplay);
  await quietly(steps.destroy);
  return "go";
}

/**
 * Holds each close request back and runs the close. A request that comes
 * while the close asks (a person pressing Alt+F4 again, a double-click on the
 * title bar's close button) is held too and brings the question forward;
 * one that comes while the close works is let through, so a close that hangs
 * can always be cut short. Answers the function that removes the handler.
 */
export async function installCloseHandler(bridge: ShellBridge, steps: CloseSteps): Promise<() => void> {
  let phase: ClosePhase | null = null;
  const stop = await bridge.event.listen(CLOSE_REQUESTED, (e: ShellEvent) => {
    if (phase === "working") return;
    e.preventDefault?.();
    if (phase === "asking") return void quietly(steps.bringForward);
    // A question that failed to ask leaves no close behind to hold the next request.
    void runClose(steps, (p) => (phase = p)).then(
      (answer) => {
        if (answer === "stay") phase = null;
      },
      () => (phase = null),
    );
  });
  return () => {
    void stop().catch(() => undefined);
  };
}
