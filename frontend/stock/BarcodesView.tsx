// Which products carry a barcode, in-store EAN-13 codes for those without,
// and a queue of shelf labels printed as one sheet.
import { memo, useCallback, useMemo, useRef, useState } from "react";
import { ean13Svg, internalBarcode, isEan13 } from "../ledger/ean13";
import { setBarcode } from "../ledger/barcodes";
import { formatUsd } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { listProductsNoPictures, type ProductListRow } from "../ledger/catalogue";
import { countSentence, unitWord } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { printLabels } from "../shell/printing";
import { usePrint } from "../shell/usePrint";
import { translate, type Lang } from "../i18n";
import { Clamp, Icon, SearchBox, TableFrame, useBusy, useLoaded, useToast, Windowed } from "../shell/ui";
import { productMatches } from "./ProductsView";

export interface LabelEntry {
  productId: number;
  copies: number;
}

type Product = Pick<ProductListRow, "id" | "name" | "generic" | "brand" | "barcode" | "unit" | "price_cents">;

/** One more copy of the product: appended with 1, or its entry raised. */
export function addLabel(queue: readonly LabelEntry[], productId: number): LabelEntry[] {
  if (!queue.some((e) => e.productId === productId)) return [...queue, { productId, copies: 1 }];
  return queue.map((e) => (e.productId === productId ? { ...e, copies: e.copies + 1 } : e));
}

/** Copies changed by `delta`; an entry at 0 leaves the queue. */
export function changeCopies(queue: readonly LabelEntry[], productId: number, delta: number): LabelEntry[] {
  return queue
    .map((e) => (e.productId === productId ? { ...e, copies: e.copies + delta } : e))
    .filter((e) => e.copies > 0);
}

const unitAndPrice = (p: Product, lang: Lang) => `${unitWord(p.unit, lang)} · ${formatUsd(p.price_cents)}`;

function Label({ product, lang }: { product: Product; lang: Lang }) {
  // The only markup inserted as HTML: a symbol drawn from a checked code.
  const code = product.barcode ?? "";
  const svg = isEan13(code) ? ean13Svg(code) : "";
  return (
    <div className="bc-label">
      <div className="bc-name">{product.name}</div>
      <div className="bc-sub">{unitAndPrice(product, lang)}</div>
      <div className="bc-sym" dangerouslySetInnerHTML={{ __html: svg }} />
    </div>
  );
}

/** A row's height before it is drawn: the name, the unit and price under it. */
const ROW_ESTIMATE = 58;

/** One product of the list; memoised, so a search key renders only the rows it brings. */
const ProductRow = memo(function ProductRow({
  product: p,
  index,
  measure,
  busy,
  lang,
  onGenerate,
  onAdd,
}: {
  product: Product;
  index: number;
  measure: (element: Element | null) => void;
  busy: boolean;
  lang: Lang;
  onGenerate: (p: Product) => void;
  onAdd: (productId: number) => void;
}) {
  return (
    <tr ref={measure} data-index={index}>
      <td>
        <Clamp as="b" text={p.name} />
        <span className="n2">{unitAndPrice(p, lang)}</span>
      </td>
      <td>{p.barcode ? <span className="mono">{p.barcode}</span> : "—"}</td>
      <td className="r">
        {!p.barcode ? (
          <button type="button" className="rowbtn" disabled={busy} onClick={() => onGenerate(p)}>
            {translate(lang, "generate_code")}
          </button>
        ) : isEan13(p.barcode) ? (
          <button type="button" className="rowbtn" onClick={() => onAdd(p.id)}>
            <Icon n="plus" s={15} />
            {translate(lang, "add_labels")}
          </button>
        ) : (
          "—"
        )}
      </td>
    </tr>
  );
});

