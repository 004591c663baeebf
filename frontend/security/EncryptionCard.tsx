// How the database is protected, and the owner-guarded vault actions of the
// desktop: the recovery sheet, the old folder's plain files, a plain copy.
import { useEffect, useState } from "react";
import { localStamp } from "../data/openErrors";
import { errorText } from "../ledger/refusals";
import { isDesktopShell, useApp } from "../shell/appContext";
import { Icon, useToast } from "../shell/ui";
import { useOwnerConfirm } from "./ownerConfirm";
import { RecoverySheetDialog, writeVaultAudit } from "./RecoverySheetDialog";
import { exportPlain, legacyEncrypt, legacyStatus, supportCanHelp, type LegacyStatus } from "./vault";

export function EncryptionCard() {
  const desktop = isDesktopShell();
  return desktop ? <DesktopEncryptionCard /> : null;
}

function DesktopEncryptionCard() {
  const { db, user, lang, t, tf, vault } = useApp();
  const toast = useToast();
  const [confirm, confirmDialog] = useOwnerConfirm();
  const [sheetOpen, setSheetOpen] = useState(false);
  const [status, setStatus] = useState<LegacyStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [copyPath, setCopyPath] = useState<string | null>(null);
  const encrypted = !!vault?.encrypted;
  const userId = user?.id ?? null;

  const askStatus = () =>
    legacyStatus().then(
      (s) => setStatus(s),
      () => setStatus(null),
    );

  useEffect(() => {
    if (!encrypted) return;
    let live = true;
    legacyStatus().then(
      (s) => live && setStatus(s),
      () => live && setStatus(null),
    );
    return () => {
      live = false;
    };
  }, [vault, encrypted]);

  const showSheet = async () => {
    if (await confirm()) setSheetOpen(true);
  };

  const encryptLegacy = async () => {
    if (!(await confirm())) return;
    setBusy(true);
    try {
      const out = await legacyEncrypt();
      await writeVaultAudit(
        db,
        userId,
        "ENCRYPT_VELLMARK_FOLDER",
        `${out.converted} file(s) in the old Vellmark folder encrypted` +
          (out.failed.length > 0 ? `; could not encrypt: ${out.failed.join("; ").slice(0, 400)}` : ""),
      );
      toast(tf("legacy_done", { n: out.converted }), out.failed.length > 0 ? "warn" : "good");
      await askStatus();
    } catch (e) {
      toast(errorText(e, lang), "warn");
    } finally {
      setBusy(false);
    }
  };

  const makePlainCopy = async () => {
    if (!(await confirm())) return;
    setBusy(true);
    try {
      const path = await exportPlain(localStamp(new Date()));
      await writeVaultAudit(db, userId, "EXPORT_UNENCRYPTED", `the owner saved an unencrypted copy of the database: ${path}`);
      setCopyPath(path);
    } catch (e) {
      toast(errorText(e, lang), "warn");
    } finally {
      setBusy(false);
    }
  };

  const escrowed = !!vault?.escrowed;
  const saved = !!vault?.recoverySaved;
  const secondWayIn = saved || escrowed;
  const legacyShown = secondWayIn && status !== null && status.plainFiles > 0;

  return (
    <section className="card set-card encryption-card">
      <div className="card-head">
        <h3>{t("encryption")}</h3>
        {encrypted && (
          <span className="bdg bdg-good">
            <Icon n="lock" s={11} />
            {t("enc_on_badge")}
          </span>
        )}
      </div>
      {!encrypted ? (
        <p className="note">{t("enc_off_device")}</p>
      ) : (
        <>
          <p className="set-line">{t(supportCanHelp(vault) ? "enc_on" : "enc_on_sheet")}</p>
          <p className="note">{t("enc_disk_password")}</p>
          {escrowed ? (
            <div className="note">
              <p>{tf("recovery_escrow_yes", { id: vault?.keyId ?? "" })}</p>
              {vault?.escrowFull === false && <p className="enc-partial">{t("recovery_escrow_partial")}</p>}
            </div>
          ) : vault?.supportBuild ? (
            <>
              <p className="danger-note">{t("recovery_escrow_failed")}</p>
              {saved && <p className="note">{t("recovery_saved_yes")}</p>}
            </>
          ) : saved ? (
            <p className="note">{t("recovery_saved_yes")}</p>
          ) : (
            <p className="danger-note">{t("recovery_saved_no")}</p>
          )}
          {escrowed && saved && <p className="note">{t("recovery_saved_also")}</p>}
          {(!escrowed || legacyShown) && (
            <div className="set-buttons">
              {!escrowed && (
                <button type="button" className={saved ? "btn btn-out" : "btn btn-pri"} onClick={() => void showSheet()}>
                  <Icon n="lock" s={16} />
                  {t("recovery_show")}
                </button>
              )}
              {legacyShown && (
                <button type="button" className="btn btn-out" disabled={busy} onClick={() => void encryptLegacy()}>
                  {tf("legacy_encrypt", { n: status.plainFiles })}
                </button>
              )}
            </div>
          )}
          {legacyShown && <p className="note">{tf("legacy_note", { folder: status.folder ?? "" })}</p>}
          <details className="enc-plain">
            <summary>{t("plain_copy_title")}</summary>
            <p className="note">{t("plain_copy_note")}</p>
            <div className="set-buttons">
              <button type="button" className="btn btn-out btn-sm" disabled={busy} onClick={() => void makePlainCopy()}>
                {t("plain_copy_make")}
              </button>
            </div>
            {copyPath !== null && <p className="danger-note set-line">{tf("plain_copy_done", { path: copyPath })}</p>}
          </details>
        </>
      )}
      {sheetOpen && <RecoverySheetDialog mode="settings" onClose={() => setSheetOpen(false)} />}
      {confirmDialog}
    </section>
  );
}
