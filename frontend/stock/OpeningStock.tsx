// The editor's "Stock received" section: what came in with the product, in the
// base unit or a pack bought by, with one batch number, expiry and supplier.
import { useState } from "react";
import { suppliers } from "../ledger/catalogue";
import { addSupplier } from "../ledger/suppliers";
import { qtyBeyond } from "../ledger/money";
import { qtyText, unitCount } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { FieldNote, Icon, TableWrap, useBusy, useToast } from "../shell/ui";
import { typedDigits } from "../ledger/amount";
import { DualCurrencyInput } from "./DualCurrencyInput";
import { AddRowBar, RemoveCell } from "./PackRows";
import { isBlankPack, newStockRow, packRowName, stockFactor, wholeOf, type EnteredStock, type PackRow, type StockRow } from "./packSizes";

export interface StockForm {
  rows: StockRow[];
  batchNo: string;
  expiry: string;
  noExpiry: boolean;
}

export const emptyStockForm = (isNew: boolean): StockForm => ({
  rows: isNew ? [newStockRow()] : [],
  batchNo: "",
  expiry: "",
  noExpiry: false,
});

export interface SupplierChoice {
  id: number;
  name: string;
}

export interface OpeningStockProps {
  form: StockForm;
  onForm: (update: (form: StockForm) => StockForm) => void;
  packs: readonly PackRow[];
  isNew: boolean;
  /** True while stock is entered: the expiry and supplier are then required. */
  entered: boolean;
  unitTitle: string;
  /** The base unit's word, singular, or the word for "Unit". */
  unitWord: string;
  supplierList: readonly SupplierChoice[];
  supplierId: number | null;
  onSupplierList: (list: SupplierChoice[]) => void;
  onSupplier: (id: number) => void;
  expiryBad: boolean;
  supplierBad: boolean;
  onClearFlag: (flag: "expiry" | "supplier") => void;
}

