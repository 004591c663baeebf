// The full-page form that adds a medicine or changes one: details, picture,
// scanner, name suggestions, barcode look-up, the save and the preview beside it,
// with the pack sizes, opening stock and base-unit split sections in between.
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { latinDigits } from "../ledger/amount";
import { centsBeyond, formatRiel, formatUsd, rielFor } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { packUnitsOf, type PackUnit } from "../ledger/packUnits";
import type { OpeningStock as StockPayload, PackUnitEntry } from "../ledger/products";
import { catLabel, listCategories, storedPicture, suppliers, type CategoryRow, type ProductFields } from "../ledger/catalogue";
import { nextBatchSeq, productHasHistory, sellableStockMap } from "../ledger/stock";
import { packBreakdown, pluralUnit, qtyText, unitWord } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { saveProductAndPicture } from "../shell/pictures";
import { useScanner } from "../shell/scanner";
import { capName, Clamp, Icon, NAME_FIELD, NAME_MAX, NameCount, useBusy, useOpenModalCount, useQuestion, useToast } from "../shell/ui";
import { centsFromTyped, DualCurrencyInput, type Currency } from "./DualCurrencyInput";
import type { LookupResult } from "./lookup";
import {
  baseUnitWords,
  draftFrom,
  fillFromLookup,
  joinWithOr,
  otherUnitOf,
  previewTitle,
  readReorder,
  storedUnitText,
  unitFromLookup,
  unitKindOf,
  type ProductDraft,
  type UnitKind,
} from "./productDraft";
import { ProductThumb } from "./ProductThumb";
import { BaseUnitSplit } from "./BaseUnitSplit";
import { emptyStockForm, OpeningStock, OpeningStockPreview, type StockForm } from "./OpeningStock";
import { PackRows } from "./PackRows";
import {
  defaultBatchNo,
  enteredStock,
  openingStockOf,
  factorHistory,
  firstBadPack,
  isBlankPack,
  packCents,
  packEntries,
  packLabelOf,
  packRowFrom,
  packRowName,
  packWarnings,
  stockRowTooBig,
  takenPackBarcode,
  totalToAdd,
  wholeOf,
  type PackRow,
} from "./packSizes";
import { useProductLookup } from "./useProductLookup";

export interface ProductEditorProps {
  /** The row to change (its picture is read here), or null for a new product. */
  existing: ProductFields | null;
  onClose: () => void;
  /** After a save: true when an opening delivery was saved with the product, and the product's id (a new one's too). */
  onSaved: (withStock: boolean, productId: number) => void;
}

interface FieldFlags {
  name?: boolean;
  price?: boolean;
  unit?: boolean;
  expiry?: boolean;
  supplier?: boolean;
}

