// The owner takes the database key onto paper and proves the sheet by typing
// three groups back. The key shows only after its audit row is written.
import { useEffect, useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { errText } from "../data/errText";
import { withTransaction } from "../data/transactions";
import { writeAudit, type AuditAction } from "../ledger/audit";
import { errorText } from "../ledger/refusals";
import { useApp } from "../shell/appContext";
import { usePrint } from "../shell/usePrint";
import { FONT_FACES, printDocument } from "../shell/printing";
import { Icon, Modal, useToast } from "../shell/ui";
import { dayTime } from "../i18n/dates";
import { useOwnerConfirm } from "./ownerConfirm";
import { RECOVERY_SHEET_CSS, groupsMatch, groupsOf4, pickGroups, recoverySheetHtml } from "./recoveryKey";
import { encryptOldBackups, getRecoveryKey, markRecoverySaved, oldBackupsDetail } from "./vault";

/** One audit row about the database, in its own transaction. */
export function writeVaultAudit(db: DbAdapter, userId: number | null, action: AuditAction, detail: string): Promise<void> {
  return withTransaction(db, () => writeAudit(db, userId, action, "database", 0, detail));
}


/** The sheet's style sheet with the faces it names, Khmer included. */
export const recoverySheetCss = () => FONT_FACES.plexMono() + FONT_FACES.notoKhmer() + RECOVERY_SHEET_CSS;

type Step = "intro" | "show" | "check" | "later";

export interface RecoverySheetDialogProps {
  mode: "gate" | "settings";
  onClose: (saved: boolean) => void;
}

export function RecoverySheetDialog({ mode, onClose }: RecoverySheetDialogProps) {
  const { db, user, t, tf, lang, nameEn, nameKm, setRecoverySaved, vault } = useApp();
  const toast = useToast();
  const [confirm, confirmDialog] = useOwnerConfirm();
  const [key, setKey] = useState<string | null>(null);
  const [step, setStep] = useState<Step>(mode === "gate" ? "intro" : "show");
  const [picks] = useState(() => pickGroups());
  const [typed, setTyped] = useState(["", "", ""]);
  const [checkError, setCheckError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [ack, setAck] = useState(false);
  const fetched = useRef(false);
  const runPrint = usePrint();
  const userId = user?.id ?? null;

  const fetchKey = async () => {
    try {
      let code: string;
      try {
        code = await getRecoveryKey();
      } catch (e) {
        if (!errText(e).includes("OWNER_PIN_NEEDED")) throw e;
        if (!(await confirm())) throw e;
        code = await getRecoveryKey();
      }
      await writeVaultAudit(db, userId, "RECOVERY_KEY_SHOWN", "the owner opened the recovery key to print or copy it");
      setKey(code);
      setStep("show");
    } catch (e) {
      toast(errorText(e, lang), "warn");
    }
  };

  useEffect(() => {
    if (mode !== "settings" || fetched.current) return;
    fetched.current = true;
    void fetchKey();
    // Once per opening: the ref survives StrictMode's second effect run.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const print = () => {
    if (key === null) return;
    const printedAt = dayTime(new Date(), lang, true);
    const html = recoverySheetHtml({ code: key, t, pharmacy: lang === "km" ? nameKm : nameEn, printedAt });
    void runPrint(() => printDocument(t("recovery_sheet_title"), html, recoverySheetCss()));
  };

  const confirmSheet = async () => {
    if (key === null || busy) return;
    if (!groupsMatch(key, picks, typed)) {
      setCheckError(t("recovery_check_wrong"));
      return;
    }
    setBusy(true);
    try {
      await markRecoverySaved();
      await writeVaultAudit(db, userId, "RECOVERY_KEY_SAVED", "the owner typed three groups of the recovery key back from the sheet");
      setRecoverySaved();
      toast(t(vault?.escrowed ? "recovery_saved_toast_short" : "recovery_saved_toast"), "good");
      encryptOldBackups().then(
        (out) => {
          const detail = oldBackupsDetail(out);
          if (detail !== null) {
            void writeVaultAudit(db, userId, "ENCRYPT_OLD_BACKUPS", detail).catch(
              (e: unknown) => console.warn("recording the old backups' encryption failed", e),
            );
          }
        },
        (e: unknown) => console.warn("encrypting the old backups failed", e),
      );
      onClose(true);
    } catch (e) {
      setCheckError(errorText(e, lang));
      setBusy(false);
    }
  };

  const postpone = async () => {
    setBusy(true);
    try {
      await writeVaultAudit(db, userId, "RECOVERY_KEY_POSTPONED", "the owner postponed saving the recovery key and accepted the risk");
      onClose(false);
    } catch (e) {
      toast(errorText(e, lang), "warn");
      setBusy(false);
    }
  };

  const gate = mode === "gate";
  return (
    <>
      <Modal onClose={() => (gate ? undefined : onClose(false))} wide>
        <div className="modal-head">
          <h2>{t("recovery_key")}</h2>
          {!gate && (
            <button type="button" className="xbtn" aria-label={t("close")} onClick={() => onClose(false)}>
              <Icon n="x" s={18} />
            </button>
          )}
        </div>
        {step === "intro" && (
          <>
            <div className="modal-body recovery-sheet">
              <p>{t("recovery_gate_intro")}</p>
              <p className="danger-note">{t("recovery_gate_risk")}</p>
            </div>
            <div className="modal-foot">
              <button type="button" className="btn btn-out" onClick={() => setStep("later")}>
                {t("recovery_not_now")}
              </button>
              <button type="button" className="btn btn-pri" onClick={() => void fetchKey()}>
                {t("recovery_show")}
              </button>
            </div>
          </>
        )}
        {step === "show" && (
          <>
            <div className="modal-body recovery-sheet">
              {key !== null && (
                <>
                  <p>{t("recovery_sheet_intro")}</p>
                  <div className="recovery-key-grid" translate="no">
                    {groupsOf4(key).map((g, i) => (
                      <span key={i}>
                        <small>{i + 1}</small>
                        {g}
                      </span>
                    ))}
                  </div>
                  <p className="note">{tf("recovery_groups", { n: groupsOf4(key).length })}</p>
                  <p className="danger-note">{t("recovery_keep")}</p>
                </>
              )}
            </div>
            <div className="modal-foot">
              <button type="button" className="btn btn-out" disabled={key === null} onClick={print}>
                <Icon n="printer" s={16} /> {t("recovery_print")}
              </button>
              <button type="button" className="btn btn-pri" disabled={key === null} onClick={() => setStep("check")}>
                {t("recovery_next_check")}
              </button>
            </div>
          </>
        )}
        {step === "check" && (
          <>
            <form
              id="recovery-check"
              className="modal-body recovery-sheet"
              onSubmit={(e) => {
                e.preventDefault();
                void confirmSheet();
              }}
            >
              <p>{t("recovery_check_intro")}</p>
              <div className="recovery-check-fields">
                {picks.map((n, i) => (
                  <div className="field" key={n}>
                    <label htmlFor={`recovery-group-${n}`}>{tf("recovery_group_n", { n })}</label>
                    <input
                      id={`recovery-group-${n}`}
                      className="recovery-group-in"
                      maxLength={6}
                      autoComplete="off"
                      autoCorrect="off"
                      spellCheck={false}
                      autoFocus={i === 0}
                      value={typed[i]}
                      onChange={(e) => {
                        const next = [...typed];
                        next[i] = e.target.value;
                        setTyped(next);
                        setCheckError(null);
                      }}
                    />
                  </div>
                ))}
              </div>
              {checkError !== null && (
                <p className="danger-note" role="alert">
                  {checkError}
                </p>
              )}
            </form>
            <div className="modal-foot">
              <button type="button" className="btn btn-out" onClick={() => setStep("show")}>
                {t("recovery_back_to_key")}
              </button>
              <button
                type="submit"
                form="recovery-check"
                className="btn btn-pri"
                disabled={busy || typed.some((v) => v.trim() === "")}
              >
                {t("recovery_done")}
              </button>
            </div>
          </>
        )}
        {step === "later" && (
          <>
            <div className="modal-body recovery-sheet">
              <label className="recovery-ack">
                <input type="checkbox" checked={ack} onChange={(e) => setAck(e.target.checked)} />
                <span>{t("recovery_later_ack")}</span>
              </label>
            </div>
            <div className="modal-foot">
              <button type="button" className="btn btn-out" onClick={() => setStep("intro")}>
                {t("recovery_back_to_key")}
              </button>
              <button type="button" className="btn btn-danger" disabled={!ack || busy} onClick={() => void postpone()}>
                {t("recovery_not_now")}
              </button>
            </div>
          </>
        )}
      </Modal>
      {confirmDialog}
    </>
  );
}
