// Receiving a delivery into new batches, and the deliveries received before.
import { useEffect, useRef, useState } from "react";
import { diskErrorKey } from "../data/diskErrors";
import { receiveDelivery } from "../ledger/deliveries";
import { formatUsd } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { packUnitsByProduct, type PackUnit } from "../ledger/packUnits";
import { listProductsNoPictures, suppliers as activeSuppliers, type ProductListRow } from "../ledger/catalogue";
import {
  nextBatchSeq,
  nextInvoiceNo,
  purchaseLines,
  purchasesList,
  type PurchaseLineRow,
  type PurchaseListRow,
} from "../ledger/stock";
import { addSupplier } from "../ledger/suppliers";
import { packLabel, unitCount, unitWord } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { checkToday } from "../shell/today";
import { capName, Icon, NAME_FIELD, RielInput, UsdInput, useBusy, useToast } from "../shell/ui";
import { parseWholeNumber } from "../ledger/amount";
import { PastDeliveries } from "./PastDeliveries";
import { ProductPicker } from "./ProductPicker";
import { useScanner } from "../shell/scanner";
import { checkDelivery, freshLine, lineTooBig, type LineCurrency, type ReceiveLine } from "./receiveLines";

interface Supplier {
  id: number;
  name: string;
}

/** Pack units a delivery may be counted in. */
const purchasableOf = (packs: Map<number, PackUnit[]>, productId: number | ""): PackUnit[] =>
  productId === "" ? [] : (packs.get(productId) ?? []).filter((u) => u.purchasable === 1);

/** Base units in one of the line's entered units. */
const factorOf = (packs: Map<number, PackUnit[]>, line: ReceiveLine): number =>
  (line.uomId === "" ? undefined : purchasableOf(packs, line.productId).find((u) => u.id === line.uomId))?.factor ?? 1;

