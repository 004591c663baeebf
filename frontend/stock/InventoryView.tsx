// What is on the shelf now, product by product, with each product's batches
// on demand: blocking, unblocking and writing off batches, deciding held
// returns, and the way into a stock count and the movements list.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatMillicents, formatUsd } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { packUnitsByProduct, type PackUnit } from "../ledger/packUnits";
import {
  batchesWithSupplier,
  heldReturns,
  inventoryRows,
  inventoryValueCents,
  sellableStockMap,
  velocityMap,
  type BatchWithSupplier,
  type HeldReturnRow,
  type InventoryRow,
} from "../ledger/stock";
import { blockBatch, decideHeldReturn, unblockBatch } from "../ledger/stockAdjust";
import { lastCountDates } from "../ledger/stockCounts";
import { countSentence, countText, packBreakdown, qtyText, unitCount } from "../ledger/units";
import { useApp, type ViewFocus } from "../shell/appContext";
import { useToday } from "../shell/today";
import type { Lang } from "../i18n";
import { Clamp, readTogether, SearchBox, TableFrame, useBusy, useListPlace, useToast, whenDrawn, Windowed, type WindowedHandle } from "../shell/ui";
import { dayMonth, localDayOf } from "../i18n/dates";
import { ExpiryBadge } from "./ExpiryBadge";
import { MovementsList, StockModeSwitch } from "./MovementsList";
import { ProductThumb } from "./ProductThumb";
import { StockBadge } from "./ProductsView";
import { useReasonDialog } from "./reasonDialog";
import { StockCountView } from "./StockCountView";
import { WriteOffDialog } from "./WriteOffDialog";

const DAY_MS = 86_400_000;

/** Whole days the sellable stock lasts at the 30-day rate, or null while nothing sells. */
export function daysOfStock(sellable: number, perDay: number): number | null {
  const monthly = Math.round(perDay * 30);
  return monthly > 0 ? Math.floor((sellable * 30) / monthly) : null;
}

/** The count note's dictionary key and its day count. */
export function countNote(closedAt: string | undefined, now: number = Date.now()): { key: string; d: number } {
  if (closedAt === undefined) return { key: "never_counted", d: 0 };
  const d = Math.floor((now - Date.parse(closedAt)) / DAY_MS);
  return d <= 0 ? { key: "counted_today", d: 0 } : { key: "last_counted", d };
}

/** Name, generic name and barcode, without regard to case. */
export function inventoryMatches(row: Pick<InventoryRow, "name" | "generic" | "barcode">, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return [row.name, row.generic, row.barcode].some((v) => (v ?? "").toLowerCase().includes(q));
}

interface WriteOffTarget {
  batch: BatchWithSupplier;
  productName: string;
}

