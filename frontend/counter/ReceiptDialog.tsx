// The receipt of the sale just recorded: shown, printed on demand, and the
// door to each line's dispensing labels. It reads only the sale result and
// the app context.
import { useRef, useState } from "react";
import { formatRiel, formatUsd, rielFor } from "../ledger/money";
import type { SaleResult } from "../ledger/sales";
import { useApp } from "../shell/appContext";
import { printReceipt } from "../shell/printing";
import { usePrint } from "../shell/usePrint";
import { translate } from "../i18n";
import { Icon, Modal, ModalHead } from "../shell/ui";
import { dayTime } from "../i18n/dates";
import { packLabel } from "../ledger/units";
import { DispensingLabels, type DispensingLabelsProps } from "./DispensingLabels";
import { METHOD_KEY } from "./payment";
import { saleNumber } from "./saleNumber";

export interface ReceiptDialogProps {
  sale: SaleResult;
  productById: DispensingLabelsProps["productById"];
  onClose: () => void;
}

const plain = (cents: number) => (cents / 100).toFixed(2);
const once = (list: readonly string[]) => list.filter((b, i) => list.indexOf(b) === i);

export function ReceiptDialog({ sale, productById, onClose }: ReceiptDialogProps) {
  const { lang, rate, nameEn, nameKm, t } = useApp();
  // The sale's moment: a reprint or a language switch later keeps it.
  const [at] = useState(() => new Date());
  const [labelsFor, setLabelsFor] = useState<number | null>(null);
  const paper = useRef<HTMLDivElement>(null);
  const runPrint = usePrint();
  const number = saleNumber(sale.saleId);
  const name = (id: number) => productById(id)?.name ?? "";

  const print = () =>
    runPrint(async () => {
      const el = paper.current;
      if (!el || !el.isConnected) return;
      await printReceipt(number, el);
    });

  return (
    <>
      <Modal onClose={onClose}>
        <ModalHead title={t("receipt")} closeLabel={t("close")} onClose={onClose} />
        <div className="modal-body">
          <div className="receipt" ref={paper} data-testid="receipt">
            <div className="rc">
              {/* A name of any length takes at most two lines, on screen and on paper. */}
              <div className="rname clamp2">{nameKm}</div>
              <div className="clamp2">{nameEn}</div>
              <div>
                {dayTime(at, lang, true)} · #{number}
              </div>
            </div>
            <hr />
            {sale.lines.map((l, i) => (
              <div className="rl" key={i}>
                <span>
                  {name(l.productId)}
                  <br />
                  {l.enteredQty} × {plain(l.unitPriceCents)}
                  {l.uomLabel ? ` ${packLabel({ name_en: l.uomLabel, name_km: l.uomNameKm }, lang)}` : ""} <span className="khr">[{once(l.batchNos).join("+")}]</span>
                </span>
                <span>{plain(l.totalCents)}</span>
              </div>
            ))}
            <hr />
            {sale.discountCents > 0 && (
              <>
                <div className="rl">
                  <span>{t("subtotal")}</span>
                  <span>{plain(sale.subtotalCents)}</span>
                </div>
                <div className="rl">
                  <span>{t("discount")}</span>
                  <span>−{plain(sale.discountCents)}</span>
                </div>
              </>
            )}
            <div className="rl rtot">
              <span>{t("total")}</span>
              <span>{formatUsd(sale.totalCents)}</span>
            </div>
            <div className="rl">
              <span></span>
              <span>≈ {formatRiel(rielFor(sale.totalCents, rate), lang)}</span>
            </div>
            {sale.payments.length > 1 &&
              sale.payments.map((p, i) => (
                <div className="rl" key={i}>
                  <span>{t(METHOD_KEY[p.method] ?? p.method)}</span>
                  <span>{formatUsd(p.amountCents)}</span>
                </div>
              ))}
            {sale.changeCents > 0 && (
              <div className="rl">
                <span>{t("change")}</span>
                <span>
                  {formatUsd(sale.changeCents)} / {formatRiel(rielFor(sale.changeCents, rate), lang)}
                </span>
              </div>
            )}
            <hr />
            {/* An English receipt thanks in Khmer too; a Khmer one says it once. */}
            <div className="rc">{lang === "km" ? t("thanks") : `${t("thanks")} · ${translate("km", "thanks")}`}</div>
          </div>
          <div className="label-btns receipt-labels">
            {sale.lines.map((l, i) => (
              <button key={i} type="button" className="btn btn-out btn-sm" onClick={() => setLabelsFor(i)}>
                <Icon n="printer" /> {t("print_label")} · {name(l.productId)}
              </button>
            ))}
          </div>
        </div>
        <div className="modal-foot">
          <button type="button" className="btn btn-out" onClick={() => void print()}>
            <Icon n="printer" /> {t("print")}
          </button>
          <button type="button" className="btn btn-pri" onClick={onClose}>
            {t("done")}
          </button>
        </div>
      </Modal>
      {labelsFor !== null && (
        <DispensingLabels sale={sale} lineIndex={labelsFor} productById={productById} onClose={() => setLabelsFor(null)} />
      )}
    </>
  );
}
