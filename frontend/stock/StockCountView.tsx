// Counting one product's stock batch by batch. The count lives in the
// database, so it can be left and resumed; closing turns every counted
// difference into an adjustment.
import { useCallback, useEffect, useRef, useState } from "react";
import { qtyBeyond } from "../ledger/money";
import { packUnitsOf, type PackUnit } from "../ledger/packUnits";
import { productHead, type ProductHead } from "../ledger/products";
import { adjustmentReasons, reasonWithNote } from "../ledger/reasonCodes";
import {
  cancelStockCount,
  closeStockCount,
  countLines,
  countStory,
  exactPackHint,
  openStockCount,
  recordCount,
  StockMovedWhileCounting,
  type CountLine,
  type CountStory,
} from "../ledger/stockCounts";
import { errorText } from "../ledger/refusals";
import { countText, pluralUnit, qtyText, salesText, unitCount, unitWord } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { useScanner } from "../shell/scanner";
import { FieldNote, Icon, useBusy, useQuestion, useToast } from "../shell/ui";
import { typedDigits } from "../ledger/amount";
import { ExpiryBadge } from "./ExpiryBadge";
import { ProductThumb } from "./ProductThumb";

const signed = (n: number): string => (n > 0 ? `+${qtyText(n)}` : qtyText(n));

/** The story's sum line: "120 − 30 + 10 = 100 tablets" (a total of 0 takes "+"). */
export function storySum(story: CountStory, unit: string): string {
  const steps = story.steps.map((s) => ` ${s.qty < 0 ? "\u2212" : "+"} ${qtyText(Math.abs(s.qty))}`).join("");
  return `${qtyText(story.opening)}${steps} = ${qtyText(story.expected)} ${unit}`;
}

/** The count's figures from its lines, in base units. */
export function countFigures(lines: readonly CountLine[]) {
  const expected = lines.reduce((s, l) => s + l.qty_remaining, 0);
  const counted = lines.filter((l) => l.counted_qty !== null);
  const total = lines.reduce((s, l) => s + (l.counted_qty ?? l.qty_remaining), 0);
  return {
    expected,
    counted: counted.length,
    total,
    diff: total - expected,
    anyDiffers: counted.some((l) => l.counted_qty !== l.qty_remaining),
  };
}

const STEP_WORD: Readonly<Record<string, string>> = { RECEIVE: "received_word", SALE: "sold_word", RETURN: "returned_word" };

