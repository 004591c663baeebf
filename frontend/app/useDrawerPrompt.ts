// The drawer prompt: "open" after a sign-in finds no drawer open, "exit" when
// the desktop's main window is asked to close with a drawer still open; and
// the question the close asks while a CSV export is being written. The close
// steps themselves (closeFlow) are installed here once per database.
import { useEffect, useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import type { UserRow } from "../ledger/pins";
import { openDrawerSession } from "../ledger/drawer";
import { sealAuditLog } from "../ledger/auditChain";
import { exportRuns, exportsEnded, runningExports, stopExports } from "../ledger/exportRuns";
import { closeCustomerDisplay } from "../shell/display";
import { shellBridge } from "../shell/shellBridge";
import { focusTopModal } from "../shell/ui";
import { closeTimeBackup } from "./backupRuns";
import { installCloseHandler, type ExitAnswer, type ExportAnswer } from "./closeFlow";
import { logFailure } from "./rootEffects";

export type DrawerPrompt = null | "open" | "exit";

/** The export question while the close asks it: whether an export ended without its file meanwhile. */
export type ExportQuestion = null | { failed: boolean };

export function useDrawerPrompt(db: DbAdapter | null, user: UserRow | null, locked: boolean) {
  const [drawerPrompt, setDrawerPrompt] = useState<DrawerPrompt>(null);
  const exitAnswer = useRef<((a: ExitAnswer) => void) | null>(null);
  const [exportQuestion, setExportQuestion] = useState<ExportQuestion>(null);
  const exportAnswer = useRef<((a: ExportAnswer) => void) | null>(null);
  // Read by the close handler, which is installed once per database.
  const live = useRef({ user, locked });
  live.current = { user, locked };

  const answerExit = (answer: ExitAnswer) => {
    setDrawerPrompt(null);
    const resolve = exitAnswer.current;
    exitAnswer.current = null;
    resolve?.(answer);
  };
  const skipExit = useRef(answerExit);
  skipExit.current = answerExit;

  useEffect(() => {
    const bridge = shellBridge();
    if (!db || !bridge) return;
    let remove: (() => void) | null = null;
    let current = true;
    void installCloseHandler(bridge, {
      signedInUnlocked: () => live.current.user !== null && !live.current.locked,
      drawerOpen: async () => (await openDrawerSession(db)) !== null,
      askExit: () =>
        new Promise<ExitAnswer>((resolve) => {
          exitAnswer.current = resolve;
          setDrawerPrompt("exit");
        }),
      exportsRunning: () => runningExports(db).length > 0,
      askExports: (failed) =>
        new Promise<ExportAnswer>((resolve) => {
          exportAnswer.current = resolve;
          setExportQuestion({ failed });
        }),
      exportsEnded: async () => {
        const kinds = runningExports(db).map((r) => r.kind);
        await exportsEnded(db);
        return kinds.some((k) => exportRuns(db).get(k)?.state === "failed");
      },
      stopExports: () => stopExports(db),
      endExportQuestion: () => {
        exportAnswer.current = null;
        setExportQuestion(null);
      },
      bringForward: async () => {
        // The lock hides the drawer's offer, which a locked screen is not made: this close skips it, as Skip does.
        if (exitAnswer.current && live.current.locked) return skipExit.current("go");
        focusTopModal();
        await bridge.invoke("plugin:window|set_focus", {});
      },
      seal: () => sealAuditLog(db),
      backup: () => closeTimeBackup(db),
      closeDisplay: closeCustomerDisplay,
      destroy: () => bridge.invoke("plugin:window|destroy", {}),
    }).then(
      (stop) => {
        if (current) remove = stop;
        else stop();
      },
      logFailure("installing the close handler failed"),
    );
    return () => {
      current = false;
      remove?.();
    };
  }, [db]);

  // The open prompt whenever the signed-in user changes.
  const userId = user?.id;
  useEffect(() => {
    if (!db) return;
    if (userId === undefined) {
      setDrawerPrompt((p) => (p === "open" ? null : p));
      return;
    }
    let current = true;
    openDrawerSession(db).then(
      (session) => {
        if (current && !session) setDrawerPrompt((p) => p ?? "open");
      },
      logFailure("reading the drawer failed"),
    );
    return () => {
      current = false;
    };
  }, [db, userId]);

  // The close takes the question down itself, once it has done what was chosen.
  const answerExports = (answer: ExportAnswer) => {
    const resolve = exportAnswer.current;
    exportAnswer.current = null;
    resolve?.(answer);
  };

  return { drawerPrompt, clearPrompt: () => setDrawerPrompt(null), answerExit, exportQuestion, answerExports };
}
