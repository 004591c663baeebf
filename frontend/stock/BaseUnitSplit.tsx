// The owner's "Sell smaller units" section: turns a stored product into a
// smaller base unit. It works on the product as stored, never on the form.
import { useState } from "react";
import { centsBeyond, formatRiel, formatUsd, qtyBeyond, rielFor } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { rebaseProduct } from "../ledger/products";
import type { ProductFields } from "../ledger/catalogue";
import { useApp } from "../shell/appContext";
import { FieldNote, useBusy, useQuestion, useToast } from "../shell/ui";
import { typedDigits } from "../ledger/amount";
import { pluralUnit, qtyText, unitWord } from "../ledger/units";
import { centsFromTyped, DualCurrencyInput, type Currency } from "./DualCurrencyInput";
import { wholeOf } from "./packSizes";

export interface BaseUnitSplitProps {
  existing: ProductFields | null;
  /** The product's sellable stock as the editor loaded it. */
  stockQty: number;
  onSaved: (withStock: boolean, productId: number) => void;
}

export function BaseUnitSplit({ existing, stockQty, onSaved }: BaseUnitSplitProps) {
  const { db, lang, rate, user, t, tf } = useApp();
  const toast = useToast();
  const [open, setOpen] = useState(false);
  const [newUnit, setNewUnit] = useState("");
  const [factorText, setFactorText] = useState("");
  const [price, setPrice] = useState("");
  const [cur, setCur] = useState<Currency>("usd");
  const [converting, runConvert] = useBusy();
  const [ask, question] = useQuestion();

  if (existing === null || user.role !== "owner") return null;
  const product = existing;
  // The base unit as every screen names it, in the screen's language.
  const unit = unitWord(product.unit, lang);
  const factor = wholeOf(factorText);
  const cents = centsFromTyped(price, cur, rate);
  const nu = newUnit.trim();
  const valid = nu !== "" && factor >= 2 && !qtyBeyond(factor) && cents > 0 && !centsBeyond(cents);

  const convert = () =>
    runConvert(async () => {
      // Read again at the press: the button's state may lag a fast hand.
      if (!valid) return toast(t("split_new_unit"), "warn");
      const text = tf("split_confirm", { p: product.name, u: unit, f: qtyText(factor), nu: pluralUnit(nu, lang, factor) });
      if (!(await ask({ title: t("split_go"), text, yes: t("split_go"), no: t("cancel"), closeLabel: t("close") }))) return;
      try {
        await rebaseProduct(db, { productId: product.id, newUnitLabel: nu, factor, newPriceCents: cents, byUserId: user.id });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      toast(t("split_done"), "good");
      onSaved(false, product.id);
    });

  if (!open) {
    return (
      <section className="card mf-split">
        <button type="button" className="linkbtn mf-split-open" onClick={() => setOpen(true)}>
          {t("split_pack")}
        </button>
      </section>
    );
  }

  return (
    <section className="card mf-split">
      <h2 className="sec-head">{t("split_title")}</h2>
      <p className="note">{tf("split_explain", { u: unit })}</p>
      <div className="form-grid">
        <div className="field">
          <label htmlFor="mf-split-unit">{t("split_new_unit")}</label>
          <input id="mf-split-unit" value={newUnit} placeholder={lang === "km" ? "គ្រាប់" : "tablet"} onChange={(e) => setNewUnit(e.target.value)} />
        </div>
        <div className="field">
          <label htmlFor="mf-split-factor">{tf("split_factor", { u: unit })}</label>
          <input
            id="mf-split-factor"
            inputMode="numeric"
            value={factorText}
            placeholder="10"
            onChange={(e) => setFactorText(typedDigits(e.target.value))}
          />
          {qtyBeyond(factor) && <FieldNote>{t("amount_too_big")}</FieldNote>}
        </div>
        <div className="field">
          <label htmlFor="mf-split-price">{t("split_new_price")}</label>
          <DualCurrencyInput id="mf-split-price" value={price} currency={cur} onCurrency={setCur} onChange={setPrice} />
          {cents > 0 && (
            <span className="hint mono mf-other-cur">
              {cur === "khr"
                ? `${tf("stored_as", { v: formatUsd(cents) })} ≈ ${formatRiel(rielFor(cents, rate), lang)}`
                : `≈ ${formatRiel(rielFor(cents, rate), lang)}`}
            </span>
          )}
        </div>
      </div>
      {factor >= 2 && nu !== "" && (
        <p className="note mf-split-preview">{tf("split_preview", { n: qtyText(stockQty), u: pluralUnit(product.unit, lang, stockQty), m: qtyText(stockQty * factor), nu: pluralUnit(nu, lang, stockQty * factor) })}</p>
      )}
      <div className="mf-sec-foot">
        <button type="button" className="btn btn-out" onClick={() => setOpen(false)}>
          {t("cancel")}
        </button>
        <button type="button" className="btn btn-pri" disabled={!valid || converting} onClick={() => void convert()}>
          {t("split_go")}
        </button>
      </div>
      {question}
    </section>
  );
}
