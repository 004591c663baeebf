// Writes off everything left of one batch, with a reason. The inventory
// screen and the alerts screen both open it.
import { localDate } from "../data/time";
import { isNoExpiry } from "../ledger/packUnits";
import type { BatchRow } from "../ledger/stock";
import { errorText } from "../ledger/refusals";
import { writeOffBatch } from "../ledger/stockAdjust";
import { countSentence } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import { useBusy, useToast } from "../shell/ui";
import { ReasonDialog } from "./reasonDialog";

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
  const today = useToday();
  const toast = useToast();
  const [busy, run] = useBusy();

  const submit = (reason: string) =>
    run(async () => {
      try {
        await writeOffBatch(db, { batchId: batch.id, reason, userId: user.id });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      onDone();
    });

  return (
    <ReasonDialog
      title={t("write_off")}
      question={
        <>
          {countSentence(tf, "write_off_q", batch.qty_remaining, { b: batch.batch_no })} <b>{productName}</b>
        </>
      }
      keys
      firstCode={defaultWriteOffCode(batch.expiry, today)}
      action={{ label: t("write_off"), danger: true }}
      busy={busy}
      onClose={onClose}
      onDone={(reason) => void submit(reason)}
    />
  );
}
