// The editor's "Units & pack sizes" table: the base unit, then one row per
// pack size with its factor, price, optional barcode and Buy/Sell ticks.
import { formatRiel, formatUsd, qtyBeyond, rielFor } from "../ledger/money";
import { useApp } from "../shell/appContext";
import { FieldNote, Icon, TableWrap } from "../shell/ui";
import { latinDigits, typedDigits } from "../ledger/amount";
import { DualCurrencyInput } from "./DualCurrencyInput";
import { duplicateNames, newPackRow, packCents, wholeOf, type PackRow } from "./packSizes";

export interface PackRowsProps {
  rows: PackRow[];
  onRows: (update: (rows: PackRow[]) => PackRow[]) => void;
  /** Drops a row; the editor puts a saved id on the removed list and frees stock rows using it. */
  onRemove: (row: PackRow) => void;
  unitTitle: string;
  unitPlural: string;
  basePriceCents: number;
}

const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export function PackRows({ rows, onRows, onRemove, unitTitle, unitPlural, basePriceCents }: PackRowsProps) {
  const { lang, rate, t, tf } = useApp();
  const twice = duplicateNames(rows);
  const change = (key: string, patch: Partial<PackRow>) => onRows((list) => list.map((r) => (r.key === key ? { ...r, ...patch } : r)));

  return (
    <section className="card mf-packs">
      <h2 className="sec-head">{t("units_packs")}</h2>
      <TableWrap>
        <table className="mf-pack-table">
          <thead>
            <tr>
              <th>{t("unit_word")}</th>
              <th>{capitalised(tf("per_unit", { u: unitPlural }))}</th>
              <th>{t("selling_price")}</th>
              <th>{t("buy_flag")}</th>
              <th>{t("sell_flag")}</th>
              <th aria-label={t("cancel")} />
            </tr>
          </thead>
          <tbody>
            <tr className="mf-base-row">
              <td>
                <b>{unitTitle}</b>
                <span className="hint">{t("base_row_hint")}</span>
              </td>
              <td className="num">1</td>
              <td className="num">{basePriceCents > 0 ? formatUsd(basePriceCents) : "—"}</td>
              <td>
                <input type="checkbox" checked disabled aria-label={t("buy_flag")} />
              </td>
              <td>
                <input type="checkbox" checked disabled aria-label={t("sell_flag")} />
              </td>
              <td />
            </tr>
            {rows.map((r) => {
              const cents = packCents(r, rate);
              return (
                <tr key={r.key} data-pack={r.key}>
                  <td className="mf-pack-names">
                    <span className={twice.has(r.key) ? "field bad" : "field"}>
                      <input
                        value={r.nameEn}
                        placeholder={lang === "km" ? "ប្រអប់ 100" : "box of 100"}
                        aria-label={t("pack_name")}
                        aria-invalid={twice.has(r.key) || undefined}
                        onChange={(e) => change(r.key, { nameEn: e.target.value })}
                      />
                    </span>
                    <input
                      lang="km"
                      value={r.nameKm}
                      placeholder={t("pack_name_km")}
                      aria-label={t("pack_name_km")}
                      onChange={(e) => change(r.key, { nameKm: e.target.value })}
                    />
                    {r.bcOpen ? (
                      <input
                        className="mono"
                        inputMode="numeric"
                        value={r.barcode}
                        placeholder="8851234500017"
                        aria-label={t("barcode")}
                        autoFocus={r.barcode === ""}
                        onChange={(e) => change(r.key, { barcode: latinDigits(e.target.value) })}
                      />
                    ) : (
                      <button type="button" className="linkbtn mf-add-bc" onClick={() => change(r.key, { bcOpen: true })}>
                        {t("add_barcode")}
                      </button>
                    )}
                  </td>
                  <td>
                    <input
                      className="mf-factor"
                      inputMode="numeric"
                      value={r.qty}
                      placeholder="10"
                      aria-label={capitalised(tf("per_unit", { u: unitPlural }))}
                      onChange={(e) => change(r.key, { qty: typedDigits(e.target.value) })}
                    />
                    {qtyBeyond(wholeOf(r.qty)) && <FieldNote>{t("amount_too_big")}</FieldNote>}
                  </td>
                  <td>
                    <DualCurrencyInput
                      value={r.price}
                      currency={r.cur}
                      onCurrency={(cur) => change(r.key, { cur })}
                      onChange={(price) => change(r.key, { price })}
                    />
                    {cents > 0 && (
                      <span className="hint mono mf-other-cur">
                        {r.cur === "khr"
                          ? tf("stored_as", { v: formatUsd(cents) })
                          : `≈ ${formatRiel(rielFor(cents, rate), lang)}`}
                      </span>
                    )}
                  </td>
                  <td>
                    <input
                      type="checkbox"
                      checked={r.purchasable}
                      aria-label={t("buy_flag")}
                      onChange={(e) => change(r.key, { purchasable: e.target.checked })}
                    />
                  </td>
                  <td>
                    <input
                      type="checkbox"
                      checked={r.sellable}
                      aria-label={t("sell_flag")}
                      onChange={(e) => change(r.key, { sellable: e.target.checked })}
                    />
                  </td>
                  <RemoveCell onRemove={() => onRemove(r)} />
                </tr>
              );
            })}
          </tbody>
        </table>
      </TableWrap>
      <AddRowBar label={t("add_pack")} hint={t("pack_price_hint")} onAdd={() => onRows((list) => [...list, newPackRow()])} />
    </section>
  );
}

/** The last cell of an editable row: its remove button, named Cancel. */
export function RemoveCell({ onRemove }: { onRemove: () => void }) {
  const { t } = useApp();
  return (
    <td>
      <button type="button" className="rowbtn danger" aria-label={t("cancel")} onClick={onRemove}>
        <Icon n="x" s={15} />
      </button>
    </td>
  );
}

/** The button under a table of rows that adds one, with its hint beside it. */
export function AddRowBar({ label, hint, onAdd }: { label: string; hint: string; onAdd: () => void }) {
  return (
    <div className="mf-sec-foot">
      <button type="button" className="btn btn-out btn-sm" onClick={onAdd}>
        <Icon n="plus" s={15} />
        {label}
      </button>
      <span className="hint">{hint}</span>
    </div>
  );
}
