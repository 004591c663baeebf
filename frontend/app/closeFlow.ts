// What happens when the main window is asked to close: offer to close an
// open drawer, ask what to do with a CSV export still being written, seal
// the audit log and make a backup (at most 5 s), close the customer display,
// then let the window go. The drawer comes first: counting it needs the
// person there, while an export can be waited for by a program left to close
// itself.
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

/** Runs the close; answers "stay" when the drawer offer or the export question kept the window. */
export async function runClose(steps: CloseSteps): Promise<ExitAnswer> {
  if (steps.signedInUnlocked()) {
    try {
      if ((await steps.drawerOpen()) && (await steps.askExit()) === "stay") return "stay";
    } catch {
      // A failed drawer check must not keep the window open.
    }
  }
  // Asked whoever is at the screen, locked or not: closing loses the file being written.
  if (steps.exportsRunning() && (await settleExports(steps)) === "stay") return "stay";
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
 * Holds each close request back and runs the close; a request that comes
 * while one is being handled is let through, so the shell closes at once.
 * Answers the function that removes the handler.
 */
export async function installCloseHandler(bridge: ShellBridge, steps: CloseSteps): Promise<() => void> {
  let closing = false;
  const stop = await bridge.event.listen(CLOSE_REQUESTED, (e: ShellEvent) => {
    if (closing) return;
    e.preventDefault?.();
    closing = true;
    void runClose(steps).then((answer) => {
      if (answer === "stay") closing = false;
    });
  });
  return () => {
    void stop().catch(() => undefined);
  };
}