export function InventoryView() {
  const { db, lang, user, t, tf, refresh, bumpRefresh, takeFocus } = useApp();
  const today = useToday();
  const toast = useToast();
  const [ask, reasonDialog] = useReasonDialog();
  const [busy, run] = useBusy();

  // The pending focus is handed over once: taken in the first render, before
  // any effect StrictMode would run twice.
  const focusRef = useRef<ViewFocus | null | undefined>(undefined);
  if (focusRef.current === undefined) focusRef.current = takeFocus();
  const focus = focusRef.current;

  const [mode, setMode] = useState<"batches" | "movements">("batches");
  const [rows, setRows] = useState<InventoryRow[] | null>(null);
  const [sellable, setSellable] = useState<ReadonlyMap<number, number>>(() => new Map());
  const [packs, setPacks] = useState<ReadonlyMap<number, PackUnit[]>>(() => new Map());
  const [velocity, setVelocity] = useState<ReadonlyMap<number, number>>(() => new Map());
  const [lastCounts, setLastCounts] = useState<ReadonlyMap<number, string>>(() => new Map());
  const [held, setHeld] = useState<HeldReturnRow[]>([]);
  const [stockValue, setStockValue] = useState(0);
  const [search, setSearch] = useState("");
  const [unfolded, setUnfolded] = useState<ReadonlySet<number>>(() =>
    focus && focus.action !== "count" ? new Set([focus.productId]) : new Set(),
  );
  const [batches, setBatches] = useState<ReadonlyMap<number, BatchWithSupplier[]>>(() => new Map());
  const [counting, setCounting] = useState<number | null>(() => (focus?.action === "count" ? focus.productId : null));
  const [writeOff, setWriteOff] = useState<WriteOffTarget | null>(null);
  const unfoldedNow = useRef(unfolded);
  unfoldedNow.current = unfolded;

  const loadBatches = useCallback(
    async (productId: number) => {
      const list = await batchesWithSupplier(db, productId);
      setBatches((m) => new Map(m).set(productId, list));
    },
    [db],
  );

  useEffect(() => {
    let live = true;
    // Every read goes out at once and the view is drawn once they are all in:
    // the backend runs them one after the other anyway, the page reads each
    // answer while the next runs, and no row shows for a moment as out of stock
    // before its stock arrives. The batches of unfolded products come with them
    // (a focus's product among them), so a refresh redraws rows and batches together.
    const open = [...unfoldedNow.current];
    void readTogether(
      [
        inventoryRows(db),
        sellableStockMap(db),
        packUnitsByProduct(db),
        velocityMap(db),
        lastCountDates(db),
        heldReturns(db),
        inventoryValueCents(db),
        Promise.all(open.map((id) => batchesWithSupplier(db, id))),
      ] as const,
      ([rowsRead, sellableRead, packsRead, velocityRead, countsRead, heldRead, valueRead, lists]) => {
        if (!live) return;
        if (rowsRead) setRows(rowsRead);
        if (sellableRead) setSellable(sellableRead);
        if (packsRead) setPacks(packsRead);
        if (velocityRead) setVelocity(velocityRead);
        if (countsRead) setLastCounts(countsRead);
        if (heldRead) setHeld(heldRead);
        if (valueRead !== undefined) setStockValue(valueRead);
        if (lists)
          setBatches((m) => {
            const next = new Map(m);
            open.forEach((id, i) => next.set(id, lists[i]));
            return next;
          });
      },
      (e) => live && toast(errorText(e, lang), "warn"),
    );
    return () => {
      live = false;
    };
  }, [db, refresh, today, toast]);

  const scrolled = useRef(false);
  const settling = useRef(() => {});
  const list = useRef<WindowedHandle>(null);

  const toggle = useCallback(
    (productId: number) => {
      if (unfoldedNow.current.has(productId)) {
        setUnfolded((was) => {
          const next = new Set(was);
          next.delete(productId);
          return next;
        });
        return;
      }
      setUnfolded((was) => new Set(was).add(productId));
      loadBatches(productId).catch((e) => toast(errorText(e, lang), "warn"));
    },
    [loadBatches, toast, lang],
  );

  /** Runs one stock action; on success its toast, the product's batches again and a refresh. */
  const act = (productId: number | null, task: () => Promise<boolean>, done: string) =>
    run(async () => {
      try {
        if (!(await task())) return;
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      toast(t(done), "good");
      if (productId !== null) await loadBatches(productId).catch(() => undefined);
      bumpRefresh();
    });

  const block = (b: BatchWithSupplier) =>
    act(
      b.product_id,
      async () => {
        const reason = await ask({ title: t("block_batch"), question: t("block_reason_q"), keys: false });
        if (reason === null) return false;
        await blockBatch(db, { batchId: b.id, reason, byUserId: user.id });
        return true;
      },
      "batch_blocked_done",
    );
  const unblock = (b: BatchWithSupplier) =>
    act(
      b.product_id,
      async () => {
        await unblockBatch(db, { batchId: b.id, byUserId: user.id });
        return true;
      },
      "batch_unblocked_done",
    );
  const restock = (h: HeldReturnRow) =>
    act(
      null,
      async () => {
        await decideHeldReturn(db, { holdId: h.id, action: "restock", byUserId: user.id });
        return true;
      },
      "decided",
    );
  const dispose = (h: HeldReturnRow) =>
    act(
      null,
      async () => {
        const reason = await ask({ title: t("disp_dispose"), question: t("count_reason"), keys: true });
        if (reason === null) return false;
        await decideHeldReturn(db, { holdId: h.id, action: "dispose", reason, byUserId: user.id });
        return true;
      },
      "decided",
    );

  // The rows take one lasting callback that runs this render's actions.
  const actions = useRef({ block, unblock, writeOff: (w: WriteOffTarget) => setWriteOff(w) });
  actions.current = { block, unblock, writeOff: (w: WriteOffTarget) => setWriteOff(w) };
  const onBatch = useCallback((what: BatchAction, batch: BatchWithSupplier, productName: string) => {
    if (what === "write_off") actions.current.writeOff({ batch, productName });
    else void actions.current[what](batch);
  }, []);

  // Each product's row, then the rows of its batches while it is unfolded: one list of table rows.
  const lines = useMemo(() => {
    const out: Line[] = [];
    for (const p of rows ?? []) {
      if (!inventoryMatches(p, search)) continue;
      out.push({ product: p });
      if (unfolded.has(p.id)) for (const b of batches.get(p.id) ?? []) out.push({ product: p, batch: b });
    }
    return out;
  }, [rows, search, unfolded, batches]);

  // A focus on batches: brought to the middle once its row and its batches are
  // in the list: first the list's own scroll, which draws it wherever it is,
  // then the row itself once it is drawn and measured.
  useEffect(() => {
    if (!focus || focus.action === "count" || scrolled.current) return;
    const id = focus.productId;
    if (!batches.has(id)) return;
    const index = lines.findIndex((l) => !l.batch && l.product.id === id);
    if (index < 0) return;
    scrolled.current = true;
    list.current?.scrollToIndex(index, "center");
    settling.current = whenDrawn(
      () => document.getElementById(`inv-row-${id}`),
      (row) => row.scrollIntoView({ block: "center" }),
    );
  }, [focus, lines, batches]);
  // Left before its row was drawn, the view stops looking for it: a later view may draw a row of that id.
  useEffect(() => () => settling.current(), []);

  // Back from a count or the movements, the table shows the row it left, with its search and folds.
  const table = useRef<HTMLDivElement>(null);
  const place = useListPlace({
    handle: list,
    rows,
    indexOf: (id) => lines.findIndex((l) => !l.batch && l.product.id === id),
    // A batch's row comes back as its product's.
    keyAt: (i) => lines[i]?.product.id,
    list: () => table.current?.querySelector("tbody") ?? null,
  });
  // A count asked for by another view (the alerts) comes back to its product's row too.
  const countFocus = useRef(focus?.action === "count");
  if (countFocus.current) {
    countFocus.current = false;
    place.leave(focus!.productId);
  }
  const count = useCallback(
    (productId: number) => {
      place.leave(productId);
      setCounting(productId);
    },
    [place],
  );
  const switchMode = (m: "batches" | "movements") => {
    if (m === "movements") place.leave();
    setMode(m);
  };

  if (counting !== null) {
    return (
      <StockCountView
        key={counting}
        productId={counting}
        onBack={() => {
          place.back();
          setCounting(null);
          bumpRefresh();
        }}
      />
    );
  }
  if (mode === "movements")
    return (
      <MovementsList
        onBack={() => {
          place.back();
          setMode("batches");
        }}
      />
    );

  const canAct = user.role !== "cashier";
  const shortDate = (iso: string) => dayMonth(localDayOf(iso), lang);
  const now = Date.now();

  return (
    <div className="inv-view">
      {held.length > 0 && (
        <section className="card held-card">
          <div className="card-head sec-head">
            <h2>{t("held_returns")}</h2>
            <span className="cnt">{held.length}</span>
          </div>
          <TableFrame
            head={
              <>
                <th>{t("item")}</th>
                <th>{t("batch")}</th>
                <th className="r">{t("qty")}</th>
                <th>{t("date")}</th>
                {canAct && <th aria-hidden="true" />}
              </>
            }
          >
            {held.map((h) => (
              <tr key={h.id}>
                <td>
                  <Clamp as="b" text={h.name} />
                  <span className="n2">{tf("hold_from", { n: String(h.return_sale_id).padStart(5, "0") })}</span>
                </td>
                <td>
                  <span className="mono">{h.batch_no}</span> <ExpiryBadge exp={h.expiry} />
                </td>
                <td className="r nowrap">
                  {unitCount(h.qty, h.unit, lang)}
                </td>
                <td className="nowrap">{shortDate(h.created_at)}</td>
                {canAct && (
                  <td className="r nowrap">
                    <button type="button" className="rowbtn" disabled={busy} onClick={() => void restock(h)}>
                      {t("disp_restock")}
                    </button>
                    <button type="button" className="rowbtn danger" disabled={busy} onClick={() => void dispose(h)}>
                      {t("disp_dispose")}
                    </button>
                  </td>
                )}
              </tr>
            ))}
          </TableFrame>
        </section>
      )}

      <div className="prod-bar inv-bar">
        <SearchBox as="label" value={search} onSearch={setSearch} label={t("search_meds")} />
        <span className="inv-value">
          {t("inv_value")}: <b className="num">{formatUsd(stockValue)}</b>
        </span>
        <StockModeSwitch mode="batches" onSwitch={switchMode} />
      </div>

      <TableFrame
        className="inv-tbl"
        frame={table}
        span={7}
        empty={rows !== null && lines.length === 0 && t(rows.length === 0 ? "no_stock_yet" : "no_results")}
        head={
          <>
            <th aria-hidden="true" />
            <th>{t("item")}</th>
            <th className="r">{t("stock")}</th>
            <th className="r col-opt">{t("velocity")}</th>
            <th className="r">{t("value")}</th>
            <th>{t("expiry")}</th>
            <th aria-hidden="true" />
          </>
        }
      >
        <Windowed
          handle={list}
          count={lines.length}
          estimate={(i) => (lines[i].batch ? BATCH_ROW_PX : PRODUCT_ROW_PX)}
          span={7}
          rowKey={(i) => (lines[i].batch ? `b${lines[i].batch!.id}` : lines[i].product.id)}
          row={(i, measure) => {
            const { product: p, batch: b } = lines[i];
            if (b) {
              return (
                <BatchLine
                  key={`b${b.id}`}
                  index={i}
                  measure={measure}
                  batch={b}
                  productName={p.name}
                  canAct={canAct}
                  busy={busy}
                  lang={lang}
                  onBatch={onBatch}
                />
              );
            }
            const s = sellable.get(p.id) ?? 0;
            const counted = countNote(lastCounts.get(p.id), now);
            return (
              <ProductLine
                key={p.id}
                index={i}
                measure={measure}
                product={p}
                sellable={s}
                velocity={velocity.get(p.id) ?? 0}
                countKey={counted.key}
                countDays={counted.d}
                packs={packs.get(p.id)}
                open={unfolded.has(p.id)}
                lang={lang}
                onToggle={toggle}
                onCount={count}
              />
            );
          }}
        />
      </TableFrame>

      {writeOff && (
        <WriteOffDialog
          batch={writeOff.batch}
          productName={writeOff.productName}
          onClose={() => setWriteOff(null)}
          onDone={() => {
            const productId = writeOff.batch.product_id;
            setWriteOff(null);
            toast(t("adjusted"), "good");
            loadBatches(productId).catch(() => undefined);
            bumpRefresh();
          }}
        />
      )}
      {reasonDialog}
    </div>
  );
}

/** Row heights before they are drawn: a product's picture and padding, a batch's two lines. */
const PRODUCT_ROW_PX = 60;
const BATCH_ROW_PX = 52;

/** A product's row, or one of its batches' rows under it. */
interface Line {
  product: InventoryRow;
  batch?: BatchWithSupplier;
}

type BatchAction = "block" | "unblock" | "write_off";

interface ProductLineProps {
  index: number;
  measure: (element: Element | null) => void;
  product: InventoryRow;
  sellable: number;
  velocity: number;
  countKey: string;
  countDays: number;
  packs: PackUnit[] | undefined;
  open: boolean;
  lang: Lang;
  onToggle: (productId: number) => void;
  onCount: (productId: number) => void;
}

/** A product's row: drawn again only when what it shows changes. */
const ProductLine = memo(function ProductLine(props: ProductLineProps) {
  const { index, measure, product: p, sellable: s, velocity: v, countKey, countDays, packs, open, lang, onToggle, onCount } = props;
  const { t, tf } = useApp();
  const days = daysOfStock(s, v);
  const breakdown = s > 0 ? packBreakdown(s, packs ?? [], lang) : null;
  return (
    <tr
      ref={measure}
      data-index={index}
      id={`inv-row-${p.id}`}
      className="inv-row"
      tabIndex={0}
      aria-expanded={open}
      onClick={() => onToggle(p.id)}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget && (e.key === "Enter" || e.key === " ")) {
          e.preventDefault();
          onToggle(p.id);
        }
      }}
    >
      <td className="past-mark">{open ? "▾" : "▸"}</td>
      <td>
        <div className="prod-cell">
          <ProductThumb productId={p.id} hasImage={p.has_image === 1} size={36} />
          <div>
            <Clamp as="b" text={p.name} />
            <span className="n2">
              {countText(t, p.batch_count, "batch_one", "batches_word")}
              {days !== null && ` · ${countSentence(tf, "days_left", days, {}, "d")}`}
              {" · "}
              {countSentence(tf, countKey, countDays, {}, "d")}
            </span>
          </div>
        </div>
      </td>
      <td className="r">
        <StockBadge sellable={s} reorderPoint={p.reorder_point} />
        {breakdown && <span className="n2">{breakdown}</span>}
      </td>
      <td className="r num col-opt">{v === 0 ? "—" : v.toFixed(1)}</td>
      <td className="r num">{formatUsd(p.value_cents)}</td>
      <td>{p.first_expiry === null ? "—" : <ExpiryBadge exp={p.first_expiry} />}</td>
      <td className="r">
        <button
          type="button"
          className="btn btn-out btn-sm"
          onClick={(e) => {
            e.stopPropagation();
            onCount(p.id);
          }}
          onKeyDown={(e) => e.stopPropagation()}
        >
          {t("count_stock")}
        </button>
      </td>
    </tr>
  );
});

