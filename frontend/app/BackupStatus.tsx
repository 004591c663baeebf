// What the page's own backups show: a small line while the day's backup runs
// behind the start (on every screen, the sign-in's included), the close
// prompt while the close waits for its backup, and the owner's notice of a
// close-time backup that was not made.
import { useEffect } from "react";
import { dayTime } from "../i18n/dates";
import { createDesktopBackup } from "../shell/backupFiles";
import { backupRun, clearBackupRun, clearBackupProblem, useBackupRun, type BackupProblem } from "./backupRuns";
import type { DbAdapter } from "../data/adapter";
import { translate, translateWith, type Lang } from "../i18n";
import { errorText } from "../ledger/refusals";
import { Modal, useBusy, useToast } from "../shell/ui";

/** How long "Backup created" stays before the line goes. */
export const DONE_LINE_MS = 4_000;

export function BackupLine({ lang }: { lang: Lang }) {
  const run = useBackupRun();
  useEffect(() => {
    if (run?.kind !== "day" || run.state !== "done") return;
    const timer = setTimeout(() => {
      if (backupRun() === run) clearBackupRun();
    }, DONE_LINE_MS);
    return () => clearTimeout(timer);
  }, [run]);
  if (run === null) return null;
  const text =
    run.state === "running"
      ? translate(lang, run.kind === "close" ? "closing_backup" : "backup_running")
      : run.state === "done"
        ? translate(lang, "backup_done")
        : translateWith(lang, "backup_run_failed", { r: errorText(run.error, lang) });
  if (run.kind === "close")
    return (
      <Modal onClose={() => undefined}>
        <div className="modal-head">
          <h2>{translate(lang, "closing_title")}</h2>
        </div>
        <div className="modal-body">
          <p className="backup-close-line" role="status" lang={lang}>
            {run.state === "running" && <span className="backup-spin" aria-hidden="true" />}
            {text}
          </p>
        </div>
      </Modal>
    );
  return (
    <div className={"backup-line" + (run.state === "failed" ? " failed" : "")} role="status" lang={lang}>
      {run.state === "running" && <span className="backup-spin" aria-hidden="true" />}
      <span>{text}</span>
      {run.state === "failed" && (
        <button type="button" className="btn-ghost btn-sm" onClick={clearBackupRun}>
          {translate(lang, "dismiss")}
        </button>
      )}
    </div>
  );
}

/** The owner's notice of a close-time backup that was not made, with the backup at hand. */
export function BackupProblemBanner({
  db,
  lang,
  problem,
  onGone,
}: {
  db: DbAdapter;
  lang: Lang;
  problem: BackupProblem;
  onGone: () => void;
}) {
  const toast = useToast();
  const [busy, run] = useBusy();
  // A record that does not say when (unreadable, or from an older version) tells it without a time.
  const when = problem.at && !Number.isNaN(Date.parse(problem.at)) ? dayTime(problem.at, lang) : null;
  const gone = () => {
    onGone();
    void clearBackupProblem(db).catch((e: unknown) => console.error("clearing the backup notice failed", e));
  };
  const backUp = () =>
    run(async () => {
      try {
        await createDesktopBackup(db);
      } catch (e) {
        toast(translateWith(lang, "backup_run_failed", { r: errorText(e, lang) }), "warn");
        return;
      }
      toast(translate(lang, "backup_done"), "good");
      gone();
    });
  const r = errorText(problem.reason, lang);
  return (
    <div className="app-banner" role="alert">
      <span>
        {when === null
          ? translateWith(lang, problem.cut ? "close_backup_cut_undated" : "close_backup_problem_undated", { r })
          : problem.cut
            ? translateWith(lang, "close_backup_cut", { when })
            : translateWith(lang, "close_backup_problem", { when, r })}
      </span>
      <button type="button" className="btn btn-out btn-sm" disabled={busy} onClick={() => void backUp()}>
        {translate(lang, "backup_now")}
      </button>
      <button type="button" className="btn-ghost btn-sm" onClick={gone}>
        {translate(lang, "dismiss")}
      </button>
    </div>
  );
}
