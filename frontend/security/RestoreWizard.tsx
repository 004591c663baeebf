// The owner replaces the whole database with a backup file: the backend stages
// and checks it (the demo checks it in the page), a key unlocks a file from
// another computer, and the apply keeps today's data as a backup first.
import { useEffect, useRef, useState } from "react";
import { diskErrorKey } from "../data/diskErrors";
import { errText } from "../data/errText";
import { MIGRATIONS } from "../data/migrations";
import { errorText } from "../ledger/refusals";
import { countSentence } from "../ledger/units";
import { isDesktopShell, useApp } from "../shell/appContext";
import { preRestoreBackupName, validateBackupBytes } from "../shell/backupFiles";
import { Modal, ModalHead, useToast } from "../shell/ui";
import { dayMonth, localDayOf } from "../i18n/dates";
import { useOwnerConfirm } from "./ownerConfirm";
import { pageReload } from "./pageReload";
import { RECOVERY_CHARS, normalizeRecoveryInput, recoveryKeyLooksRight } from "./recoveryKey";
import {
  leaveNote,
  restoreApply,
  restoreCancel,
  restoreStage,
  restoreStageKey,
  supportCanHelp,
  unknownMigrations,
  type RestoreCheck,
} from "./vault";

export interface WizardCheck {
  ok: boolean;
  needsKey: boolean;
  reason: string | null;
  products: number;
  lastActivity: string | null;
  newer: boolean;
  plain: boolean;
}

const KNOWN_MIGRATIONS = MIGRATIONS.map((m) => m.id);
export const RELOAD_MS = 600;
export const DEMO_RELOAD_MS = 800;

// The apply failed after the live database was closed or while it was being
// swapped: the backend put the old one back, but this page's view of it is gone.
const UNFINISHED_PREFIXES = ["the database did not close cleanly", "putting the restored database in place"];

export function mapRestoreCheck(check: RestoreCheck, known: readonly number[] = KNOWN_MIGRATIONS): WizardCheck {
  const newer = unknownMigrations(check.migrations ?? [], known).length > 0;
  return {
    ok: check.ok && !newer,
    needsKey: check.needsKey,
    reason: check.reason,
    products: check.products,
    lastActivity: check.lastActivity,
    newer,
    plain: check.ok && !check.encryptedSource,
  };
}

const refused = (reason: string): WizardCheck => ({
  ok: false,
  needsKey: false,
  reason,
  products: 0,
  lastActivity: null,
  newer: false,
  plain: false,
});

/**
 * The demo's own check answers in its own short words, or with the engine's
 * text when the file does not open: put them as the backend's check words
 * them, so the screen says each in the person's language and the engine's
 * text stays inside for the log. A disk that failed stays as it is.
 */
function demoReason(reason: string): string {
  if (reason === "integrity check failed") return "it failed the integrity check (the file is damaged)";
  if (reason === "not an Quenby database") return "it is not an Quenby database";
  return diskErrorKey(reason) === null ? `it does not open as a database (${reason})` : reason;
}

// A refusal's reason as the check gave it (the engine's text included) is kept
// in the log for support; the screen says it in the person's words.
const logRefusal = (reason: string) => console.warn("the restore check refused the file:", reason);

export interface RestoreWizardProps {
  onClose: () => void;
}

