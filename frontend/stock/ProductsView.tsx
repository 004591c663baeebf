// The products list: search, units and packs, price in both currencies and
// sellable stock, with the product editor opened in its place.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatRiel, formatUsd, isFigure, rielFor } from "../ledger/money";
import { packUnitsByProduct, type PackUnit } from "../ledger/packUnits";
import { catLabel, listCategories, listProductsNoPictures, type CategoryRow, type ProductListRow } from "../ledger/catalogue";
import { sellableStockMap } from "../ledger/stock";
import { packLabel, qtyText, unitWord } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import type { Lang } from "../i18n";
import { Clamp, Icon, readTogether, SearchBox, TableFrame, useListPlace, useToast, Windowed, type WindowedHandle } from "../shell/ui";
import { ProductEditor } from "./ProductEditor";
import { ProductThumb } from "./ProductThumb";

type SearchFields = Pick<ProductListRow, "name" | "generic" | "brand" | "barcode">;

/** Whether a product shows for the search text; pack barcodes and categories are not searched. */
export function productMatches(p: SearchFields, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return [p.name, p.generic, p.brand, p.barcode]
    .map((v) => v ?? "")
    .join(" ")
    .toLowerCase()
    .includes(q);
}

export type BadgeTone = "good" | "warn" | "bad";

/** The stock badge's tone for a sellable quantity against the reorder point. */
export function stockTone(sellable: number, reorderPoint: number): BadgeTone {
  if (sellable <= 0) return "bad";
  if (sellable < reorderPoint) return "warn";
  return "good";
}

/** A product's sellable stock against its reorder point, the count grouped like every other count. */
export function StockBadge({ sellable, reorderPoint }: { sellable: number; reorderPoint: number }) {
  const { t } = useApp();
  const tone = stockTone(sellable, reorderPoint);
  const n = qtyText(sellable);
  const text = tone === "bad" ? t("out_of_stock") : tone === "warn" ? `${t("low")} · ${n}` : n;
  return <span className={`bdg bdg-${tone}`}>{text}</span>;
}

type Editing = null | "new" | ProductListRow;

/** A product row's height before it is drawn: a picture's height and its padding. */
const PRODUCT_ROW_PX = 56;