export function StockCountView({ productId, onBack }: { productId: number; onBack: () => void }) {
  const { db, lang, user, t, tf } = useApp();
  const toast = useToast();
  const [ask, question] = useQuestion();
  const [product, setProduct] = useState<ProductHead | null>(null);
  const [countId, setCountId] = useState<number | null>(null);
  const [lines, setLines] = useState<CountLine[]>([]);
  const [story, setStory] = useState<CountStory | null>(null);
  const [packs, setPacks] = useState<PackUnit[]>([]);
  const [typed, setTyped] = useState<ReadonlyMap<number, string>>(() => new Map());
  const [code, setCode] = useState("r_count");
  const [note, setNote] = useState("");
  const [moved, setMoved] = useState<string[]>([]);
  // A scan typed into a counted quantity is a barcode, not a count: it is dropped.
  useScanner(() => undefined, true, { inFields: true });
  const [closing, runClose] = useBusy();
  // The chain of line saves: closing and leaving wait for it.
  const saving = useRef<Promise<void>>(Promise.resolve());
  // Batches whose last save failed, with its message: closing would
  // otherwise adjust from a count the person did not mean.
  const failedSaves = useRef(new Map<number, string>());
  const openedFor = useRef<{ db: unknown; key: string } | null>(null);

  const readLines = useCallback(
    async (id: number) => {
      const rows = await countLines(db, id);
      setLines(rows);
      setTyped((was) => {
        const next = new Map(was);
        for (const l of rows) {
          if (!next.has(l.batch_id) && l.counted_qty !== null) next.set(l.batch_id, String(l.counted_qty));
        }
        return next;
      });
      return rows;
    },
    [db],
  );

  const readStory = useCallback(async () => setStory(await countStory(db, productId)), [db, productId]);

  // Once per product and person: StrictMode's second run must neither open a
  // second count nor cancel this one, so nothing is undone on cleanup.
  useEffect(() => {
    const key = `${productId}:${user.id}`;
    if (openedFor.current?.db === db && openedFor.current.key === key) return;
    const mine = { db, key };
    openedFor.current = mine;
    const current = () => openedFor.current === mine;
    (async () => {
      const head = await productHead(db, productId);
      if (!current()) return;
      setProduct(head ?? null);
      const p = await packUnitsOf(db, productId);
      if (!current()) return;
      setPacks(p);
      const id = await openStockCount(db, { productId, userId: user.id });
      if (!current()) return;
      setCountId(id);
      await readLines(id);
      await readStory();
    })().catch((e) => toast(errorText(e, lang), "warn"));
  }, [db, productId, user.id, readLines, readStory, toast]);

  const saveLine = (line: CountLine) => {
    const text = typed.get(line.batch_id) ?? "";
    const id = countId;
    const step = async () => {
      if (id === null) return;
      // A figure past any real stock is named under its field and never saved.
      if (text === "" || qtyBeyond(Number(text)) || (Number(text) === line.counted_qty && line.moved_since === 0)) {
        failedSaves.current.delete(line.batch_id);
        return;
      }
      try {
        await recordCount(db, { countId: id, batchId: line.batch_id, countedQty: Number(text) });
      } catch (e) {
        failedSaves.current.set(line.batch_id, errorText(e, lang));
        toast(errorText(e, lang), "warn");
        return;
      }
      failedSaves.current.delete(line.batch_id);
      setMoved([]);
      try {
        await readLines(id);
        await readStory();
      } catch (e) {
        toast(errorText(e, lang), "warn");
      }
    };
    saving.current = saving.current.then(step);
  };

  const close = () =>
    runClose(async () => {
      if (countId === null) return;
      try {
        await saving.current;
        const failed = failedSaves.current.values().next();
        if (!failed.done) {
          toast(failed.value, "warn");
          return;
        }
        const { adjusted } = await closeStockCount(db, { countId, userId: user.id, reason: reasonWithNote(code, note) });
        toast(t(adjusted > 0 ? "count_saved" : "no_adjust_needed"), "good");
        onBack();
      } catch (e) {
        if (e instanceof StockMovedWhileCounting) {
          setMoved(e.batchNos);
          await Promise.all([readLines(countId), readStory()]).catch(() => undefined);
        } else {
          toast(errorText(e, lang), "warn");
        }
      }
    });

  const cancel = async () => {
    if (countId === null) return;
    try {
      await saving.current;
      const now = await readLines(countId);
      if (now.some((l) => l.counted_qty !== null)) {
        const sure = await ask({ title: t("cancel_count"), text: t("cancel_count_q"), yes: t("cancel_count"), no: t("back"), closeLabel: t("close") });
        if (!sure) return;
      }
      await cancelStockCount(db, countId);
    } catch (e) {
      toast(errorText(e, lang), "warn");
      return;
    }
    onBack();
  };

  // A count with stored lines stays open for later; an untouched one goes.
  const back = async () => {
    if (countId !== null) {
      try {
        await saving.current;
        const now = await countLines(db, countId);
        if (!now.some((l) => l.counted_qty !== null)) await cancelStockCount(db, countId);
      } catch (e) {
        toast(errorText(e, lang), "warn");
      }
    }
    onBack();
  };

  const unit = product ? unitWord(product.unit, lang) : t("unit_word");
  const units = (n: number) => unitCount(n, unit, lang);
  const fig = countFigures(lines);
  const hint = fig.counted > 0 ? exactPackHint(fig.diff, packs, lang) : null;

  let running = story?.opening ?? 0;
  return (
    <div className="count-view">
      <div className="count-head">
        <button type="button" className="btn-ghost" onClick={() => void back()}>
          <Icon n="arrow" s={17} />
          {t("inventory")}
        </button>
        <h2>{t("stock_count")}</h2>
      </div>

      <section className="card count-product">
        <ProductThumb image={product?.image} size={48} />
        <div>
          <b>{product?.name ?? ""}</b>
          <span className="n2">
            {countText(t, lines.length, "batch_one", "batches_word")} · {t("count_quiet_note")}
          </span>
        </div>
      </section>

      {story && (
        <section className="card">
          <div className="card-head">
            <h3>{tf("how_reached", { n: units(story.expected) })}</h3>
          </div>
          <table className="story-tbl">
            <thead>
              <tr>
                <th>{t(story.since !== null ? "since_count" : "since_start")}</th>
                <th className="r">{t("qty")}</th>
                <th className="r">{t("stock")}</th>
              </tr>
            </thead>
            <tbody>
              <tr>
                <td>{t("opening_bal")}</td>
                <td className="r num">{qtyText(story.opening)}</td>
                <td className="r num">{qtyText(story.opening)}</td>
              </tr>
              {story.steps.map((s) => {
                running += s.qty;
                return (
                  <tr key={s.type}>
                    <td>
                      {t(STEP_WORD[s.type] ?? "adjusted_word")} · {s.type === "SALE" ? salesText(t, s.events) : qtyText(s.events)}
                    </td>
                    <td className="r num">{signed(s.qty)}</td>
                    <td className="r num">{qtyText(running)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p className="story-sum">{storySum(story, pluralUnit(unit, lang, story.expected))}</p>
        </section>
      )}

      <section className="card">
        <div className="card-head">
          <h3>{t("enter_count")}</h3>
        </div>
        {moved.length > 0 && <p className="danger-note">{tf("count_moved", { b: moved.join(", ") })}</p>}
        <table className="count-tbl">
          <thead>
            <tr>
              <th>{t("batch")}</th>
              <th>{t("expiry")}</th>
              <th className="r">{t("expected")}</th>
              <th>{t("counted_qty")}</th>
              <th className="r">{t("difference")}</th>
            </tr>
          </thead>
          <tbody>
            {countId !== null && lines.length === 0 && (
              <tr>
                <td colSpan={5} className="empty">
                  {t("out_of_stock")}
                </td>
              </tr>
            )}
            {lines.map((l) => (
              <tr key={l.batch_id} className={l.moved_since > 0 ? "stale" : undefined}>
                <td>
                  <span className="mono">{l.batch_no}</span>
                  {l.blocked_at && <span className="bdg bdg-bad">{t("blocked")}</span>}
                  {l.moved_since > 0 && <span className="bdg bdg-warn">{t("moved_badge")}</span>}
                </td>
                <td>
                  <ExpiryBadge exp={l.expiry} />
                </td>
                <td className="r num">{qtyText(l.qty_remaining)}</td>
                <td>
                  <input
                    className="count-in"
                    inputMode="numeric"
                    aria-label={`${t("counted_qty")} ${l.batch_no}`}
                    placeholder={String(l.qty_remaining)}
                    value={typed.get(l.batch_id) ?? ""}
                    onChange={(e) => {
                      const digits = typedDigits(e.target.value);
                      setTyped((was) => new Map(was).set(l.batch_id, digits));
                    }}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") e.currentTarget.blur();
                    }}
                    onBlur={() => saveLine(l)}
                  />
                  {qtyBeyond(Number(typed.get(l.batch_id) ?? "")) && <FieldNote>{t("amount_too_big")}</FieldNote>}
                </td>
                <td className="r num">{l.counted_qty === null ? t("not_counted") : signed(l.counted_qty - l.qty_remaining)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>

      <section className="card count-sum">
        <div className="card-head">
          <h3>{t("stock_count")}</h3>
        </div>
        <div className="kv">
          <span>{t("expected")}</span>
          <span>{units(fig.expected)}</span>
        </div>
        <div className="kv">
          <span>{t("counted_qty")}</span>
          <span>{fig.counted > 0 ? units(fig.total) : "—"}</span>
        </div>
        <div className="kv">
          <span>{t("difference")}</span>
          <span>{fig.counted > 0 ? signed(fig.diff) : "—"}</span>
        </div>
        {hint !== null && <p className="note">{tf("count_hint", { b: hint })}</p>}
        {fig.counted > 0 && fig.diff === 0 && !fig.anyDiffers && <p className="note">{t("no_adjust_needed")}</p>}
        {fig.anyDiffers && (
          <div className="count-reason">
            <h4>{t("count_reason")}</h4>
            <div className="chips" role="radiogroup" aria-label={t("count_reason")}>
              {adjustmentReasons.map((c) => (
                <button
                  key={c}
                  type="button"
                  role="radio"
                  aria-checked={code === c}
                  className={`chip${code === c ? " on" : ""}`}
                  onClick={() => setCode(c)}
                >
                  {t(c)}
                </button>
              ))}
            </div>
            <div className="field">
              <input data-scan-ok="" aria-label={t("sup_note")} placeholder={t("sup_note")} value={note} onChange={(e) => setNote(e.target.value)} />
            </div>
          </div>
        )}
        <div className="count-btns">
          <button type="button" className="btn btn-pri" disabled={closing || fig.counted === 0} onClick={() => void close()}>
            {t("close_count")}
          </button>
          <button type="button" className="btn btn-out" onClick={() => void cancel()}>
            {t("cancel_count")}
          </button>
        </div>
      </section>
      {question}
    </div>
  );
}
