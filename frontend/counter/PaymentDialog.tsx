// Taking payment for the cart: one method (cash with quick amounts, or a
// transfer with its reference) or a split over several. It writes nothing;
// the register records the sale with what Complete sale hands back.
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { formatRiel, formatUsd, rielFieldText, rielFor, toCents, usdFieldText } from "../ledger/money";
import type { PaymentMethod } from "../ledger/sales";
import { useApp } from "../shell/appContext";
import { publishDisplay } from "../shell/display";
import { useScanner } from "../shell/scanner";
import { Icon, Modal, ModalHead, RielInput, UsdInput } from "../shell/ui";
import {
  isCash,
  METHOD_KEY,
  METHODS,
  nextRow,
  oneMethod,
  quickAmounts,
  referenceOk,
  splitPayment,
  type PaymentChoice,
  type SplitRow,
} from "./payment";

export type { PaymentChoice };

export interface PaymentDialogProps {
  totalCents: number;
  onClose: () => void;
  onConfirm: (choice: PaymentChoice) => void;
}

const NO_FILL = { autoComplete: "off", autoCorrect: "off", spellCheck: false, autoCapitalize: "off" } as const;

export function PaymentDialog({ totalCents, onClose, onConfirm }: PaymentDialogProps) {
  const { rate, lang, t } = useApp();
  const [split, setSplit] = useState(false);
  const [method, setMethod] = useState<PaymentMethod>("cashUSD");
  const [tendered, setTendered] = useState("");
  const [reference, setReference] = useState("");
  const [rows, setRows] = useState<SplitRow[]>([{ method: "cashUSD", amount: "", reference: "" }]);
  const ids = useId();

  const one = useMemo(() => oneMethod(method, tendered, reference, totalCents, rate), [method, tendered, reference, totalCents, rate]);
  const many = useMemo(() => splitPayment(rows, totalCents, rate), [rows, totalCents, rate]);
  const figures = split ? many : one;

  // A scan typed into the tendered amount is a barcode, never money: it is dropped.
  useScanner(() => undefined, true, { inFields: true });
  const issueLine = (key: string | null) =>
    key && (
      <small className="field-line bad money-note" role="alert">
        {t(key)}
      </small>
    );

  useEffect(() => {
    void publishDisplay({ tenderedCents: figures.tenderedCents, changeCents: figures.changeCents });
  }, [figures.tenderedCents, figures.changeCents]);
  // Only the money received leaves the display; the change of a recorded sale stays on it.
  useEffect(() => () => void publishDisplay({ tenderedCents: null }), []);
  // A payment given up takes its change along: no sale stands behind it.
  const cancel = () => {
    void publishDisplay({ tenderedCents: null, changeCents: null });
    onClose();
  };

  const rielText = (cents: number) => `≈ ${formatRiel(rielFor(cents, rate), lang)}`;
  const changeBox = (label: string, cents: number, short: boolean) => (
    <div className={short ? "change-box short" : "change-box"} data-testid="change-box">
      <span className="cl">{label}</span>
      <span>
        <span className="cv">{formatUsd(cents)}</span>
        <span className="khr pay-khr">
          {rielText(cents)} {t("in_khr")}
        </span>
      </span>
    </div>
  );

  const chooseMethod = (m: PaymentMethod) => {
    setMethod(m);
    setTendered("");
  };
  const setRow = (i: number, patch: Partial<SplitRow>) => setRows((rs) => rs.map((r, j) => (j === i ? { ...r, ...patch } : r)));

  const oneBody = () => {
    if (!isCash(method)) {
      return (
        <>
          <p className="pay-note">
            {t(METHOD_KEY[method])} · {formatUsd(totalCents)}
          </p>
          <div className="field">
            <label htmlFor={`${ids}-ref`}>{t("ref_label")}</label>
            <input
              id={`${ids}-ref`}
              autoFocus
              {...NO_FILL}
              placeholder={t("ref_short")}
              value={reference}
              onChange={(e) => setReference(e.target.value)}
            />
            <small className="hint">{t("ref_note")}</small>
          </div>
        </>
      );
    }
    const riel = method === "cashKHR";
    const Input = riel ? RielInput : UsdInput;
    return (
      <>
        <div className="field">
          <label>
            {t("tendered")} ({riel ? "៛" : "$"})
          </label>
          <Input
            value={tendered}
            onChange={setTendered}
            invalid={one.issues[0] !== null}
            lang={lang}
            placeholder={riel ? rielFieldText(rielFor(totalCents, rate), lang) : usdFieldText(totalCents)}
          />
          {issueLine(one.issues[0])}
        </div>
        <div className="quick-amts">
          {quickAmounts(method, totalCents, rate).map((a) => (
            <button key={a} type="button" className="btn btn-out btn-sm" onClick={() => setTendered(riel ? rielFieldText(a, lang) : String(a))}>
              {riel ? formatRiel(a, lang) : formatUsd(toCents(a))}
            </button>
          ))}
        </div>
        {changeBox(one.short ? t("short_by") : t("change"), one.shownCents, one.short)}
      </>
    );
  };

  const splitBody = () => (
    <>
      {rows.map((r, i) => (
        <div className="split-row" key={i}>
          <select
            aria-label={t("choose_payment")}
            value={r.method}
            onChange={(e) => setRow(i, { method: e.target.value as PaymentMethod, amount: "" })}
          >
            {METHODS.map((m) => (
              <option key={m} value={m}>
                {t(METHOD_KEY[m])}
              </option>
            ))}
          </select>
          {r.method === "cashKHR" ? (
            <RielInput
              aria-label={t(METHOD_KEY[r.method])}
              lang={lang}
              value={r.amount}
              invalid={many.issues[i] !== null}
              onChange={(amount) => setRow(i, { amount })}
            />
          ) : (
            <UsdInput aria-label={t(METHOD_KEY[r.method])} value={r.amount} invalid={many.issues[i] !== null} onChange={(amount) => setRow(i, { amount })} />
          )}
          {!isCash(r.method) && (
            <input
              className={referenceOk(r.reference) ? "split-ref" : "split-ref bad"}
              aria-label={t("ref_label")}
              placeholder={t("ref_short")}
              {...NO_FILL}
              value={r.reference}
              onChange={(e) => setRow(i, { reference: e.target.value })}
            />
          )}
          <button
            type="button"
            className="xbtn"
            aria-label={t("remove_line")}
            disabled={rows.length === 1}
            onClick={() => setRows((rs) => rs.filter((_, j) => j !== i))}
          >
            <Icon n="x" />
          </button>
          {issueLine(many.issues[i])}
        </div>
      ))}
      <button type="button" className="btn btn-ghost btn-sm" onClick={() => setRows((rs) => [...rs, nextRow(rs, totalCents, rate, lang)])}>
        <Icon n="plus" /> {t("add_payment")}
      </button>
      {changeBox(many.short ? t("remaining") : t("change"), many.shownCents, many.short)}
      {many.needsCash && <p className="field-line bad">{t("change_needs_cash")}</p>}
    </>
  );

  // Complete reads the latest figures, not those of the render it was pressed in.
  const latest = useRef(figures);
  latest.current = figures;

  return (
    <Modal onClose={cancel}>
      <ModalHead title={t("pay")} closeLabel={t("close")} onClose={cancel} />
      <div className="modal-body pay-body">
        <div className="trow grand pay-total">
          <span>{t("total")}</span>
          <span>
            <span className="num">{formatUsd(totalCents)}</span>
            <span className="khr pay-khr">{rielText(totalCents)}</span>
          </span>
        </div>
        <div className="pay-choose">
          <span className="field-label">{t("choose_payment")}</span>
          <button type="button" className={split ? "chip on" : "chip"} aria-pressed={split} onClick={() => setSplit((s) => !s)}>
            {t("split_payment")}
          </button>
        </div>
        {!split && (
          <div className="paygrid">
            {METHODS.map((m) => (
              <button key={m} type="button" className={m === method ? "payopt on" : "payopt"} aria-pressed={m === method} onClick={() => chooseMethod(m)}>
                <Icon n={isCash(m) ? "cash" : "wallet"} /> {t(METHOD_KEY[m])}
              </button>
            ))}
          </div>
        )}
        {split ? splitBody() : oneBody()}
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={cancel}>
          {t("cancel")}
        </button>
        <button type="button" className="btn btn-pri" disabled={!figures.canComplete} onClick={() => latest.current.canComplete && onConfirm(latest.current.choice)}>
          {t("complete_sale")}
        </button>
      </div>
    </Modal>
  );
}
