// The last deliveries; each unfolds into its lines and what is left of each batch.
import { Fragment, useRef, useState } from "react";
import { formatUsd } from "../ledger/money";
import { isNoExpiry } from "../ledger/packUnits";
import { packLabel, qtyText, unitCount } from "../ledger/units";
import { purchaseLines, type PurchaseLineRow, type PurchaseListRow } from "../ledger/stock";
import { useApp } from "../shell/appContext";
import { Clamp, TableFrame } from "../shell/ui";
import { dayMonth, localDayOf, monthYear } from "../i18n/dates";

/** What the line cost in whole cents, from the cost per base unit in thousandths of a cent. */
export const lineCostCents = (l: PurchaseLineRow): number =>
  Math.round((l.qty * (l.unit_cost_mcents ?? l.unit_cost_cents * 1000)) / 1000);

export function PastDeliveries({ recent }: { recent: readonly PurchaseListRow[] }) {
  const { db, lang, t } = useApp();
  const [open, setOpen] = useState<ReadonlySet<number>>(new Set());
  // Loaded once per delivery while the screen stays open.
  const [loaded, setLoaded] = useState<ReadonlyMap<number, PurchaseLineRow[]>>(new Map());
  const asked = useRef(new Set<number>());

  const toggle = (id: number) => {
    setOpen((was) => {
      const next = new Set(was);
      if (!next.delete(id)) next.add(id);
      return next;
    });
    if (asked.current.has(id)) return;
    asked.current.add(id);
    purchaseLines(db, id).then(
      (rows) => setLoaded((m) => new Map(m).set(id, rows)),
      () => asked.current.delete(id),
    );
  };

  return (
    <section className="card">
      <div className="card-head">
        <h2>{t("past_deliveries")}</h2>
        <span className="hint">{t("past_hint")}</span>
      </div>
      <TableFrame
        className="past-tbl"
        span={6}
        empty={recent.length === 0 && t("no_deliveries_yet")}
        head={
          <>
            <th aria-hidden="true" />
            <th>{t("date")}</th>
            <th>{t("supplier")}</th>
            <th>{t("invoice_no")}</th>
            <th className="r">{t("lines")}</th>
            <th className="r">{t("amount")}</th>
          </>
        }
      >
        {recent.map((d) => {
          const unfolded = open.has(d.id);
          const rows = loaded.get(d.id);
          return (
            <Fragment key={d.id}>
              <tr
                className="past-row"
                tabIndex={0}
                aria-expanded={unfolded}
                onClick={() => toggle(d.id)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    toggle(d.id);
                  }
                }}
              >
                <td className="past-mark">{unfolded ? "▾" : "▸"}</td>
                <td>{dayMonth(localDayOf(d.received_at), lang)}</td>
                <td>
                  <Clamp text={d.supplier_name} />
                </td>
                <td className="mono">{d.invoice_no ?? "—"}</td>
                <td className="r num">{d.line_count}</td>
                <td className="r num">{formatUsd(d.total_cents)}</td>
              </tr>
              {unfolded && (
                <tr className="batch-rows">
                  <td colSpan={6}>{rows ? <DeliveryLines rows={rows} /> : "…"}</td>
                </tr>
              )}
            </Fragment>
          );
        })}
      </TableFrame>
    </section>
  );
}

function DeliveryLines({ rows }: { rows: readonly PurchaseLineRow[] }) {
  const { lang, t } = useApp();
  return (
    <table className="past-lines">
      <thead>
        <tr>
          <th>{t("item")}</th>
          <th>{t("batch")}</th>
          <th>{t("expiry")}</th>
          <th className="r">{t("received")}</th>
          <th className="r">{t("in_stock_now")}</th>
          <th className="r">{t("total_cost")}</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((l, i) => {
          const hasBatch = l.qty_remaining !== null;
          const entered = l.entered_qty ?? l.qty;
          const inPacks = entered !== l.qty && l.uom_label !== null && l.uom_label !== "";
          return (
            <tr key={i}>
              <td>
                <Clamp text={l.name} />
              </td>
              <td className="mono">{hasBatch ? (l.batch_no ?? "—") : "—"}</td>
              <td>{!hasBatch || l.expiry === null ? "—" : isNoExpiry(l.expiry) ? t("no_expiry") : monthYear(l.expiry, lang)}</td>
              <td className="r num">
                {inPacks ? (
                  <>
                    {unitCount(entered, packLabel({ name_en: l.uom_label!, name_km: l.uom_name_km }, lang), lang)}{" "}
                    <span className="hint">= {qtyText(l.qty)}</span>
                  </>
                ) : (
                  qtyText(l.qty)
                )}
              </td>
              <td className="r">{hasBatch ? <StockLeft left={l.qty_remaining!} received={l.qty} /> : "—"}</td>
              <td className="r num">{formatUsd(lineCostCents(l))}</td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

function StockLeft({ left, received }: { left: number; received: number }) {
  const tone = left <= 0 ? "bdg-mute" : left < received ? "bdg-warn" : "bdg-good";
  return <span className={`bdg ${tone} num`}>{qtyText(left)}</span>;
}