export function PurchasingView() {
  const { db, lang, rate, user, t, refresh, bumpRefresh } = useApp();
  const toast = useToast();
  const [products, setProducts] = useState<ProductListRow[]>([]);
  const [packs, setPacks] = useState<Map<number, PackUnit[]>>(new Map());
  const [sups, setSups] = useState<Supplier[]>([]);
  const [recent, setRecent] = useState<PurchaseListRow[]>([]);
  const [supplierId, setSupplierId] = useState<number | null>(null);
  const [invoice, setInvoice] = useState("");
  const [lines, setLines] = useState<ReceiveLine[]>(() => [freshLine()]);
  const [newSupplier, setNewSupplier] = useState<string | null>(null);
  const [supMark, setSupMark] = useState(false);
  const [marked, setMarked] = useState<ReadonlySet<number>>(new Set());
  const [posting, runPost] = useBusy();
  // A scan typed into a quantity or a cost is dropped; the text fields marked data-scan-ok keep theirs.
  useScanner(() => undefined, true, { inFields: true });
  const [, runAddSupplier] = useBusy();

  useEffect(() => {
    let stale = false;
    (async () => {
      const prods = await listProductsNoPictures(db);
      if (stale) return;
      setProducts(prods);
      const units = await packUnitsByProduct(db);
      if (stale) return;
      setPacks(units);
      const inv = await nextInvoiceNo(db);
      if (stale) return;
      setInvoice((typed) => (typed.trim() === "" ? inv : typed));
      const list = await activeSuppliers(db);
      if (stale) return;
      setSups(list);
      setSupplierId((chosen) => chosen ?? list[0]?.id ?? null);
      const past = await purchasesList(db, 12);
      if (stale) return;
      setRecent(past);
    })().catch(() => {
      // A failed read leaves what the screen showed; the next refresh tries again.
    });
    return () => {
      stale = true;
    };
  }, [db, refresh]);

  const changeLine = (at: number, patch: Partial<ReceiveLine>) => {
    setLines((ls) => ls.map((l, i) => (i === at ? { ...l, ...patch } : l)));
    setMarked((m) => {
      if (!m.has(at)) return m;
      const next = new Set(m);
      next.delete(at);
      return next;
    });
  };
  const removeLine = (at: number) => {
    setLines((ls) => {
      const rest = ls.filter((_, i) => i !== at);
      return rest.length > 0 ? rest : [freshLine()];
    });
    setMarked(new Set());
  };

  const saveSupplier = () =>
    runAddSupplier(async () => {
      const name = (newSupplier ?? "").trim();
      if (name === "") {
        setNewSupplier(null);
        return;
      }
      const same = sups.find((s) => s.name.trim().toLowerCase() === name.toLowerCase());
      if (same) {
        setSupplierId(same.id);
        setSupMark(false);
        setNewSupplier(null);
        return;
      }
      let id: number;
      try {
        id = await addSupplier(db, { name, byUserId: user.id });
      } catch {
        toast(`${t("supplier")} ✗`, "warn");
        return;
      }
      setNewSupplier(null);
      setSupplierId(id);
      setSupMark(false);
      toast(t("supplier_added"), "good");
      try {
        setSups(await activeSuppliers(db));
      } catch {
        setSups((list) => [...list, { id, name }]);
      }
    });

  const post = () =>
    runPost(async () => {
      if (supplierId === null) {
        setSupMark(true);
        toast(t("need_supplier"), "warn");
        return;
      }
      const today = checkToday();
      const checked = checkDelivery(lines, today, await nextBatchSeq(db), rate, (l) => factorOf(packs, l));
      if (!checked.ok) {
        if (checked.empty) {
          toast(t("recv_no_lines"), "warn");
        } else {
          setMarked(checked.bad);
          toast(t(checked.firstFault), "warn");
        }
        return;
      }
      try {
        await receiveDelivery(db, {
          supplierId,
          invoiceNo: invoice.trim() === "" ? null : invoice.trim(),
          lines: checked.lines,
          userId: user.id,
        });
      } catch (e) {
        // A full or failing disk says all there is to say; "not saved" is in its sentence.
        toast(diskErrorKey(e) !== null ? errorText(e, lang) : `${t("recv_failed")} ${errorText(e, lang)}`, "warn");
        return;
      }
      setMarked(new Set());
      setLines([freshLine()]);
      setInvoice("");
      toast(t("delivery_done"), "good");
      try {
        const inv = await nextInvoiceNo(db);
        setInvoice((typed) => (typed === "" ? inv : typed));
      } catch {
        // The reload below fills the empty field.
      }
      bumpRefresh();
    });

  return (
    <>
      <section className="card">
        <div className="card-head">
          <h2>{t("receive")}</h2>
        </div>
        <div className="form-grid recv-top">
          <div className={supMark ? "field req bad" : "field req"}>
            <label htmlFor="recv-supplier">{t("supplier")}</label>
            {newSupplier === null ? (
              <div className="recv-sup">
                <select
                  id="recv-supplier"
                  value={supplierId ?? ""}
                  onChange={(e) => {
                    setSupplierId(e.target.value === "" ? null : Number(e.target.value));
                    setSupMark(false);
                  }}
                >
                  {supplierId === null && <option value="">—</option>}
                  {sups.map((s) => (
                    <option key={s.id} value={s.id}>
                      {s.name}
                    </option>
                  ))}
                </select>
                <button
                  type="button"
                  className="btn btn-out recv-sq"
                  title={t("new_supplier")}
                  aria-label={t("new_supplier")}
                  onClick={() => setNewSupplier("")}
                >
                  <Icon n="plus" s={18} />
                </button>
              </div>
            ) : (
              <div className="recv-sup">
                <input
                  id="recv-supplier"
                  data-scan-ok=""
                  {...NAME_FIELD}
                  autoFocus
                  value={newSupplier}
                  placeholder={t("new_supplier")}
                  onChange={(e) => setNewSupplier(capName(e.target.value))}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") {
                      e.preventDefault();
                      void saveSupplier();
                    } else if (e.key === "Escape") {
                      setNewSupplier(null);
                    }
                  }}
                />
                <button type="button" className="btn btn-pri recv-sq" aria-label={t("save")} onClick={() => void saveSupplier()}>
                  <Icon n="check" s={18} />
                </button>
                <button type="button" className="btn btn-out recv-sq" aria-label={t("cancel")} onClick={() => setNewSupplier(null)}>
                  <Icon n="x" s={18} />
                </button>
              </div>
            )}
          </div>
          <div className="field">
            <label htmlFor="recv-invoice">{t("invoice_no")}</label>
            <input id="recv-invoice" data-scan-ok="" value={invoice} placeholder="INV-1350" onChange={(e) => setInvoice(e.target.value)} />
          </div>
        </div>

        <table className="recv-tbl">
          <thead>
            <tr>
              <th>{t("item")}</th>
              <th>{t("unit_word")}</th>
              <th>{t("batch")}</th>
              <th>{t("expiry")}</th>
              <th>{t("qty")}</th>
              <th>{t("total_cost")}</th>
              <th>
                <span className="sr">{t("remove_line")}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {lines.map((line, at) => (
              <LineRow
                key={line.key}
                line={line}
                bad={marked.has(at)}
                products={products}
                units={purchasableOf(packs, line.productId)}
                onChange={(patch) => changeLine(at, patch)}
                onRemove={() => removeLine(at)}
              />
            ))}
          </tbody>
        </table>

        <div className="recv-foot">
          <button type="button" className="btn btn-out" onClick={() => setLines((ls) => [...ls, freshLine()])}>
            <Icon n="plus" s={16} />
            {t("add_line")}
          </button>
          <button type="button" className="btn btn-pri" disabled={posting} onClick={() => void post()}>
            <Icon n="check" s={16} />
            {t("post_delivery")}
          </button>
        </div>
      </section>

      <PastDeliveries recent={recent} />
    </>
  );
}

