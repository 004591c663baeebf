// Goods back against an earlier sale: pick the sale, set how much of each
// line comes back and what happens to it, and refund the way it was paid.
// The preview only reads; Refund records it, after a second person's PIN
// when the ledger says the return needs one.
import { useEffect, useRef, useState } from "react";
import type { ApprovalReason } from "../ledger/approvals";
import { formatRiel, formatUsd } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { openDrawerSession } from "../ledger/drawer";
import { recentSales, saleReturnableLines, type RecentSaleRow, type ReturnableLineRow } from "../ledger/saleLookups";
import { previewReturn, recordReturn, type Disposition, type RefundTender, type ReturnInput, type ReturnPreview } from "../ledger/returns";
import { useApproval } from "../security/ApprovalDialog";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import type { DictKey, Lang } from "../i18n";
import { Clamp, Icon, Modal, ModalHead, TableWrap, useBusy, useToast } from "../shell/ui";
import { typedDigits } from "../ledger/amount";
import { packLabel, unitCount } from "../ledger/units";
import { dayTime } from "../i18n/dates";
import { upperFirst } from "./charts";
import { saleNumber } from "./saleNumber";

export interface ReturnsDialogProps {
  onClose: () => void;
  onDone: (message: string) => void;
}

const DISPOSITIONS: readonly Disposition[] = ["hold", "restock", "dispose"];

const METHOD_KEY: Record<RefundTender["method"], DictKey> = {
  cashUSD: "cash_usd",
  cashKHR: "cash_khr",
  aba: "aba",
  wing: "wing",
};

type Say = (key: DictKey) => string;

/** One tender as the staff read it: "Cash KHR 50,600៛", riel only where riel go back. */
export function tenderText(t: Say, lang: Lang, tender: RefundTender): string {
  const amount =
    tender.method === "cashKHR" && tender.riel !== undefined ? formatRiel(tender.riel, lang) : formatUsd(tender.amountCents);
  return `${t(METHOD_KEY[tender.method])} ${amount}`;
}

/** The register's good news after a return. */
export function returnMessage(t: Say, lang: Lang, tenders: readonly RefundTender[]): string {
  if (tenders.length === 0) return t("return_done");
  return `${t("return_done")} · ${t("give_back")} ${tenders.map((x) => tenderText(t, lang, x)).join(" · ")}`;
}

/** The sale's time: day, short month, hours and minutes. */
export const saleTime = (lang: Lang, at: string): string => dayTime(at, lang);

/** The line's unit in the screen's language: the pack's own Khmer name when it has one. */
const unitOf = (l: ReturnableLineRow, lang: Lang) => packLabel({ name_en: l.uom_label, name_km: l.uom_name_km }, lang);

/** A line whose product is no longer on file cannot come back: the ledger has nowhere to put it. */
const gone = (l: ReturnableLineRow) => l.name === null;
const leftOf = (l: ReturnableLineRow) => (gone(l) ? 0 : Math.max(0, l.entered_qty - l.returned));