export function RestoreWizard({ onClose }: RestoreWizardProps) {
  const { user, lang, t, tf, vault } = useApp();
  const toast = useToast();
  const [confirm, confirmDialog] = useOwnerConfirm();
  const desktop = isDesktopShell();
  const [check, setCheck] = useState<WizardCheck | null>(null);
  const [keyText, setKeyText] = useState("");
  const [keyError, setKeyError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [otherComputer, setOtherComputer] = useState(false);
  const [unfinished, setUnfinished] = useState(false);
  // Set the moment restore_apply goes out: from then on nothing may cancel.
  const applying = useRef(false);
  const reloadTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(
    () => () => {
      if (reloadTimer.current !== null) clearTimeout(reloadTimer.current);
    },
    [],
  );

  // A key from another computer comes from support only where support can help here.
  const support = supportCanHelp(vault);
  const symbols = normalizeRecoveryInput(keyText).symbols;
  const keyLooksRight = recoveryKeyLooksRight(symbols);

  const close = () => {
    if (unfinished) {
      pageReload.reload();
      return;
    }
    if (applying.current) return;
    if (desktop) restoreCancel().catch(() => undefined);
    onClose();
  };

  const reloadSoon = (ms: number) => {
    toast(t("restore_done"), "good");
    reloadTimer.current = setTimeout(() => pageReload.reload(), ms);
  };

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    setCheck(null);
    setKeyText("");
    setKeyError(null);
    setOtherComputer(false);
    let next: WizardCheck;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      if (desktop) {
        next = mapRestoreCheck(await restoreStage(bytes));
      } else {
        const answer = await validateBackupBytes(bytes);
        next = answer.ok
          ? { ok: true, needsKey: false, reason: null, products: answer.products, lastActivity: answer.lastActivity, newer: false, plain: false }
          : refused(demoReason(answer.reason));
      }
    } catch (e) {
      next = refused(errText(e));
    } finally {
      setBusy(false);
      if (fileInput.current) fileInput.current.value = "";
    }
    if (!next.ok && next.reason !== null) logRefusal(next.reason);
    setCheck(next);
  };

  const tryKey = async () => {
    if (busy || symbols.length !== RECOVERY_CHARS || !keyLooksRight) return;
    setBusy(true);
    setKeyError(null);
    try {
      setCheck(mapRestoreCheck(await restoreStageKey(symbols)));
      setOtherComputer(true);
    } catch (e) {
      setKeyError(errorText(e, lang));
    } finally {
      setBusy(false);
    }
  };

  const restore = async () => {
    if (!check?.ok || busy) return;
    if (!(await confirm())) return;
    setBusy(true);
    if (!desktop) {
      applying.current = true;
      reloadSoon(DEMO_RELOAD_MS);
      return;
    }
    const beforeName = preRestoreBackupName(new Date());
    applying.current = true;
    try {
      await restoreApply(beforeName);
    } catch (e) {
      toast(errorText(e, lang), "warn");
      const text = errText(e);
      if (UNFINISHED_PREFIXES.some((p) => text.startsWith(p))) {
        setUnfinished(true);
      } else {
        applying.current = false;
        setBusy(false);
      }
      return;
    }
    leaveNote({
      action: "RESTORE_BACKUP",
      detail:
        `restored by ${user?.name ?? "the owner"}: ${check.products || 0} products, ` +
        `last activity ${check.lastActivity ?? "unknown"}; the data from before is in backups/${beforeName}`,
    });
    reloadSoon(RELOAD_MS);
  };

  const activity = (at: string | null) => (at ? dayMonth(localDayOf(at), lang, true) : "—");
  const locked = busy || unfinished;

  return (
    <Modal onClose={close}>
      <ModalHead title={t("restore_wizard")} closeLabel={t("close")} onClose={close} />
      <div className="modal-body restore-wizard">
        <p className="danger-note">{t("restore_warn")}</p>
        {desktop && <p className="note">{t("restore_before_note")}</p>}
        <input
          ref={fileInput}
          type="file"
          accept=".db"
          hidden
          data-testid="restore-file"
          onChange={(e) => void choose(e.target.files?.[0])}
        />
        <button type="button" className="btn btn-out" disabled={locked} onClick={() => fileInput.current?.click()}>
          {busy && check === null ? "…" : t("choose_file")}
        </button>
        {busy && (check === null || applying.current) && (
          <p className="note" role="status">
            {t(check === null ? "restore_checking" : "restore_applying")}
          </p>
        )}
        {check?.needsKey && (
          <div className="field restore-key">
            <label htmlFor="restore-key-in">{t(support ? "restore_needs_key" : "restore_needs_key_sheet")}</label>
            <textarea
              id="restore-key-in"
              className="key-in"
              rows={2}
              spellCheck={false}
              autoComplete="off"
              autoCorrect="off"
              value={keyText}
              onChange={(e) => {
                setKeyText(e.target.value);
                setKeyError(null);
              }}
            />
            <span className="sup-note">
              {tf("recovery_count", { n: symbols.length, of: RECOVERY_CHARS })}
              {symbols.length === RECOVERY_CHARS && !keyLooksRight && ` · ${t(support ? "recovery_typo" : "recovery_typo_sheet")}`}
            </span>
            {keyError !== null && (
              <p className="danger-note" role="alert">
                {keyError}
              </p>
            )}
            <button type="button" className="btn btn-pri" disabled={locked || !keyLooksRight} onClick={() => void tryKey()}>
              {t("restore_try_key")}
            </button>
          </div>
        )}
        {check && !check.needsKey && check.ok && (
          <>
            <p className="note">{countSentence(tf, "restore_check_ok", check.products || 0, { d: activity(check.lastActivity) })}</p>
            {check.plain && <p className="note">{t("restore_plain_note")}</p>}
            {otherComputer && (
              <p className="note">{t(vault?.escrowed ? "restore_other_key_note_sealed" : "restore_other_key_note")}</p>
            )}
          </>
        )}
        {check && !check.needsKey && !check.ok && (
          <div className="danger-note">
            {check.newer ? (
              t("restore_newer")
            ) : (
              <>
                {t("restore_invalid")}
                {check.reason && <div className="small-reason">{errorText(check.reason, lang)}</div>}
              </>
            )}
          </div>
        )}
        {unfinished && (
          <p className="danger-note" role="alert">
            {t("restore_unfinished")}
          </p>
        )}
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" disabled={unfinished} onClick={close}>
          {t("cancel")}
        </button>
        {unfinished ? (
          <button type="button" className="btn btn-pri" onClick={close}>
            {t("close")}
          </button>
        ) : (
          <button type="button" className="btn btn-danger" disabled={!check?.ok || locked} onClick={() => void restore()}>
            {t("confirm_restore")}
          </button>
        )}
      </div>
      {confirmDialog}
    </Modal>
  );
}
