// The reports tab of the owner's dashboard: one period's figures, the months,
// money out, fast and slow sellers, the expiry risk and the CSV exports.
import { useEffect, useRef, useState } from "react";
import { formatSigned, formatUsd } from "../ledger/money";
import { salesYears, type MonthRow } from "../ledger/reports";
import { itemsText, qtyText, salesText } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import { Clamp, Icon, SeenRows, SkeletonRows, TableWrap, useToast } from "../shell/ui";
import { dayMonth, dayMonthLeftParts, daysUntil, monthYear } from "../i18n/dates";
import { methodLabel } from "../ledger/sales";
import { BarChart, expenseKindLabel, HBarRow, HeadTable, upperFirst } from "./charts";
import { ExpenseDialog } from "./ExpenseDialog";
import { ExportCard } from "./ExportCard";
import { batchValueCents, loadReport, type Period, type ReportFigures } from "./dashboardData";

/** An expiry risk row before it is drawn: the name and the batch under it. */
const RISK_ROW_PX = 62;

const samePeriod = (a: Period, b: Period) =>
  typeof a === "object" && typeof b === "object" ? a.year === b.year : a === b;

export function ReportsTab() {
  const { db, t, bumpRefresh } = useApp();
  const today = useToday();
  const toast = useToast();
  const [period, setPeriod] = useState<Period>("month");
  const [years, setYears] = useState<string[]>([]);
  const [expenseOpen, setExpenseOpen] = useState(false);
  const [figs, setFigs] = useState<ReportFigures | null>(null);

  useEffect(() => {
    let live = true;
    salesYears(db)
      .then((y) => live && setYears(y))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [db]);

  useEffect(() => {
    // The figures of the last period stay until this one's are in; an older answer is dropped.
    let live = true;
    loadReport(db, period, today)
      .then((f) => live && setFigs(f))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [db, period, today]);

  const label =
    typeof period === "object" ? period.year : t(period === "month" ? "this_month" : period === "year" ? "this_year" : "all_time");

  return (
    <div className="dash-body">
      <div className="rep-bar">
        <div className="seg">
          {(["month", "year", "all"] as const).map((p) => (
            <button key={p} type="button" className={samePeriod(period, p) ? "on" : ""} aria-pressed={samePeriod(period, p)} onClick={() => setPeriod(p)}>
              {t(p === "month" ? "this_month" : p === "year" ? "this_year" : "all_time")}
            </button>
          ))}
        </div>
        {years.length > 1 && (
          <select
            className="rep-year"
            aria-label={t("this_year")}
            value={typeof period === "object" ? period.year : ""}
            onChange={(e) => setPeriod(e.target.value ? { year: e.target.value } : "month")}
          >
            <option value="">{t("pick_year")}</option>
            {years.map((y) => (
              <option key={y} value={y}>
                {y}
              </option>
            ))}
          </select>
        )}
      </div>

      {!figs ? <SkeletonRows rows={6} /> : <ReportBody figs={figs} label={label} period={period} onAddExpense={() => setExpenseOpen(true)} />}

      <ExportCard />

      {expenseOpen && (
        <ExpenseDialog
          onClose={() => setExpenseOpen(false)}
          onSaved={() => {
            setExpenseOpen(false);
            toast(t("expense_done"), "good");
            bumpRefresh();
          }}
        />
      )}
    </div>
  );
}

function ReportBody({ figs, label, period, onAddExpense }: { figs: ReportFigures; label: string; period: Period; onAddExpense: () => void }) {
  const { t } = useApp();
  const today = useToday();
  const { sum, mix, months, fast, slow, risk } = figs;
  const monthTitle =
    typeof period === "object" || period === "year"
      ? `${upperFirst(t("sales_word"))} · ${typeof period === "object" ? period.year : today.slice(0, 4)}`
      : t("sales_12m");
  const mixLargest = Math.max(1, ...mix.map((m) => m.amount_cents));
  const slowFrame = useRef<HTMLDivElement>(null);
  const riskFrame = useRef<HTMLDivElement>(null);
  return (
    <>
      <div className="stat-row">
        <div className="stat">
          <span className="lbl">
            {label} · {t("revenue")}
          </span>
          <span className="val">{formatUsd(sum.revenueCents)}</span>
          <span className="sub">
            {salesText(t, sum.saleCount)} · {itemsText(t, sum.itemsSold)}
          </span>
        </div>
        <div className="stat">
          <span className="lbl">
            {label} · {t("gross_profit")}
          </span>
          <span className="val">{formatUsd(sum.profitCents)}</span>
          <span className="sub">
            {formatSigned(-sum.discountCents, "usd")} {t("discounts_given").toLowerCase()}
          </span>
        </div>
        <div className="stat">
          <span className="lbl">
            {label} · {t("expenses")}
          </span>
          <span className="val">{formatSigned(-sum.expensesCents, "usd")}</span>
          <span className="sub">
            {formatSigned(sum.receivedCents, "usd")} {t("stock_purchases").toLowerCase()}
          </span>
        </div>
        <div className="stat">
          <span className="lbl">
            {label} · {t("net_profit")}
          </span>
          <span className={`val${sum.netCents < 0 ? " neg-val" : ""}`}>{formatUsd(sum.netCents)}</span>
          <span className="sub">
            {t("gross_profit").toLowerCase()} − {t("expenses").toLowerCase()}
          </span>
        </div>
      </div>

      <div className="dash-pair">
        <section className="card">
          <div className="card-head">
            <h3>{monthTitle}</h3>
            <b className="num">{formatUsd(months.reduce((s, m) => s + m.revCents, 0))}</b>
          </div>
          <MonthSalesChart months={months} />
        </section>
        <section className="card">
          <div className="card-head">
            <h3>{t("money_out")}</h3>
            <button type="button" className="btn btn-out btn-sm" onClick={onAddExpense}>
              <Icon n="plus" s={15} />
              {t("add_expense")}
            </button>
          </div>
          {sum.expensesByKind.map((k) => (
            <div key={k.kind} className="kv">
              <span>
                {expenseKindLabel(t, k.kind)} × {qtyText(k.n)}
              </span>
              <span>{formatSigned(-k.amount_cents, "usd")}</span>
            </div>
          ))}
          <div className="kv">
            <span>
              {t("stock_purchases")} × {qtyText(sum.purchaseCount)}
            </span>
            <span>{formatSigned(-sum.receivedCents, "usd")}</span>
          </div>
          <div className="kv kv-total">
            <span>{t("total_out")}</span>
            <span>{formatSigned(-sum.cashOutCents, "usd")}</span>
          </div>
          <h4 className="sub-h">{t("payment_mix")}</h4>
          <div className="hbar-list">
            {mix.map((m) => (
              <HBarRow key={m.method} label={methodLabel(t, m.method)} amount={m.amount_cents} largest={mixLargest} value={formatUsd(m.amount_cents)} />
            ))}
          </div>
        </section>
      </div>

      <section className="card">
        <div className="card-head">
          <h3>{t("fast_sellers")}</h3>
          <span className="hint">{label}</span>
        </div>
        <TableWrap className="dash-tbl">
          <HeadTable cols={["item", "r.units_30d", "r.revenue", "r.profit"]}>
            {fast.map((f) => (
              <tr key={f.product_id}>
                <td>
                  <Clamp text={f.name} />
                </td>
                <td className="r num">{qtyText(f.units)}</td>
                <td className="r num">{formatUsd(f.rev_cents)}</td>
                <td className="r num">{formatUsd(f.profit_cents)}</td>
              </tr>
            ))}
          </HeadTable>
        </TableWrap>
      </section>

      {/* Lists that grow with the shop: each in a frame of its own height, so the page below them stays put. */}
      <div className="dash-pair">
        <section className="card">
          <div className="card-head">
            <h3>
              {t("slow_movers")} <span className="cnt">{qtyText(slow.length)}</span>
            </h3>
            <span className="hint">{t("no_sales_180")}</span>
          </div>
          {slow.length === 0 ? (
            <p className="hint">{t("no_slow")}</p>
          ) : (
            <TableWrap className="dash-tbl rep-frame" frame={slowFrame}>
              <HeadTable cols={["item", "r.stock", "r.value"]}>
                <SeenRows
                  items={slow}
                  scroller={slowFrame}
                  span={3}
                  rowKey={(s) => s.id}
                  cells={(s) => (
                    <>
                      <td>
                        <Clamp text={s.name} />
                      </td>
                      <td className="r num">{s.stock}</td>
                      <td className="r num">{formatUsd(s.value_cents)}</td>
                    </>
                  )}
                />
              </HeadTable>
            </TableWrap>
          )}
        </section>
        <section className="card">
          <div className="card-head">
            <h3>
              {t("expiry_risk")} <span className="cnt">{qtyText(risk.length)}</span>
            </h3>
            <span className="hint">≤ 120 {t("days")}</span>
          </div>
          <TableWrap className="dash-tbl rep-frame rep-risk" frame={riskFrame}>
            <HeadTable cols={["item", "expiry", "r.qty", "r.value"]}>
              <SeenRows
                items={risk}
                scroller={riskFrame}
                span={4}
                estimate={RISK_ROW_PX}
                rowKey={(b) => b.id}
                cells={(b) => (
                  <>
                    <td>
                      <Clamp text={b.product_name} />
                      <span className="n2">
                        {t("batch")} <span className="mono batch-no">{b.batch_no}</span>
                      </span>
                    </td>
                    <td>
                      <RiskBadge exp={b.expiry} />
                    </td>
                    <td className="r num">{qtyText(b.qty_remaining)}</td>
                    <td className="r num">{formatUsd(batchValueCents(b))}</td>
                  </>
                )}
              />
            </HeadTable>
          </TableWrap>
        </section>
      </div>
    </>
  );
}

/** Expired, or the date and the days left: the expiry badge's day rule, warning all the way to 120 days. */
function RiskBadge({ exp }: { exp: string }) {
  const { lang, t } = useApp();
  const d = daysUntil(exp, useToday());
  // A stored expiry that is not a date counts no days: it shows as it stands.
  if (Number.isNaN(d)) return <span className="bdg bdg-mute">{dayMonth(exp, lang)}</span>;
  if (d <= 0) return <span className="bdg bdg-bad">{t("expired")}</span>;
  const [day, left] = dayMonthLeftParts(exp, lang, d);
  // Two pieces, each whole: in a narrow card the days left go under the date.
  return (
    <span className="bdg bdg-warn bdg-parts">
      <span>{day} ·</span> <span>{left}</span>
    </span>
  );
}

/** A month's short name and its year, named as the stock screens name months. */
function monthParts(m: string, lang: "en" | "km"): [string, string] {
  const text = monthYear(`${m}-01`, lang);
  const cut = text.lastIndexOf(" ");
  return [text.slice(0, cut), m.slice(0, 4)];
}

export function MonthSalesChart({ months }: { months: readonly MonthRow[] }) {
  const { lang, t } = useApp();
  return (
    <BarChart
      grid={false}
      ariaLabel={t("sales_12m")}
      points={months.map((m, i) => ({
        cents: m.revCents,
        label: i % 2 === 0 ? monthParts(m.m, lang)[0] : null,
        title: monthParts(m.m, lang).join(" "),
        count: m.count,
      }))}
    />
  );
}