export function ProductsView() {
  const { db, lang, rate, t, refresh, bumpRefresh } = useApp();
  const today = useToday();
  const toast = useToast();
  // Null until the first load: "nothing matches" only once there was something to match.
  const [products, setProducts] = useState<ProductListRow[] | null>(null);
  const [stock, setStock] = useState<Map<number, number>>(() => new Map());
  const [packs, setPacks] = useState<Map<number, PackUnit[]>>(() => new Map());
  const [categories, setCategories] = useState<Map<number, CategoryRow>>(() => new Map());
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<Editing>(null);

  useEffect(() => {
    let live = true;
    // Sent together, drawn once all are in: no row shows out of stock before its stock is read. A failed read
    // leaves its part as it was.
    void readTogether(
      [listProductsNoPictures(db), sellableStockMap(db), packUnitsByProduct(db), listCategories(db)] as const,
      ([rows, s, p, c]) => {
        if (!live) return;
        if (rows) setProducts(rows);
        if (s) setStock(s);
        if (p) setPacks(p);
        if (c) setCategories(new Map(c.map((row) => [row.id, row])));
      },
    );
    return () => {
      live = false;
    };
  }, [db, refresh, today]);

  const shown = useMemo(() => (products ?? []).filter((p) => productMatches(p, search)), [products, search]);

  // Back from the editor, the list shows the product it left (where a save put it in the order).
  const list = useRef<WindowedHandle>(null);
  const table = useRef<HTMLDivElement>(null);
  const place = useListPlace({
    handle: list,
    rows: products,
    indexOf: (id) => shown.findIndex((p) => p.id === id),
    keyAt: (i) => shown[i]?.id,
    list: () => table.current?.querySelector("tbody") ?? null,
    focusIn: (row) => row.querySelector<HTMLElement>(".prod-edit"),
  });
  // A saved product the search no longer finds: the search gives way, so it shows.
  const sought = place.waiting();
  useEffect(() => {
    if (editing !== null || sought === null || !products) return;
    if (products.some((p) => p.id === sought) && !shown.some((p) => p.id === sought)) setSearch("");
  }, [editing, sought, products, shown]);

  const edit = useCallback(
    (what: "new" | ProductListRow) => {
      place.leave(what === "new" ? null : what.id);
      setEditing(what);
    },
    [place],
  );

  if (editing !== null) {
    return (
      <ProductEditor
        existing={editing === "new" ? null : editing}
        onClose={() => {
          place.back();
          setEditing(null);
        }}
        onSaved={(withStock, productId) => {
          place.back({ key: productId, readAgain: true });
          setEditing(null);
          bumpRefresh();
          toast(t(withStock ? "saved_med_stock" : "saved_med"), "good");
        }}
      />
    );
  }

  return (
    <>
      <div className="prod-bar">
        <SearchBox as="label" value={search} onSearch={setSearch} label={t("search_meds")} />
        <button type="button" className="btn btn-pri" onClick={() => edit("new")}>
          <Icon n="plus" s={17} />
          {t("add_medicine")}
        </button>
      </div>
      <TableFrame
        className="prod-tbl"
        frame={table}
        span={8}
        empty={products !== null && shown.length === 0 && t("no_results")}
        head={
          <>
            <th>{t("name")}</th>
            <th className="col-opt">{t("generic")}</th>
            <th>{t("category")}</th>
            <th>{t("units_packs")}</th>
            <th className="col-opt">{t("barcode")}</th>
            <th className="r">{t("price")}</th>
            <th className="r">{t("stock")}</th>
            <th aria-hidden="true" />
          </>
        }
      >
        <Windowed
          handle={list}
          count={shown.length}
          estimate={PRODUCT_ROW_PX}
          span={8}
          rowKey={(i) => shown[i].id}
          row={(i, measure) => {
            const p = shown[i];
            const category = p.category_id != null ? categories.get(p.category_id) : undefined;
            return (
              <ProductLine
                key={p.id}
                index={i}
                measure={measure}
                product={p}
                category={category ? catLabel(lang, category) : ""}
                packs={packs.get(p.id)}
                stock={stock.get(p.id) ?? 0}
                rate={rate}
                lang={lang}
                onEdit={edit}
              />
            );
          }}
        />
      </TableFrame>
    </>
  );
}

interface ProductLineProps {
  index: number;
  measure: (element: Element | null) => void;
  product: ProductListRow;
  category: string;
  packs: readonly PackUnit[] | undefined;
  stock: number;
  rate: number;
  lang: Lang;
  onEdit: (product: ProductListRow) => void;
}

/** One product's row; drawn again only when what it shows changes. */
const ProductLine = memo(function ProductLine({ index, measure, product: p, category, packs, stock, rate, lang, onEdit }: ProductLineProps) {
  const { t } = useApp();
  const sub = [p.brand ?? "", p.form ? ` · ${p.form}` : ""].join("");
  return (
    <tr ref={measure} data-index={index}>
      <td>
        <div className="prod-cell">
          <ProductThumb productId={p.id} hasImage={p.has_image === 1} size={36} />
          <div>
            <Clamp as="b" text={p.name} />
            {sub !== "" && <span className="n2">{sub}</span>}
          </div>
        </div>
      </td>
      <td className="col-opt">{p.generic ?? ""}</td>
      <td>{category}</td>
      <td>
        {unitWord(p.unit, lang)}
        {packs && packs.length > 0 && <span className="n2">{packs.map((u) => packLabel(u, lang)).join(" · ")}</span>}
      </td>
      <td className="mono col-opt">{p.barcode ?? ""}</td>
      <td className="r nowrap">
        <span className="num">{formatUsd(p.price_cents)}</span>
        {isFigure(p.price_cents) && <span className="n2">≈ {formatRiel(rielFor(p.price_cents, rate), lang)}</span>}
      </td>
      <td className="r">
        <StockBadge sellable={stock} reorderPoint={p.reorder_point} />
      </td>
      <td className="r">
        <button type="button" className="btn btn-ghost btn-sm prod-edit" onClick={() => onEdit(p)}>
          {t("edit")}
        </button>
      </td>
    </tr>
  );
});
