// The close's question while a CSV export is being written: each export and
// how far it is, live, and the choice to wait for it (the close then goes on
// by itself), to stop it and close, or not to close. Asked again, without the
// wait, when an export ends without its file meanwhile: its line says why,
// the note only that Quenby did not close, and no toast says it again. Drawn
// above the lock screen too: whoever closes the window decides.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { DbAdapter } from "../data/adapter";
import { translate, type Lang } from "../i18n";
import { exportRuns, runningExports, tellEndingsHere, watchExports } from "../ledger/exportRuns";
import { ExportLine } from "../counter/ExportCard";
import { Modal, ModalHead } from "../shell/ui";
import { actedOnClick } from "../shell/ui/doubleClick";
import type { ExportAnswer } from "./closeFlow";

type Step = "asking" | "waiting" | "stopping";

export function ExportCloseQuestion({
  db,
  lang,
  failed,
  onAnswer,
}: {
  db: DbAdapter;
  lang: Lang;
  failed: boolean;
  onAnswer: (answer: ExportAnswer) => void;
}) {
  const t = (key: Parameters<typeof translate>[1]) => translate(lang, key);
  const runs = useSyncExternalStore(
    (changed) => watchExports(db, changed),
    () => exportRuns(db),
  );
  // The exports the close found running: shown to their end, however they end.
  const [kinds] = useState(() => runningExports(db).map((r) => r.kind));
  useEffect(() => tellEndingsHere(db, kinds), [db, kinds]);
  const [step, setStep] = useState<Step>("asking");
  // One answer, however many clicks or keys reach the buttons.
  const answered = useRef(false);
  const answer = (a: ExportAnswer) => {
    if (answered.current) return;
    answered.current = true;
    if (a === "stop") setStep("stopping");
    onAnswer(a);
  };
  const wait = () => {
    if (step !== "asking") return;
    setStep("waiting");
    // The buttons stay where they are: the rest of a double-click must not reach the one beside.
    actedOnClick();
  };
  const shown = kinds.map((k) => runs.get(k)).filter((r) => r !== undefined);
  const note = failed
    ? t("exports_not_closed")
    : step === "stopping"
      ? t("exports_stopping")
      : step === "waiting"
        ? t("exports_waiting_note")
        : t("exports_closing_note");
  const busy = step === "stopping";

  return (
    <Modal onClose={() => !busy && answer("stay")}>
      <ModalHead title={t("exports_closing_title")} closeLabel={t("close")} onClose={() => !busy && answer("stay")} />
      <div className="modal-body export-close">
        {shown.map((run) => (
          <ExportLine key={run.kind} run={run} lang={lang} />
        ))}
        <p className="note export-close-note">{note}</p>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" disabled={busy} onClick={() => answer("stay")}>
          {t("exports_stay")}
        </button>
        {failed ? (
          <button type="button" className="btn btn-pri" onClick={() => answer("go")}>
            {t("exports_close_now")}
          </button>
        ) : (
          <>
            <button type="button" className="btn btn-danger" disabled={busy} onClick={() => answer("stop")}>
              {t("exports_stop")}
            </button>
            <button type="button" className="btn btn-pri" disabled={step !== "asking"} onClick={wait}>
              {t(step === "waiting" ? "exports_waiting" : "exports_wait")}
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}