interface BatchLineProps {
  index: number;
  measure: (element: Element | null) => void;
  batch: BatchWithSupplier;
  productName: string;
  canAct: boolean;
  busy: boolean;
  lang: Lang;
  onBatch: (what: BatchAction, batch: BatchWithSupplier, productName: string) => void;
}

/** One batch of an unfolded product, with its actions. */
const BatchLine = memo(function BatchLine({ index, measure, batch: b, productName, canAct, busy, lang, onBatch }: BatchLineProps) {
  const { t, tf } = useApp();
  return (
    <tr ref={measure} data-index={index} className={`batch-rows${b.blocked_at ? " blocked" : ""}`}>
      <td />
      <td>
        <span className="mono">{b.batch_no}</span>
        {b.blocked_at && <span className="bdg bdg-bad">{t("blocked")}</span>}
        <span className="n2">
          {b.supplier_name ?? ""} · {t("received")} {dayMonth(localDayOf(b.received_at), lang)}
          {b.blocked_at && ` · ${tf("blocked_note", { r: b.blocked_reason ?? "" })}`}
        </span>
      </td>
      <td className="r num">{qtyText(b.qty_remaining)}</td>
      <td className="col-opt" />
      <td className="r num each">{tf("each", { p: formatMillicents(b.unit_cost_mcents ?? b.unit_cost_cents * 1000) })}</td>
      <td>
        <ExpiryBadge exp={b.expiry} />
      </td>
      <td className="r nowrap">
        {canAct && (
          <>
            {b.blocked_at ? (
              <button type="button" className="rowbtn" disabled={busy} onClick={() => onBatch("unblock", b, productName)}>
                {t("unblock_batch")}
              </button>
            ) : (
              <button type="button" className="rowbtn" disabled={busy} onClick={() => onBatch("block", b, productName)}>
                {t("block_batch")}
              </button>
            )}
            <button type="button" className="rowbtn danger" onClick={() => onBatch("write_off", b, productName)}>
              {t("write_off")}
            </button>
          </>
        )}
      </td>
    </tr>
  );
});
