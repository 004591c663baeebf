// The dialog in which the seller says which batch was handed over, or leaves
// it to earliest expiry first. It lists the batches the sale may take, with
// their whole remaining stock: what other cart lines take is not subtracted.
import { useEffect, useState } from "react";
import { batchesOf, type BatchRow } from "../ledger/stock";
import { unitCount } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import { Modal, ModalHead } from "../shell/ui";
import { monthYear } from "../i18n/dates";
import { sellableBatches } from "./batchPreview";

export function BatchPicker({
  productName,
  productId,
  unit,
  value,
  onClose,
  onPick,
}: {
  productName: string;
  productId: number;
  unit: string;
  value: number | null;
  onClose: () => void;
  onPick: (batchId: number | null) => void;
}) {
  const { db, lang, t } = useApp();
  const today = useToday();
  const [batches, setBatches] = useState<BatchRow[]>([]);
  useEffect(() => {
    let live = true;
    batchesOf(db, productId).then(
      (rows) => {
        if (live) setBatches(sellableBatches(rows, today));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [db, productId, today]);

  return (
    <Modal onClose={onClose}>
      <ModalHead title={t("pick_batch")} closeLabel={t("close")} onClose={onClose} />
      <div className="modal-body">
        <p className="bp-name">{productName}</p>
        <div className="bp-list">
          <button
            type="button"
            className={value === null ? "batch-radio on" : "batch-radio"}
            aria-pressed={value === null}
            onClick={() => onPick(null)}
          >
            <span className="bp-no">FEFO</span>
            <span className="bp-sub">{t("suggested_batch")}</span>
          </button>
          {batches.map((b) => (
            <button
              key={b.id}
              type="button"
              className={b.id === value ? "batch-radio on" : "batch-radio"}
              aria-pressed={b.id === value}
              onClick={() => onPick(b.id)}
            >
              <span className="bp-no mono">{b.batch_no}</span>
              <span className="bp-sub">
                {monthYear(b.expiry, lang)} · {unitCount(b.qty_remaining, unit, lang)}
              </span>
            </button>
          ))}
        </div>
      </div>
    </Modal>
  );
}