function LineRow({
  line,
  bad,
  products: prods,
  units,
  onChange,
  onRemove,
}: {
  line: ReceiveLine;
  bad: boolean;
  products: ProductListRow[];
  units: PackUnit[];
  onChange: (patch: Partial<ReceiveLine>) => void;
  onRemove: () => void;
}) {
  const { lang, rate, t } = useApp();
  const product = line.productId === "" ? undefined : prods.find((p) => p.id === line.productId);
  const pack = line.uomId === "" ? undefined : units.find((u) => u.id === line.uomId);
  const count = (parseWholeNumber(line.qty) || 0) * (pack?.factor ?? 0);
  const tooBig = lineTooBig(line, pack?.factor ?? 1, rate);
  const Money = line.cur === "khr" ? RielInput : UsdInput;
  // The base unit reads the same as a choice and alone, through the word table in Khmer.
  const baseUnit = product ? unitWord(product.unit, lang) : "—";
  return (
    <tr className={bad ? "row-bad" : undefined}>
      <td className="recv-item">
        <span className="cl">{t("item")}</span>
        <ProductPicker
          prods={prods}
          value={line.productId === "" ? null : line.productId}
          placeholder={t("search_meds")}
          onPick={(id) => onChange({ productId: id, uomId: "" })}
        />
      </td>
      <td className="recv-unit">
        <span className="cl">{t("unit_word")}</span>
        {units.length > 0 && product ? (
          <select
            aria-label={t("unit_word")}
            value={line.uomId}
            onChange={(e) => onChange({ uomId: e.target.value === "" ? "" : Number(e.target.value) })}
          >
            <option value="">{baseUnit}</option>
            {units.map((u) => (
              <option key={u.id} value={u.id}>
                {packLabel(u, lang)}
              </option>
            ))}
          </select>
        ) : (
          <span className="recv-unit-text">{baseUnit}</span>
        )}
      </td>
      <td className="recv-batch">
        <span className="cl">{t("batch")}</span>
        <input
          aria-label={t("batch")}
          data-scan-ok=""
          value={line.batchNo}
          placeholder="LOT-…"
          onChange={(e) => onChange({ batchNo: e.target.value })}
        />
      </td>
      <td className="recv-exp">
        <span className="cl">{t("expiry")}</span>
        <span className="recv-exp-in">
          <input
            type="date"
            aria-label={t("expiry")}
            value={line.expiry}
            disabled={line.na}
            onChange={(e) => onChange({ expiry: e.target.value })}
          />
          <label className="recv-na">
            <input type="checkbox" checked={line.na} onChange={(e) => onChange({ na: e.target.checked })} />
            {t("no_expiry")}
          </label>
        </span>
      </td>
      <td className="recv-qty">
        <span className="cl">{t("qty")}</span>
        <span className="recv-qty-in">
          <input
            aria-label={t("qty")}
            inputMode="numeric"
            value={line.qty}
            onChange={(e) => onChange({ qty: e.target.value })}
          />
          {pack && count > 0 && product && !tooBig.qty && (
            <span className="hint recv-eq">
              = {unitCount(count, product.unit, lang)}
            </span>
          )}
        </span>
        {tooBig.qty && <small className="field-line bad money-note">{t("amount_too_big")}</small>}
      </td>
      <td className="recv-cost">
        <span className="cl">{t("total_cost")}</span>
        <span className="recv-cost-in">
          <Money value={line.cost} onChange={(cost) => onChange({ cost })} say={t} lang={lang} tooBig={tooBig.cost} />
          <select
            aria-label={t("total_cost")}
            value={line.cur}
            onChange={(e) => onChange({ cur: e.target.value as LineCurrency })}
          >
            <option value="usd">$</option>
            <option value="khr">៛</option>
          </select>
        </span>
      </td>
      <td className="recv-del">
        <button type="button" className="xbtn" aria-label={t("remove_line")} title={t("remove_line")} onClick={onRemove}>
          <Icon n="trash" s={17} />
        </button>
      </td>
    </tr>
  );
}
