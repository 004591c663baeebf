// Backups on demand: a copy into the backups folder on the desktop, a file
// download in the browser demo; and the way into the restore wizard.
import { useCallback, useEffect, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { errorText } from "../ledger/refusals";
import { RestoreWizard } from "../security/RestoreWizard";
import { isDesktopShell, useApp } from "../shell/appContext";
import { backupName, createDesktopBackup, listDesktopBackups } from "../shell/backupFiles";
import { Icon, useBusy, useToast } from "../shell/ui";

/** Hands the in-memory database to the browser as a file of the regular backup name. */
export function downloadBackup(db: DbAdapter, now: Date = new Date()): string {
  if (!db.exportBytes) throw new Error("this database cannot be downloaded");
  const bytes = db.exportBytes();
  const name = backupName(now);
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/octet-stream" }));
  try {
    const a = document.createElement("a");
    a.href = url;
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
  } finally {
    // Revoked after the click has been handled.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return name;
}

export function BackupsCard() {
  const { db, lang, t } = useApp();
  const toast = useToast();
  const desktop = isDesktopShell();
  const [names, setNames] = useState<string[]>([]);
  const [restoring, setRestoring] = useState(false);
  const [busy, run] = useBusy();

  const list = useCallback(() => listDesktopBackups().then(setNames), []);

  useEffect(() => {
    if (!desktop) return;
    let live = true;
    listDesktopBackups()
      .then((found) => live && setNames(found))
      .catch((e: unknown) => console.error("listing the backups failed", e));
    return () => {
      live = false;
    };
  }, [desktop]);

  const backUp = () =>
    run(async () => {
      try {
        if (desktop) {
          await createDesktopBackup(db);
          await list();
        } else {
          downloadBackup(db);
        }
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      toast(t("backup_done"), "good");
    });

  return (
    <section className="card set-card backups-card">
      <div className="card-head">
        <h3>{t("backups")}</h3>
      </div>
      <div className="set-buttons">
        <button type="button" className="btn btn-pri" disabled={busy} onClick={() => void backUp()}>
          <Icon n="box" s={16} />
          {t(desktop ? "backup_now" : "download_backup")}
        </button>
        <button type="button" className="btn btn-out" onClick={() => setRestoring(true)}>
          {t("restore_wizard")}
        </button>
      </div>
      {desktop && (
        <p className="set-line">
          {t("last_backup")}: {names.length > 0 ? <span className="mono">{names[0]}</span> : t("no_backups")}
        </p>
      )}
      <p className="note">{t("auto_backup_note")}</p>
      {restoring && <RestoreWizard onClose={() => setRestoring(false)} />}
    </section>
  );
}
