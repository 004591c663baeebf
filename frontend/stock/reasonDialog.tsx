// Asks why stock changes: a reason code with an optional note, or free text.
// The answer comes back as one text, ready to store. The write-off dialog is
// this dialog with its own question, first code and button.
import { useState, type ReactNode } from "react";
import { adjustmentReasons, reasonWithNote } from "../ledger/reasonCodes";
import { useApp } from "../shell/appContext";
import { Modal, ModalHead, useAsk } from "../shell/ui";

export interface ReasonRequest {
  title: string;
  question: string;
  /** true: a reason code and an optional note; false: a typed reason. */
  keys: boolean;
}

/** The codes a person may choose; counts give their own reason. */
const CHOOSABLE = adjustmentReasons.filter((code) => code !== "r_count");

export interface ReasonDialogProps extends Omit<ReasonRequest, "question"> {
  question: ReactNode;
  /** The code chosen at first, with `keys`; "r_damaged" unless given. */
  firstCode?: string;
  /** The button that hands the reason on; "Save" unless given. */
  action?: { label: string; danger?: boolean };
  /** True while the caller works on the reason: the button waits. */
  busy?: boolean;
  onClose: () => void;
  onDone: (reason: string) => void;
}

export function ReasonDialog({ title, question, keys, firstCode, action, busy, onClose, onDone }: ReasonDialogProps) {
  const { t } = useApp();
  const [code, setCode] = useState<string>(firstCode ?? "r_damaged");
  const [text, setText] = useState("");
  const canSave = !busy && (keys || text.trim() !== "");
  const save = () => {
    if (!canSave) return;
    onDone(keys ? reasonWithNote(code, text) : text.trim());
  };
  return (
    <Modal onClose={onClose}>
      <ModalHead title={title} closeLabel={t("close")} onClose={onClose} />
      <form
        className="modal-body"
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        <p>{question}</p>
        {keys && (
          <div className="field">
            <label htmlFor="reason-code">{t("count_reason")}</label>
            <select id="reason-code" value={code} onChange={(e) => setCode(e.target.value)}>
              {CHOOSABLE.map((c) => (
                <option key={c} value={c}>
                  {t(c)}
                </option>
              ))}
            </select>
          </div>
        )}
        <div className="field">
          <label htmlFor="reason-text">{t(keys ? "sup_note" : "count_reason")}</label>
          <input id="reason-text" autoFocus value={text} onChange={(e) => setText(e.target.value)} />
        </div>
      </form>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={onClose}>
          {t("cancel")}
        </button>
        <button type="button" className={action?.danger ? "btn btn-danger" : "btn btn-pri"} disabled={!canSave} onClick={save}>
          {action?.label ?? t("save")}
        </button>
      </div>
    </Modal>
  );
}

/**
 * `ask` shows the dialog and settles with the reason, or null when it is
 * dismissed; the caller renders `dialog`. A new request dismisses an older one.
 */
export function useReasonDialog(): [(request: ReasonRequest) => Promise<string | null>, ReactNode] {
  const [ask, pending] = useAsk<ReasonRequest, string | null>(null);
  const dialog = pending ? (
    <ReasonDialog
      key={pending.id}
      {...pending.request}
      onClose={() => pending.settle(null)}
      onDone={(reason) => pending.settle(reason)}
    />
  ) : null;
  return [ask, dialog];
}