export function ReturnsDialog({ onClose, onDone }: ReturnsDialogProps) {
  const { db, lang, user, t, tf } = useApp();
  const today = useToday();
  const toast = useToast();
  const [ask, approvalDialog] = useApproval();
  const [search, setSearch] = useState("");
  const [sales, setSales] = useState<readonly RecentSaleRow[]>([]);
  const [saleId, setSaleId] = useState<number | null>(null);
  const [lines, setLines] = useState<readonly ReturnableLineRow[]>([]);
  const [linesRead, setLinesRead] = useState(false);
  const [qty, setQty] = useState<Readonly<Record<number, number>>>({});
  const [disp, setDisp] = useState<Readonly<Record<number, Disposition>>>({});
  const [preview, setPreview] = useState<ReturnPreview | null>(null);
  // The refusal itself, worded when drawn: a language switch rewords it.
  const [previewError, setPreviewError] = useState<{ error: unknown } | null>(null);
  // One refund at a time; the rest of a double-click on Refund reaches nothing.
  const [refunding, whileRefunding] = useBusy();

  // The list: a cashier sees the open drawer's sales (today's without one); the digits typed pick one receipt.
  useEffect(() => {
    let live = true;
    (async () => {
      let since: string | null = null;
      if (user.role === "cashier") since = (await openDrawerSession(db))?.key ?? today;
      const digits = typedDigits(search);
      const rows = await recentSales(db, 50, since, digits === "" ? null : Number(digits));
      if (live) setSales(rows);
    })().catch((e: unknown) => console.error("listing sales failed", e));
    return () => {
      live = false;
    };
  }, [db, user.role, search, today]);

  const returning = lines.filter((l) => (qty[l.sale_line_id] ?? 0) > 0);
  const inputFor = (): ReturnInput | null =>
    saleId === null || returning.length === 0
      ? null
      : {
          originalSaleId: saleId,
          lines: returning.map((l) => ({
            saleLineId: l.sale_line_id,
            qty: qty[l.sale_line_id],
            disposition: disp[l.sale_line_id] ?? "hold",
          })),
          userId: user.id,
        };
  const inputKey = JSON.stringify(inputFor());

  // Only the newest preview may land: a slow answer to an older choice is dropped.
  const previews = useRef(0);
  useEffect(() => {
    const mine = ++previews.current;
    const input = JSON.parse(inputKey) as ReturnInput | null;
    if (input === null) {
      setPreview(null);
      setPreviewError(null);
      return;
    }
    previewReturn(db, input).then(
      (p) => {
        if (mine !== previews.current) return;
        setPreview(p);
        setPreviewError(null);
      },
      (e: unknown) => {
        if (mine !== previews.current) return;
        setPreview(null);
        setPreviewError({ error: e });
      },
    );
  }, [db, inputKey]);

  // The lines of a sale chosen before another one must not land on the newer choice.
  const chosen = useRef(0);
  const choose = (id: number) => {
    const mine = ++chosen.current;
    setSaleId(id);
    setLines([]);
    setLinesRead(false);
    setQty({});
    setDisp({});
    saleReturnableLines(db, id).then(
      (rows) => {
        if (mine !== chosen.current) return;
        setLines(rows);
        setLinesRead(true);
        setQty(Object.fromEntries(rows.map((l) => [l.sale_line_id, 0])));
        setDisp(Object.fromEntries(rows.map((l) => [l.sale_line_id, "hold" as Disposition])));
      },
      (e: unknown) => console.error("reading the sale's lines failed", e),
    );
  };

  const step = (l: ReturnableLineRow, by: number) =>
    setQty((q) => ({ ...q, [l.sale_line_id]: Math.min(leftOf(l), Math.max(0, (q[l.sale_line_id] ?? 0) + by)) }));
  const returnAll = () => setQty(Object.fromEntries(lines.map((l) => [l.sale_line_id, leftOf(l)])));

  const refund = async () => {
    const input = inputFor();
    if (input === null || preview === null) return;
    await whileRefunding(async () => {
      let approval = null;
      if (preview.needsApproval.length > 0) {
        approval = await ask({
          minRole: "pharmacist",
          reasons: preview.needsApproval,
          title: t("returns"),
          detail: `${t("refund")} ${formatUsd(preview.refundCents)} · #${saleNumber(input.originalSaleId)}`,
        });
        if (approval === null) return;
      }
      let result;
      try {
        result = await recordReturn(db, { ...input, approval });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      onDone(returnMessage(t, lang, result.refundCents === 0 ? [] : result.tenders));
    });
  };

  const nothingLeft = linesRead && !lines.some((l) => leftOf(l) > 0);

  const reasonText = (reasons: readonly ApprovalReason[]) => reasons.map((r) => t(`appr_${r}` as DictKey)).join("; ");

  return (
    <>
      <Modal onClose={onClose} wide>
        <ModalHead title={t("returns")} closeLabel={t("close")} onClose={onClose} />
        {saleId === null ? (
          <div className="modal-body returns-pick">
            <p className="note">{t("select_sale")}</p>
            <div className="search-box">
              <Icon n="search" />
              <input
                type="search"
                inputMode="numeric"
                placeholder={t("receipt_no_find")}
                aria-label={t("receipt_no_find")}
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
            </div>
            {sales.length === 0 ? (
              <p className="empty">{t("no_results")}</p>
            ) : (
              <TableWrap>
                <table className="returns-sales">
                  <thead>
                    <tr>
                      <th>#</th>
                      <th>{t("date")}</th>
                      <th className="r">{upperFirst(t("items"))}</th>
                      <th className="r">{t("total")}</th>
                      <th />
                    </tr>
                  </thead>
                  <tbody>
                    {sales.map((s) => (
                      <tr key={s.id}>
                        <td className="num">#{saleNumber(s.id)}</td>
                        <td>{saleTime(lang, s.at)}</td>
                        <td className="r num">{s.item_count}</td>
                        <td className="r num">{formatUsd(s.total_cents)}</td>
                        <td className="r">
                          <button type="button" className="btn btn-out btn-sm" onClick={() => choose(s.id)}>
                            {t("return_qty")}
                          </button>
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </TableWrap>
            )}
          </div>
        ) : (
          <div className="modal-body returns-lines">
            <div className="returns-sale">
              <b className="num">#{saleNumber(saleId)}</b>
              {/* The lines come after the sale's head; before them the button would do nothing. */}
              <button type="button" className="btn btn-out btn-sm" onClick={returnAll} disabled={!lines.some((l) => leftOf(l) > 0)}>
                {t("return_all")}
              </button>
            </div>
            <TableWrap>
              <table>
                <thead>
                  <tr>
                    <th>{t("item")}</th>
                    <th className="r">{t("sold")}</th>
                    <th>{t("return_qty")}</th>
                    <th>{t("goods_disposition")}</th>
                  </tr>
                </thead>
                <tbody>
                  {lines.map((l) => {
                    const left = leftOf(l);
                    const n = qty[l.sale_line_id] ?? 0;
                    return (
                      <tr key={l.sale_line_id} data-line={l.sale_line_id}>
                        <td>
                          <Clamp text={l.name ?? t("return_line_gone")} />
                          <span className="n2">
                            {formatUsd(l.unit_price_cents)} / {unitOf(l, lang)}
                            {l.returned > 0 && ` · ${l.returned} ${t("already_returned")}`}
                          </span>
                        </td>
                        <td className="r num">
                          {unitCount(l.entered_qty, unitOf(l, lang), lang)}
                        </td>
                        <td>
                          {gone(l) ? (
                            <span className="bdg bdg-warn">{t("return_cannot")}</span>
                          ) : left > 0 ? (
                            <span className="stepper">
                              <button type="button" className="qbtn" aria-label="−" onClick={() => step(l, -1)}>
                                <Icon n="minus" />
                              </button>
                              <span className="num returns-qty">{n}</span>
                              <button type="button" className="qbtn" aria-label="+" onClick={() => step(l, 1)}>
                                <Icon n="plus" />
                              </button>
                            </span>
                          ) : (
                            <span className="bdg bdg-mute">
                              {l.returned} {t("already_returned")}
                            </span>
                          )}
                        </td>
                        <td>
                          {left > 0 && n > 0 && (
                            <select
                              className="returns-disp"
                              aria-label={t("goods_disposition")}
                              value={disp[l.sale_line_id] ?? "hold"}
                              onChange={(e) => setDisp((d) => ({ ...d, [l.sale_line_id]: e.target.value as Disposition }))}
                            >
                              {DISPOSITIONS.map((d) => (
                                <option key={d} value={d}>
                                  {t(`disp_${d}`)}
                                </option>
                              ))}
                            </select>
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </TableWrap>
            {linesRead && lines.length === 0 && <p className="note returns-none">{t("return_no_lines")}</p>}
            {lines.some(gone) && <p className="danger-note returns-gone">{t("return_gone_note")}</p>}
            {!nothingLeft && (
              <>
                <p className="hint">{t("disp_hint")}</p>
                <div className="kv returns-refund">
                  <span>{t("refund")}</span>
                  <span>{formatUsd(preview?.refundCents ?? 0)}</span>
                </div>
              </>
            )}
            {preview && preview.tenders.length > 0 && (
              <p className="returns-give">
                <b>{t("give_back")}</b>{" "}
                {preview.tenders
                  .map(
                    (x) =>
                      tenderText(t, lang, x) + (x.method === "aba" || x.method === "wing" ? ` (${t("by_transfer")})` : ""),
                  )
                  .join(" · ")}
              </p>
            )}
            {preview && preview.refundCents === 0 && returning.length > 0 && <p className="note">{t("refund_nothing_left")}</p>}
            {preview && preview.needsApproval.length > 0 && (
              <p className="note returns-approval">{tf("return_needs_pin", { n: reasonText(preview.needsApproval) })}</p>
            )}
            {previewError && <p className="danger-note returns-refused">{errorText(previewError.error, lang)}</p>}
          </div>
        )}
        <div className="modal-foot">
          <button type="button" className="btn btn-out" onClick={saleId === null ? onClose : () => setSaleId(null)}>
            {t("cancel")}
          </button>
          {saleId !== null && (
            <button
              type="button"
              className="btn btn-danger"
              disabled={preview === null || returning.length === 0 || refunding}
              onClick={() => void refund()}
            >
              {t("refund")}
            </button>
          )}
        </div>
      </Modal>
      {approvalDialog}
    </>
  );
}