export function BarcodesView() {
  const { db, lang, user, t, tf, refresh, bumpRefresh } = useApp();
  const toast = useToast();
  const runPrint = usePrint();
  const [busy, run] = useBusy();
  const rows = useLoaded(() => listProductsNoPictures(db), [] as ProductListRow[], [db, refresh]);
  const [search, setSearch] = useState("");
  const [queue, setQueue] = useState<LabelEntry[]>([]);

  const shown = useMemo(() => rows.filter((p) => productMatches(p, search)), [rows, search]);
  const frame = useRef<HTMLDivElement>(null);
  const byId = new Map(rows.map((p) => [p.id, p]));
  const queued = queue.flatMap((e) => {
    const p = byId.get(e.productId);
    return p ? [{ entry: e, product: p }] : [];
  });
  const total = queue.reduce((n, e) => n + e.copies, 0);
  const printable = queued.filter(({ product }) => isEan13(product.barcode ?? ""));

  const generate = (p: Product) =>
    run(async () => {
      try {
        const code = internalBarcode(p.id);
        await setBarcode(db, { productId: p.id, barcode: code, byUserId: user.id });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      toast(t("code_assigned"), "good");
      bumpRefresh();
    });
  // The rows keep one pair of callbacks; each press runs what this render would.
  const latestGenerate = useRef(generate);
  latestGenerate.current = generate;
  const onGenerate = useCallback((p: Product) => void latestGenerate.current(p), []);
  const onAdd = useCallback((productId: number) => setQueue((q) => addLabel(q, productId)), []);

  const print = () =>
    runPrint(async () => {
      const sheet = document.querySelector(".print-sheet");
      if (!sheet) return;
      await printLabels(sheet);
    });

  return (
    <div className="bc-view">
      <div className="bc-cards">
        <section className="card bc-products">
          <div className="card-head">
            <h2>{t("products")}</h2>
          </div>
          <SearchBox value={search} onSearch={setSearch} label={t("search_meds")} />
          <TableFrame
            className="bc-tbl"
            frame={frame}
            span={3}
            empty={shown.length === 0 && t("no_results")}
            head={
              <>
                <th>{t("name")}</th>
                <th>{t("barcode")}</th>
                <th>
                  <span className="sr">{t("add_labels")}</span>
                </th>
              </>
            }
          >
            <Windowed
              count={shown.length}
              estimate={ROW_ESTIMATE}
              rowKey={(i) => shown[i].id}
              span={3}
              scroller={frame}
              row={(i, measure) => (
                <ProductRow
                  key={shown[i].id}
                  product={shown[i]}
                  index={i}
                  measure={measure}
                  busy={busy}
                  lang={lang}
                  onGenerate={onGenerate}
                  onAdd={onAdd}
                />
              )}
            />
          </TableFrame>
          <p className="hint bc-hint">{t("scanner_hint")}</p>
        </section>

        <section className="card bc-queue">
          <div className="card-head">
            <h2>{t("label_queue")}</h2>
            {total > 0 && <span className="bdg bdg-info">{countSentence(tf, "total_labels", total)}</span>}
          </div>
          {queue.length === 0 ? (
            <p className="hint">{t("queue_empty")}</p>
          ) : (
            <>
              <ul className="bc-rows">
                {queued.map(({ entry, product }) => (
                  <li key={entry.productId} className="bc-row">
                    <Clamp className="bc-row-name" text={product.name} />
                    <button
                      type="button"
                      className="rowbtn"
                      aria-label="-"
                      onClick={() => setQueue((q) => changeCopies(q, entry.productId, -1))}
                    >
                      <Icon n="minus" s={15} />
                    </button>
                    <span className="num bc-copies">{entry.copies}</span>
                    <button
                      type="button"
                      className="rowbtn"
                      aria-label="+"
                      onClick={() => setQueue((q) => changeCopies(q, entry.productId, 1))}
                    >
                      <Icon n="plus" s={15} />
                    </button>
                    <button
                      type="button"
                      className="rowbtn danger"
                      aria-label={t("remove_line")}
                      onClick={() => setQueue((q) => q.filter((e) => e.productId !== entry.productId))}
                    >
                      <Icon n="x" s={15} />
                    </button>
                  </li>
                ))}
              </ul>
              <button type="button" className="btn btn-pri bc-print" onClick={() => void print()}>
                <Icon n="printer" s={17} />
                {t("print_labels")}
              </button>
            </>
          )}
        </section>
      </div>

      {queue.length > 0 && (
        <section className="card bc-preview">
          <div className="card-head">
            <h2>{t("print_preview")}</h2>
          </div>
          <div className="print-sheet">
            {printable.flatMap(({ entry, product }) =>
              Array.from({ length: entry.copies }, (_, i) => <Label key={`${product.id}-${i}`} product={product} lang={lang} />),
            )}
          </div>
        </section>
      )}
    </div>
  );
}