export function OpeningStock(props: OpeningStockProps) {
  const { form, onForm, packs, entered, unitTitle, unitWord, supplierList, supplierId } = props;
  const { db, lang, user, t } = useApp();
  const toast = useToast();
  const [newName, setNewName] = useState<string | null>(null);
  const [adding, runAdd] = useBusy();
  const buyable = packs.filter((p) => !isBlankPack(p) && p.purchasable && wholeOf(p.qty) > 1);

  const changeRow = (key: string, patch: Partial<StockRow>) =>
    onForm((f) => ({ ...f, rows: f.rows.map((r) => (r.key === key ? { ...r, ...patch } : r)) }));

  const saveSupplier = () =>
    runAdd(async () => {
      const name = (newName ?? "").trim();
      if (name === "") return setNewName(null);
      try {
        const id = await addSupplier(db, { name, byUserId: user.id });
        props.onSupplierList(await suppliers(db));
        props.onSupplier(id);
        props.onClearFlag("supplier");
        setNewName(null);
        toast(t("supplier_added"), "good");
      } catch {
        toast(`${t("supplier")} ✗`, "warn");
      }
    });

  return (
    <section className="card mf-stock">
      <div className="mf-sec-head">
        <h2 className="sec-head">{t("stock_received")}</h2>
        {!props.isNew && form.rows.length === 0 && (
          <button type="button" className="btn btn-out btn-sm" onClick={() => onForm((f) => ({ ...f, rows: [newStockRow()] }))}>
            <Icon n="plus" s={15} />
            {t("add_stock")}
          </button>
        )}
      </div>
      {form.rows.length > 0 && (
        <>
          <TableWrap>
            <table className="mf-stock-table">
              <thead>
                <tr>
                  <th>{t("quantity")}</th>
                  <th>{t("unit_word")}</th>
                  <th>{t("total_cost_optional")}</th>
                  <th>{t("adds_to_stock")}</th>
                  <th aria-label={t("cancel")} />
                </tr>
              </thead>
              <tbody>
                {form.rows.map((r) => {
                  const adds = wholeOf(r.qty) * stockFactor(r, packs);
                  return (
                    <tr key={r.key} data-stock={r.key}>
                      <td>
                        <input
                          className="mf-qty"
                          inputMode="numeric"
                          value={r.qty}
                          placeholder="20"
                          aria-label={t("quantity")}
                          onChange={(e) => changeRow(r.key, { qty: typedDigits(e.target.value) })}
                        />
                        {qtyBeyond(adds) && <FieldNote>{t("amount_too_big")}</FieldNote>}
                      </td>
                      <td>
                        <select value={r.unit} aria-label={t("unit_word")} onChange={(e) => changeRow(r.key, { unit: e.target.value })}>
                          <option value="base">{unitTitle}</option>
                          {buyable.map((p) => (
                            <option key={p.key} value={p.key}>
                              {packRowName(p, lang) || t("unit_word")}
                            </option>
                          ))}
                        </select>
                      </td>
                      <td>
                        <DualCurrencyInput
                          value={r.cost}
                          currency={r.cur}
                          onCurrency={(cur) => changeRow(r.key, { cur })}
                          onChange={(cost) => changeRow(r.key, { cost })}
                        />
                      </td>
                      <td className="num mf-adds">{adds > 0 ? unitCount(adds, unitWord, lang) : "—"}</td>
                      <RemoveCell onRemove={() => onForm((f) => ({ ...f, rows: f.rows.filter((x) => x.key !== r.key) }))} />
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </TableWrap>
          <AddRowBar
            label={t("add_another_unit")}
            hint={t("stock_rows_note")}
            onAdd={() => onForm((f) => ({ ...f, rows: [...f.rows, newStockRow()] }))}
          />
          <div className="form-grid">
            <div className="field">
              <label htmlFor="mf-batch">{t("batch_number")}</label>
              <input id="mf-batch" value={form.batchNo} placeholder="LOT-0001" onChange={(e) => onForm((f) => ({ ...f, batchNo: e.target.value }))} />
            </div>
            <div className={["field", entered && !form.noExpiry ? "req" : "", props.expiryBad ? "bad" : ""].filter(Boolean).join(" ")}>
              <label htmlFor="mf-expiry">{t("expiry")}</label>
              <div className="mf-expiry">
                <input
                  id="mf-expiry"
                  type="date"
                  value={form.expiry}
                  disabled={form.noExpiry}
                  onChange={(e) => {
                    const expiry = e.target.value;
                    onForm((f) => ({ ...f, expiry }));
                    props.onClearFlag("expiry");
                  }}
                />
                <label className="mf-noexp">
                  <input type="checkbox" checked={form.noExpiry} onChange={(e) => {
                    const noExpiry = e.target.checked;
                    onForm((f) => ({ ...f, noExpiry }));
                  }} />
                  {t("no_expiry")}
                </label>
              </div>
            </div>
            <div className={["field", entered ? "req" : "", props.supplierBad ? "bad" : ""].filter(Boolean).join(" ")}>
              <label htmlFor="mf-supplier">{t("supplier")}</label>
              <div className="mf-supplier">
                {newName === null ? (
                  <>
                    <select
                      id="mf-supplier"
                      value={supplierId ?? ""}
                      onChange={(e) => {
                        props.onSupplier(Number(e.target.value));
                        props.onClearFlag("supplier");
                      }}
                    >
                      {supplierList.length === 0 && <option value="">—</option>}
                      {supplierList.map((s) => (
                        <option key={s.id} value={s.id}>
                          {s.name}
                        </option>
                      ))}
                    </select>
                    <button type="button" className="btn btn-out btn-sm" title={t("new_supplier")} aria-label={t("new_supplier")} onClick={() => setNewName("")}>
                      <Icon n="plus" s={15} />
                    </button>
                  </>
                ) : (
                  <>
                    <input
                      id="mf-supplier"
                      autoFocus
                      value={newName}
                      placeholder={t("new_supplier")}
                      onChange={(e) => setNewName(e.target.value)}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") {
                          e.preventDefault();
                          void saveSupplier();
                        } else if (e.key === "Escape") {
                          e.preventDefault();
                          setNewName(null);
                        }
                      }}
                    />
                    <button type="button" className="btn btn-out btn-sm" aria-label={t("save")} disabled={adding} onClick={() => void saveSupplier()}>
                      <Icon n="check" s={15} />
                    </button>
                    <button type="button" className="btn btn-out btn-sm" aria-label={t("cancel")} onClick={() => setNewName(null)}>
                      <Icon n="x" s={15} />
                    </button>
                  </>
                )}
              </div>
            </div>
          </div>
        </>
      )}
    </section>
  );
}

/** The preview's lines for the entered rows: "2 boxes of 100 × 100" beside the base units they add. */
export function OpeningStockPreview({ entered, unitWord }: { entered: readonly EnteredStock[]; unitWord: string }) {
  const { lang, t } = useApp();
  return (
    <div className="mf-pv-rows">
      {entered.map((e) => {
        const word = e.pack ? (packRowName(e.pack, lang) || t("unit_word")).toLowerCase() : unitWord;
        return (
          <div className="kv" key={e.row.key}>
            <span>
              {unitCount(e.qty, word, lang)}
              {e.factor > 1 ? ` × ${qtyText(e.factor)}` : ""}
            </span>
            <b className="num">{qtyText(e.qty * e.factor)}</b>
          </div>
        );
      })}
    </div>
  );
}
