// Money paid out: an expense, a supplier payment or a withdrawal, in dollars
// or riel, from the drawer or from outside it. Only a drawer payment lowers
// what the drawer should hold; the ledger decides that, not this dialog.
import { useState } from "react";
import { recordExpense, type ExpenseKind, type ExpenseSource } from "../ledger/cash";
import { centsBeyond, centsForRiel, rielBeyond, toCents, toNoteRiel } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { useApp } from "../shell/appContext";
import { useScanner } from "../shell/scanner";
import { Modal, ModalHead, RielInput, UsdInput, useBusy, useToast } from "../shell/ui";
import { parseAmount } from "../ledger/amount";

export interface ExpenseDialogProps {
  onClose: () => void;
  onSaved: () => void;
}

type Currency = "usd" | "khr";

const KINDS: readonly { kind: ExpenseKind; key: "expense" | "payment" | "withdrawal" }[] = [
  { kind: "EXPENSE", key: "expense" },
  { kind: "SUPPLIER_PAY", key: "payment" },
  { kind: "WITHDRAWAL", key: "withdrawal" },
];

/** The typed amount as cents (and riel, for riel: to the nearest 100); cents are NaN when it does not read. */
export function expenseAmount(text: string, currency: Currency, rate: number): { cents: number; khr: number | null } {
  const n = parseAmount(text, currency);
  if (currency === "usd") return { cents: toCents(n), khr: null };
  const khr = toNoteRiel(n);
  return { cents: centsForRiel(khr, rate), khr };
}

export function ExpenseDialog({ onClose, onSaved }: ExpenseDialogProps) {
  const { db, rate, lang, user, t } = useApp();
  const toast = useToast();
  const [kind, setKind] = useState<ExpenseKind>("EXPENSE");
  const [description, setDescription] = useState("");
  const [amount, setAmount] = useState("");
  const [currency, setCurrency] = useState<Currency>("usd");
  const [source, setSource] = useState<ExpenseSource>("drawer");
  const [badDesc, setBadDesc] = useState(false);
  const [badAmount, setBadAmount] = useState(false);
  const [tooBig, setTooBig] = useState(false);
  const [busy, run] = useBusy();

  // A scan typed into the amount must not land there.
  useScanner(() => undefined, true, { inFields: true });

  const save = () =>
    void run(async () => {
      const { cents, khr } = expenseAmount(amount, currency, rate);
      const text = description.trim();
      const descMissing = text === "";
      const huge = centsBeyond(cents) || (khr !== null && rielBeyond(khr));
      const amountWrong = !(Number.isFinite(cents) && cents > 0) || huge;
      setBadDesc(descMissing);
      setBadAmount(amountWrong);
      setTooBig(huge);
      if (descMissing || amountWrong) return;
      try {
        await recordExpense(db, {
          kind,
          description: text,
          amountCents: cents,
          ...(khr === null ? {} : { amountKhr: khr }),
          source,
          userId: user.id,
        });
      } catch (e) {
        // What was typed stays, so the save can simply be tried again.
        toast(errorText(e, lang), "warn");
        return;
      }
      onSaved();
    });

  const Money = currency === "usd" ? UsdInput : RielInput;
  return (
    <Modal onClose={onClose}>
      <ModalHead title={t("add_expense")} closeLabel={t("close")} onClose={onClose} />
      <div
        className="modal-body expense-form"
        onKeyDown={(e) => {
          if (e.key !== "Enter" || !(e.target instanceof HTMLInputElement)) return;
          e.preventDefault();
          save();
        }}
      >
        <label className="field">
          <span className="field-lbl">{t("type")}</span>
          <select value={kind} onChange={(e) => setKind(e.target.value as ExpenseKind)}>
            {KINDS.map((k) => (
              <option key={k.kind} value={k.kind}>
                {t(k.key)}
              </option>
            ))}
          </select>
        </label>
        <label className={badDesc ? "field bad" : "field"}>
          <span className="field-lbl">{t("expense_desc")} *</span>
          <input
            autoFocus
            value={description}
            placeholder={t("expense_desc_eg")}
            aria-invalid={badDesc || undefined}
            onChange={(e) => {
              setDescription(e.target.value);
              setBadDesc(false);
            }}
          />
        </label>
        <div className="expense-amount">
          <label className={badAmount ? "field bad" : "field"} data-invalid={badAmount || undefined}>
            <span className="field-lbl">{t("amount")} *</span>
            <Money
              value={amount}
              say={t}
              tooBig={tooBig}
              lang={lang}
              onChange={(text) => {
                setAmount(text);
                setBadAmount(false);
                setTooBig(false);
              }}
            />
          </label>
          <select
            aria-label="$ / ៛"
            value={currency}
            onChange={(e) => {
              setCurrency(e.target.value as Currency);
              setAmount("");
            }}
          >
            <option value="usd">$</option>
            <option value="khr">៛</option>
          </select>
        </div>
        <label className="field">
          <span className="field-lbl">{t("paid_from")}</span>
          <select value={source} onChange={(e) => setSource(e.target.value as ExpenseSource)}>
            <option value="drawer">{t("paid_from_drawer")}</option>
            <option value="external">{t("paid_from_outside")}</option>
          </select>
        </label>
        <span className="hint expense-src-hint">{t(source === "drawer" ? "paid_from_drawer_note" : "paid_from_outside_note")}</span>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={onClose}>
          {t("cancel")}
        </button>
        <button type="button" className="btn btn-pri" disabled={busy} onClick={save}>
          {t("record")}
        </button>
      </div>
    </Modal>
  );
}
