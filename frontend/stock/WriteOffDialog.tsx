// Writes off everything left of one batch, with a reason. The inventory
// screen and the alerts screen both open it.
import { useState } from "react";
import { localDate } from "../data/time";
import { isNoExpiry } from "../ledger/packUnits";
import type { BatchRow } from "../ledger/queries";
import { adjustmentReasons, reasonWithNote } from "../ledger/reasonCodes";
import { errorText } from "../ledger/refusals";
import { writeOffBatch } from "../ledger/stockAdjust";
import { useApp } from "../shell/appContext";
import { Modal, ModalHead, useBusy, useToast } from "../shell/ui";

/** A count's own reason is never chosen by hand. */
const WRITE_OFF_CODES = adjustmentReasons.filter((code) => code !== "r_count");

/** Expired on or before today (dates compare as text); a batch without expiry never is. */
export function defaultWriteOffCode(expiry: string | null | undefined, today: string = localDate()): "r_expired" | "r_damaged" {
  return expiry && !isNoExpiry(expiry) && expiry <= today ? "r_expired" : "r_damaged";
}

export interface WriteOffDialogProps {
  batch: Pick<BatchRow, "id" | "batch_no" | "expiry" | "qty_remaining">;
  productName: string;
  onClose: () => void;
  onDone: () => void;
}

export function WriteOffDialog({ batch, productName, onClose, onDone }: WriteOffDialogProps) {
  const { db, lang, user, t, tf } = useApp();
  const toast = useToast();
  const [code, setCode] = useState<string>(() => defaultWriteOffCode(batch.expiry));
  const [note, setNote] = useState("");
  const [busy, run] = useBusy();

  const submit = () =>
    run(async () => {
      try {
        await writeOffBatch(db, { batchId: batch.id, reason: reasonWithNote(code, note), userId: user.id });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      onDone();
    });

  return (
    <Modal onClose={onClose}>
      <ModalHead title={t("write_off")} closeLabel={t("close")} onClose={onClose} />
      <form
        className="modal-body"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <p>
          {tf("write_off_q", { n: batch.qty_remaining, b: batch.batch_no })} <b>{productName}</b>
        </p>
        <div className="field">
          <label htmlFor="wo-reason">{t("count_reason")}</label>
          <select id="wo-reason" value={code} onChange={(e) => setCode(e.target.value)}>
            {WRITE_OFF_CODES.map((c) => (
              <option key={c} value={c}>
                {t(c)}
              </option>
            ))}
          </select>
        </div>
        <div className="field">
          <label htmlFor="wo-note">{t("sup_note")}</label>
          <input id="wo-note" value={note} onChange={(e) => setNote(e.target.value)} />
        </div>
      </form>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={onClose}>
          {t("cancel")}
        </button>
        <button type="button" className="btn btn-danger" disabled={busy} onClick={() => void submit()}>
          {t("write_off")}
        </button>
      </div>
    </Modal>
  );
}
