// What happens when the main window is asked to close: offer to close an
// open drawer, seal the audit log and make a backup (at most 5 s), close the
// customer display, then let the window go.
import type { ShellBridge, ShellEvent } from "../shell/shellBridge";

export const CLOSE_REQUESTED = "quenby://close-requested";
export const CLOSE_WORK_CAP_MS = 5_000;

export type ExitAnswer = "go" | "stay";

export interface CloseSteps {
  /** A user is signed in and the screen is not locked. */
  signedInUnlocked: () => boolean;
  drawerOpen: () => Promise<boolean>;
  /** Shows the close-drawer offer and answers once it is done, skipped ("go") or dismissed ("stay"). */
  askExit: () => Promise<ExitAnswer>;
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

/** Runs the close; answers "stay" when the drawer offer was dismissed and the window stays. */
export async function runClose(steps: CloseSteps): Promise<ExitAnswer> {
  if (steps.signedInUnlocked()) {
    try {
      if ((await steps.drawerOpen()) && (await steps.askExit()) === "stay") return "stay";
    } catch {
      // A failed drawer check must not keep the window open.
    }
  }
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