export function ProductEditor({ existing, onClose, onSaved }: ProductEditorProps) {
  const { db, lang, rate, user, t, tf } = useApp();
  const toast = useToast();
  const isNew = existing === null;

  const [draft, setDraft] = useState<ProductDraft>(() => draftFrom(existing));
  const [currency, setCurrency] = useState<Currency>("usd");
  const [unitKind, setUnitKind] = useState<UnitKind>(() => unitKindOf(existing?.unit));
  const [otherUnit, setOtherUnit] = useState(() => otherUnitOf(existing?.unit));
  // Lists read products without their pictures: undefined until the stored one is read.
  const [picture, setPicture] = useState<string | null | undefined>(existing === null ? null : undefined);
  const [moreDetails, setMoreDetails] = useState(() => !!(existing && (existing.generic || existing.brand || existing.form)));
  const [flags, setFlags] = useState<FieldFlags>({});
  const [saving, runSave] = useBusy();
  const [askQuestion, questionDialog] = useQuestion();
  const [categories, setCategories] = useState<CategoryRow[]>([]);
  // The supplier list and the chosen supplier serve the opening-stock section.
  const [supplierList, setSupplierList] = useState<{ id: number; name: string }[]>([]);
  const [supplierId, setSupplierId] = useState<number | null>(null);
  const [packRows, setPackRows] = useState<PackRow[]>([]);
  const [removedPacks, setRemovedPacks] = useState<number[]>([]);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => new Set());
  const [history, setHistory] = useState<ReadonlyMap<string, number>>(() => new Map());
  const [stockForm, setStockForm] = useState<StockForm>(() => emptyStockForm(existing === null));
  const [stockQty, setStockQty] = useState(0);
  const [savedPacks, setSavedPacks] = useState<PackUnit[]>([]);
  const [hasHistory, setHasHistory] = useState(false);
  // Until the reads below are in, Save stays off: the rows they add (pack sizes, stock, warnings) would move
  // it between a press and its release, and a save before them would skip the unit question.
  const [reading, setReading] = useState(true);

  const fileInput = useRef<HTMLInputElement>(null);
  const focusOtherUnit = useRef(false);
  // The unit as last rendered, for a look-up result that lands later.
  const unitNow = useRef({ unitKind, otherUnit });
  unitNow.current = { unitKind, otherUnit };
  const existingId = existing?.id ?? null;

  const lookup = useProductLookup(isNew, existing?.barcode ?? "", (result: LookupResult) => {
    setDraft((d) => fillFromLookup(d, result));
    const unit = unitFromLookup(unitNow.current.unitKind, unitNow.current.otherUnit, result);
    if (unit) {
      setUnitKind(unit.kind);
      setOtherUnit(unit.otherText);
    }
    const image = result.image;
    if (typeof image === "string" && image !== "") setPicture((p) => p ?? image);
  });

  useEffect(() => {
    let live = true;
    // Each load stands alone: a failure leaves its list empty, or the stock at 0.
    const load = async <T,>(read: () => Promise<T>, use: (value: T) => void) => {
      try {
        const value = await read();
        if (live) use(value);
      } catch {
        /* the form works without it */
      }
    };
    // The picture is read beside the rest: a big one takes long, moves nothing, and a save keeps the stored one.
    if (existingId !== null) void load(() => storedPicture(db, existingId), (image) => setPicture((p) => (p === undefined ? image : p)));
    (async () => {
      await load(() => listCategories(db), setCategories);
      await load(
        () => suppliers(db),
        (list) => {
          setSupplierList(list);
          setSupplierId((chosen) => chosen ?? list[0]?.id ?? null);
        },
      );
      if (existingId !== null) {
        await load(() => sellableStockMap(db), (map) => setStockQty(map.get(existingId) ?? 0));
        await load(
          () => packUnitsOf(db, existingId),
          (packs) => {
            setSavedPacks(packs);
            setPackRows(packs.map(packRowFrom));
          },
        );
        await load(() => productHasHistory(db, existingId), setHasHistory);
        await load(() => factorHistory(db, existingId), setHistory);
      }
      if (live) setReading(false);
    })();
    return () => {
      live = false;
    };
  }, [db, existingId]);

  // Derived texts.
  const storedUnit = storedUnitText(unitKind, otherUnit);
  const kindWord = unitKind === "other" ? unitWord(otherUnit, lang) : t(`u_${unitKind}`);
  const unitWordText = unitKind === "other" ? kindWord : lang === "en" ? kindWord.toLowerCase() : kindWord;
  const unitOrDefault = unitWordText !== "" ? unitWordText : t("unit_word").toLowerCase();
  const unitTitle = kindWord !== "" ? kindWord : t("unit_word");
  const unitPlural = pluralUnit(unitOrDefault, lang, 2);
  const priceCents = centsFromTyped(draft.price, currency, rate);
  const baseWord = unitWordText !== "" ? unitWordText : t("unit_word");
  const warnings = packWarnings(packRows, { history, basePriceCents: priceCents, baseWord, rate, lang, tf }).filter(
    (w) => !dismissed.has(w.id),
  );
  const entered = enteredStock(stockForm.rows, packRows);
  const stockEntered = entered.length > 0;
  const canSave = !saving && !reading && draft.name.trim() !== "" && priceCents > 0 && storedUnit !== "";

  const setField = <K extends keyof ProductDraft>(key: K, value: ProductDraft[K]) => setDraft((d) => ({ ...d, [key]: value }));

  const clearFlag = (key: keyof FieldFlags) => {
    if (flags[key]) setFlags((f) => ({ ...f, [key]: false }));
  };

  function changeName(text: string) {
    setField("name", text);
    clearFlag("name");
    lookup.nameChanged(text);
  }

  function chooseSuggestion(name: string) {
    lookup.suggestionChosen();
    setField("name", name);
    clearFlag("name");
  }

  function changeBarcode(text: string) {
    setField("barcode", text);
    lookup.barcodeChanged(text);
  }

  const modalsOpen = useOpenModalCount();
  useScanner((code) => changeBarcode(code), modalsOpen === 0);

  async function choosePicture(e: ChangeEvent<HTMLInputElement>) {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // Emptied at once, so choosing the same file again is a change too.
    input.value = "";
    if (!file) return;
    try {
      const { fileToThumb } = await import("./image");
      setPicture(await fileToThumb(file));
    } catch {
      toast(`${t("photo")} ✗`, "warn");
    }
  }

  const save = () =>
    runSave(async () => {
      const missing = `${t("name")} / ${t("price")}`;
      const next: FieldFlags = {
        name: draft.name.trim() === "",
        price: !(priceCents > 0) || centsBeyond(priceCents),
        unit: storedUnit === "",
        expiry: stockEntered && !stockForm.noExpiry && stockForm.expiry === "",
        supplier: stockEntered && supplierId === null,
      };
      setFlags(next);
      if (next.name || next.price || next.unit) return toast(missing, "warn");
      if (next.expiry) return toast(t("expiry"), "warn");
      if (next.supplier) return toast(t("need_supplier"), "warn");
      if (existing && hasHistory && storedUnit !== existing.unit) {
        const question = tf("unit_change_q", { old: existing.unit, nu: storedUnit, n: stockQty });
        const go = await askQuestion({ title: t("unit_change"), text: question, yes: t("unit_change"), no: t("cancel"), closeLabel: t("close") });
        if (!go) return;
      }
      // The fields already say which figure is past anything real.
      if (entered.some((e) => stockRowTooBig(e, rate))) return toast(t("amount_too_big"), "warn");
      if (firstBadPack(packRows, rate)) {
        return toast(`${t("pack_name")} · ${tf("per_unit", { u: unitPlural })} · ${t("selling_price")}`, "warn");
      }
      const taken = await takenPackBarcode(db, packRows, existing?.id ?? null);
      if (taken !== null) return toast(`${t("barcode")} ${taken}: ${t("barcode_taken")}`, "warn");
      const uoms: PackUnitEntry[] = packEntries(packRows, removedPacks, rate);
      let stock: StockPayload | null = null;
      let savedId: number;
      try {
        if (stockEntered && supplierId !== null) {
          const batchNo = stockForm.batchNo.trim() !== "" ? stockForm.batchNo.trim() : defaultBatchNo(await nextBatchSeq(db));
          stock = openingStockOf(entered, { supplierId, batchNo, expiry: stockForm.expiry, noExpiry: stockForm.noExpiry, rate });
        }
        ({ productId: savedId } = await saveProductAndPicture(db, {
          id: existing?.id,
          userId: user.id,
          uoms,
          stock,
          product: {
            name: draft.name.trim(),
            generic: draft.generic.trim(),
            brand: draft.brand.trim(),
            form: draft.form.trim(),
            strength: draft.strength.trim(),
            unit: storedUnit,
            barcode: draft.barcode.trim(),
            categoryId: draft.categoryId,
            priceCents,
            reorderPoint: readReorder(draft.reorder),
            // Saved before the stored picture was read: it stays as it is.
            image: picture === undefined && existingId !== null ? await storedPicture(db, existingId) : (picture ?? null),
          },
        }));
      } catch (e) {
        toast(e instanceof Error && e.message === "" ? missing : errorText(e, lang), "warn");
        return;
      }
      onSaved(stock !== null, savedId);
    });

  const fieldClass = (flag: boolean | undefined, required = false) =>
    ["field", required ? "req" : "", flag ? "bad" : ""].filter(Boolean).join(" ");

  // The sale units: the base unit, then every pack row marked for sale.
  const livePacks = packRows.filter((r) => !isBlankPack(r));
  const saleUnits = [
    baseWord,
    ...livePacks.filter((r) => r.sellable && r.nameEn.trim() !== "").map((r) => packRowName(r, lang).toLowerCase()),
  ];
  const removePack = (row: PackRow) => {
    setPackRows((rows) => rows.filter((r) => r.key !== row.key));
    if (row.id !== undefined) setRemovedPacks((ids) => [...ids, row.id as number]);
    setStockForm((f) => ({ ...f, rows: f.rows.map((r) => (r.unit === row.key ? { ...r, unit: "base" } : r)) }));
  };
  const packBreak = existing ? packBreakdown(stockQty, savedPacks, lang) : null;

  return (
    <div className="medform" aria-busy={reading}>
      <div className="medform-main">
        <div className="medform-head">
          <div className="medform-title">
            <button type="button" className="btn-ghost" onClick={onClose}>
              <Icon n="arrow" s={16} />
              {t("back_to_products")}
            </button>
            <h1>{t(isNew ? "add_medicine_stock" : "edit_medicine")}</h1>
          </div>
        </div>

        <section className="card">
          <h2 className="sec-head">{t("med_details")}</h2>
          <div className="mf-photo">
            <ProductThumb image={picture} size={88} />
            <div className="mf-photo-btns">
              <button type="button" className="btn btn-out btn-sm" onClick={() => fileInput.current?.click()}>
                {t(picture ? "photo_change" : "photo_add")}
              </button>
              {picture && (
                <button type="button" className="rowbtn danger" onClick={() => setPicture(null)}>
                  {t("photo_remove")}
                </button>
              )}
              <input
                ref={fileInput}
                type="file"
                accept="image/*"
                className="sr"
                tabIndex={-1}
                aria-label={t("photo")}
                data-testid="picture-file"
                onChange={(e) => void choosePicture(e)}
              />
            </div>
          </div>

          <div className="form-grid mf-grid">
            <div className={`${fieldClass(flags.name, true)} mf-name`}>
              <label htmlFor="mf-name">{t("med_name")}</label>
              <div className="ppick">
                <input
                  id="mf-name"
                  {...NAME_FIELD}
                  value={draft.name}
                  autoComplete="off"
                  autoFocus={isNew}
                  onChange={(e) => changeName(capName(e.target.value))}
                  onFocus={lookup.nameFocused}
                  onBlur={lookup.nameBlurred}
                />
                {lookup.suggestions.length > 0 && (
                  <div className="ppick-list mf-suggest" role="listbox">
                    {lookup.suggestions.map((s) => (
                      <button
                        type="button"
                        role="option"
                        aria-selected="false"
                        key={`${s.code}:${s.name}`}
                        onMouseDown={(e) => {
                          e.preventDefault();
                          chooseSuggestion(s.name);
                        }}
                      >
                        <Clamp text={s.name} />
                      </button>
                    ))}
                  </div>
                )}
              </div>
              <NameCount value={draft.name} atCap={tf("name_too_long", { n: NAME_MAX })} />
            </div>

            <div className="field">
              <label htmlFor="mf-strength">{t("strength")}</label>
              <input id="mf-strength" value={draft.strength} placeholder="500 mg" onChange={(e) => setField("strength", e.target.value)} />
            </div>

            <div className={fieldClass(flags.unit, true)}>
              <label htmlFor="mf-unit">{t("base_unit")}</label>
              <div className="mf-unit">
                <select
                  id="mf-unit"
                  value={unitKind}
                  onChange={(e) => {
                    const kind = e.target.value as UnitKind;
                    focusOtherUnit.current = kind === "other";
                    setUnitKind(kind);
                    clearFlag("unit");
                  }}
                >
                  {baseUnitWords.map((w) => (
                    <option key={w} value={w}>
                      {t(`u_${w}`)}
                    </option>
                  ))}
                  <option value="other">{t("u_other")}</option>
                </select>
                {unitKind === "other" && (
                  <input
                    ref={(el) => {
                      if (el && focusOtherUnit.current) {
                        focusOtherUnit.current = false;
                        el.focus();
                      }
                    }}
                    value={otherUnit}
                    placeholder={t("custom_unit")}
                    aria-label={t("custom_unit")}
                    onChange={(e) => {
                      setOtherUnit(e.target.value);
                      clearFlag("unit");
                    }}
                  />
                )}
              </div>
            </div>

            <div className={fieldClass(flags.price, true)}>
              <label htmlFor="mf-price">{`${t("selling_price")} · 1 ${unitOrDefault}`}</label>
              <DualCurrencyInput
                id="mf-price"
                value={draft.price}
                currency={currency}
                invalid={flags.price}
                onCurrency={setCurrency}
                onChange={(text) => {
                  setField("price", text);
                  clearFlag("price");
                }}
              />
              {priceCents > 0 && (
                <span className="hint mono mf-other-cur">
                  {currency === "khr" ? `= ${formatUsd(priceCents)}` : `≈ ${formatRiel(rielFor(priceCents, rate), lang)}`}
                </span>
              )}
            </div>

            <div className="field">
              <label htmlFor="mf-barcode">{t("barcode")}</label>
              <input
                id="mf-barcode"
                className="mono"
                inputMode="numeric"
                value={draft.barcode}
                onChange={(e) => changeBarcode(latinDigits(e.target.value))}
              />
              {lookup.statusText !== null && (
                <span className="hint mf-lookup" role="status">
                  {lookup.statusText}
                </span>
              )}
            </div>

            <div className="field">
              <label htmlFor="mf-category">{t("category")}</label>
              <select
                id="mf-category"
                value={draft.categoryId ?? ""}
                onChange={(e) => setField("categoryId", e.target.value === "" ? null : Number(e.target.value))}
              >
                <option value="" />
                {categories.map((c) => (
                  <option key={c.id} value={c.id}>
                    {catLabel(lang, c)}
                  </option>
                ))}
              </select>
            </div>

            <div className="field">
              <label htmlFor="mf-reorder">{t("reorder_at")}</label>
              <input id="mf-reorder" inputMode="numeric" value={draft.reorder} onChange={(e) => setField("reorder", e.target.value)} />
            </div>
          </div>

          <p className="hint mf-counted">{tf("counted_in", { u: unitPlural })}</p>
          <button type="button" className="btn-ghost mf-more" aria-expanded={moreDetails} onClick={() => setMoreDetails((v) => !v)}>
            <Icon n={moreDetails ? "minus" : "plus"} s={15} />
            {t("more_details")}
          </button>
          {moreDetails && (
            <div className="form-grid">
              <div className="field">
                <label htmlFor="mf-generic">{t("generic")}</label>
                <input id="mf-generic" {...NAME_FIELD} value={draft.generic} onChange={(e) => setField("generic", capName(e.target.value))} />
                <NameCount value={draft.generic} atCap={tf("name_too_long", { n: NAME_MAX })} />
              </div>
              <div className="field">
                <label htmlFor="mf-brand">{t("brand")}</label>
                <input id="mf-brand" {...NAME_FIELD} value={draft.brand} onChange={(e) => setField("brand", capName(e.target.value))} />
                <NameCount value={draft.brand} atCap={tf("name_too_long", { n: NAME_MAX })} />
              </div>
              <div className="field">
                <label htmlFor="mf-form">{t("form")}</label>
                <input id="mf-form" value={draft.form} placeholder="Tablet" onChange={(e) => setField("form", e.target.value)} />
              </div>
            </div>
          )}
        </section>

        <PackRows
          rows={packRows}
          onRows={setPackRows}
          onRemove={removePack}
          unitTitle={unitTitle}
          unitPlural={unitPlural}
          basePriceCents={priceCents}
        />
        <OpeningStock
          form={stockForm}
          onForm={setStockForm}
          packs={packRows}
          isNew={isNew}
          entered={stockEntered}
          unitTitle={unitTitle}
          unitWord={baseWord}
          supplierList={supplierList}
          supplierId={supplierId}
          onSupplierList={setSupplierList}
          onSupplier={setSupplierId}
          expiryBad={!!flags.expiry}
          supplierBad={!!flags.supplier}
          onClearFlag={clearFlag}
        />
        <BaseUnitSplit existing={existing} stockQty={stockQty} onSaved={onSaved} />
      </div>

      <aside className="card mf-preview" aria-label={t("stock_preview")}>
        <h2 className="sec-head">{t("stock_preview")}</h2>
        <div className="mf-pv-title">
          <ProductThumb image={picture} size={56} />
          <b>{previewTitle(draft.name, draft.strength, t("med_name"))}</b>
        </div>
        {stockEntered ? (
          <div className="mf-pv-stock">
            <span className="mf-pv-num num">{qtyText(totalToAdd(entered))}</span>
            <span className="hint">{tf("units_to_add", { u: pluralUnit(unitOrDefault, lang, totalToAdd(entered)) })}</span>
          </div>
        ) : existing ? (
          <div className="mf-pv-stock">
            <span className="mf-pv-num num">{qtyText(stockQty)}</span>
            <span className="hint">{tf("units_in_stock", { u: pluralUnit(unitOrDefault, lang, stockQty) })}</span>
          </div>
        ) : (
          <p className="hint mf-pv-none">{t("no_stock_yet")}</p>
        )}
        {stockEntered ? (
          <OpeningStockPreview entered={entered} unitWord={unitOrDefault} />
        ) : (
          packBreak !== null && <p className="hint">{tf("equivalent", { b: packBreak })}</p>
        )}
        <p className="note mf-pv-note">
          {saleUnits.length > 1
            ? tf("one_total", { u: joinWithOr(saleUnits, t("or_word")) })
            : tf("sell_by_one", { u: saleUnits[0] })}
        </p>
        <div className="mf-pv-prices">
          <h3 className="hint">{t("selling_prices")}</h3>
          <div className="kv">
            <span>{unitTitle}</span>
            <span>{priceCents > 0 ? formatUsd(priceCents) : "—"}</span>
          </div>
          {livePacks
            .filter((r) => wholeOf(r.qty) > 1)
            .map((r) => {
              const label = packLabelOf(r, lang, t("unit_word"), t("of_word"));
              const cents = packCents(r, rate);
              return (
                <div className="kv" key={r.key}>
                  <span>{label.charAt(0).toUpperCase() + label.slice(1)}</span>
                  <span>{cents > 0 ? formatUsd(cents) : "—"}</span>
                </div>
              );
            })}
        </div>
        {warnings.length > 0 && (
          <div className="mf-pv-warn" role="alert">
            <h3>{t("warnings")}</h3>
            {warnings.map((w) => (
              <p key={w.id}>
                {w.text}{" "}
                <button type="button" className="linkbtn" onClick={() => setDismissed((d) => new Set(d).add(w.id))}>
                  {t("dismiss")}
                </button>
              </p>
            ))}
          </div>
        )}
        <div className="mf-pv-actions">
          <button type="button" className="btn btn-pri" disabled={!canSave} onClick={() => void save()}>
            {saving ? "…" : t(stockEntered ? "save_med_stock" : "save_med")}
          </button>
          <button type="button" className="btn btn-out" onClick={onClose}>
            {t("cancel")}
          </button>
        </div>
      </aside>
      {questionDialog}
    </div>
  );
}
