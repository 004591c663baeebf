// The owner's start view: what needs attention and how today is going, and
// the reports tab. Read only; every figure comes from the ledger's reads.
import { useEffect, useState } from "react";
import { localDateAfter } from "../data/time";
import { formatRiel, formatSigned, formatUsd, rielFor } from "../ledger/money";
import { reasonText } from "../ledger/reasonCodes";
import { paymentMix, periodSummary, type ActivityItem, type DayRow, type PaymentMixRow, type PeriodSummary } from "../ledger/reports";
import { useApp, type ViewFocus } from "../shell/appContext";
import { useToday } from "../shell/today";
import { Clamp, DashboardSkeleton, Icon, RollingNumber, SkeletonRows, TableWrap } from "../shell/ui";
import { dayMonth, dayTime } from "../i18n/dates";
import { methodLabel } from "../ledger/sales";
import { countText, itemsText, qtyText, salesText } from "../ledger/units";
import { BarChart, HBarRow, HeadTable } from "./charts";
import { actionCards, loadIntegrity, loadOverview, type ActionCard, type OverviewFigures, type Words } from "./dashboardData";
import { ReportsTab } from "./Reports";

type Go = (view: string, focus?: ViewFocus) => void;

export interface DashboardViewProps {
  go: Go;
}

export function DashboardView({ go }: DashboardViewProps) {
  const { t, refresh, lang, rate } = useApp();
  const today = useToday();
  const [tab, setTab] = useState<"overview" | "reports">("overview");
  return (
    <div className="dash">
      <div className="seg dash-tabs" role="tablist">
        {(["overview", "reports"] as const).map((k) => (
          <button key={k} type="button" role="tab" aria-selected={tab === k} className={tab === k ? "on" : ""} onClick={() => setTab(k)}>
            {t(k)}
          </button>
        ))}
      </div>
      {/* Built afresh for a new day too: a screen left open past midnight shows the new day's figures. */}
      {tab === "overview" ? <OverviewTab key={`${refresh}:${lang}:${rate}:${today}`} go={go} /> : <ReportsTab key={`${refresh}:${lang}:${today}`} />}
    </div>
  );
}

const CARD_ICON: Record<ActionCard["tone"], string> = { bad: "warn", warn: "clock", info: "box", good: "check" };

export function OverviewTab({ go }: { go: Go }) {
  const { db, lang, t, tf } = useApp();
  const day = useToday();
  const [figs, setFigs] = useState<OverviewFigures | null>(null);
  const [integrity, setIntegrity] = useState<number | null>(null);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    // Built afresh on every refresh, so a late answer belongs to a gone build.
    let live = true;
    void (async () => {
      const f = await loadOverview(db);
      if (!live) return;
      setFigs(f);
      // The check reads every movement ever made: the figures do not wait for it.
      const n = await loadIntegrity(db);
      if (live) setIntegrity(n);
    })().catch(() => {});
    return () => {
      live = false;
    };
  }, [db]);

  if (!figs) return <DashboardSkeleton />;

  const words = (w: Words): string => {
    if ("text" in w) return w.text;
    if ("items" in w) return itemsText(t, w.items);
    if ("count" in w) return `${qtyText(w.count)} ${t(w.key)}`;
    return w.vars ? tf(w.key, w.vars) : t(w.key);
  };
  const today = figs.days[figs.days.length - 1];
  const yesterday = figs.days[figs.days.length - 2];
  const total14 = figs.days.reduce((s, d) => s + d.revCents, 0);
  const topLargest = Math.max(1, ...figs.top.map((r) => r.profit_cents));

  return (
    <div className="dash-body">
      <div className="actions-strip">
        {actionCards(figs, integrity, lang, day, localDateAfter(-1, day)).map((c, i) => (
          <button key={i} type="button" className={`action-card tone-${c.tone}`} onClick={() => go(c.view, c.focus)}>
            <span className={`ic ${c.tone}`}>
              <Icon n={CARD_ICON[c.tone]} />
            </span>
            <span>
              {/* A product's name is clamped like every listed name (its title holds it whole); a sentence and its count wrap whole. */}
              {"text" in c.bold ? <Clamp className="t" text={c.bold.text} /> : <span className="t">{words(c.bold)}</span>}
              {c.figures?.map((v) => (
                <span key={v} className="fig num">
                  {v}
                </span>
              ))}
              {c.line && <span className="d">{words(c.line)}</span>}
            </span>
            <span className="go">
              <Icon n="arrow" s={16} />
            </span>
          </button>
        ))}
      </div>

      <div className="stat-row">
        <button type="button" className={`stat stat-btn${open ? " on" : ""}`} aria-pressed={open} onClick={() => setOpen(!open)}>
          <span className="lbl">
            <Icon n="arrow" s={14} />
            {t("today_sales")}
          </span>
          <RollingNumber className="val" text={formatUsd(today.revCents)} />
          <span className="sub">
            {salesText(t, today.count)} · {t("yesterday")}: {formatUsd(yesterday.revCents)}
          </span>
        </button>
        <div className="stat">
          <span className="lbl">
            {t("gross_profit")} ({t("today").toLowerCase()})
          </span>
          <RollingNumber className="val" text={formatUsd(today.profitCents)} />
          <span className="sub">
            {t("yesterday")}: {formatUsd(yesterday.profitCents)}
          </span>
        </div>
        <div className="stat">
          <span className="lbl">{t("inv_value")}</span>
          <span className="val">{formatUsd(figs.inventoryCents)}</span>
          <span className="sub">
            {countText(t, figs.batchCount, "batch_one", "batches_word")}
          </span>
        </div>
        <CashStat cents={figs.current.expectedCents} riel={figs.current.expectedKhr} />
      </div>

      {open && <TodayBreakdown />}

      <div className="dash-pair">
        <section className="card">
          <div className="card-head">
            <h3>{t("sales_14d")}</h3>
            <b className="num">{formatUsd(total14)}</b>
          </div>
          <DailySalesChart days={figs.days} />
        </section>
        <section className="card">
          <div className="card-head">
            <h3>{t("top_profit")}</h3>
          </div>
          {figs.top.length === 0 && <p className="hint">{t("no_profit_30")}</p>}
          <div className="hbar-list">
            {figs.top.map((r) => (
              <HBarRow key={r.product_id} label={r.name} amount={r.profit_cents} largest={topLargest} value={formatUsd(r.profit_cents)} />
            ))}
          </div>
        </section>
      </div>

      <section className="card">
        <div className="card-head">
          <h3>{t("recent_activity")}</h3>
        </div>
        <TableWrap className="dash-tbl">
          <HeadTable cols={["date", "type", "item", "r.amount"]} empty={figs.activity.length === 0 && t("no_activity")}>
            {figs.activity.map((x, i) => (
              <ActivityRow key={i} x={x} />
            ))}
          </HeadTable>
        </TableWrap>
      </section>
    </div>
  );
}

function CashStat({ cents, riel }: { cents: number; riel: number }) {
  const { t, lang } = useApp();
  return (
    <div className="stat">
      <span className="lbl">{t("cash_expected")}</span>
      <RollingNumber className="val" text={formatUsd(cents)} />
      <span className="sub">
        + {formatRiel(riel, lang)} {t("in_khr")}
      </span>
    </div>
  );
}

export function TodayBreakdown() {
  const { db, lang, rate, t, refresh } = useApp();
  const [data, setData] = useState<{ sum: PeriodSummary; mix: PaymentMixRow[] } | null>(null);
  const today = useToday();

  useEffect(() => {
    let live = true;
    void (async () => {
      const sum = await periodSummary(db, today);
      const mix = await paymentMix(db, today);
      if (live) setData({ sum, mix });
    })().catch(() => {});
    return () => {
      live = false;
    };
  }, [db, today, refresh]);

  if (!data) return <SkeletonRows rows={6} />;
  const { sum, mix } = data;
  const largest = Math.max(1, ...mix.map((m) => m.amount_cents));
  const avg = sum.saleCount > 0 ? Math.round(sum.revenueCents / sum.saleCount) : 0;
  return (
    <section className="card breakdown">
      <div className="card-head">
        <h3>{t("today_breakdown")}</h3>
        <span className="hint">{dayMonth(today, lang, true)}</span>
      </div>
      <div className="dash-pair">
        <div>
          <h4 className="sub-h">{t("payment_mix")}</h4>
          {mix.length === 0 ? (
            <p className="hint">—</p>
          ) : (
            <div className="hbar-list">
              {mix.map((m) => (
                <HBarRow
                  key={m.method}
                  label={
                    <>
                      {methodLabel(t, m.method)}
                      <span className="n2">
                        {salesText(t, m.n)}
                      </span>
                    </>
                  }
                  amount={m.amount_cents}
                  largest={largest}
                  value={
                    <>
                      {formatUsd(m.amount_cents)}
                      {m.method === "cashKHR" && <span className="n2">≈ {formatRiel(rielFor(m.amount_cents, rate), lang)}</span>}
                    </>
                  }
                />
              ))}
            </div>
          )}
        </div>
        <div>
          <div className="kv">
            <span>{t("transactions")}</span>
            <span>{qtyText(sum.saleCount)}</span>
          </div>
          <div className="kv">
            <span>{t("items_sold")}</span>
            <span>{qtyText(sum.itemsSold)}</span>
          </div>
          <div className="kv">
            <span>{t("avg_sale")}</span>
            <span>{formatUsd(avg)}</span>
          </div>
          <div className="kv">
            <span>{t("discounts_given")}</span>
            <span>{formatSigned(-sum.discountCents, "usd")}</span>
          </div>
          {sum.returnsCents > 0 && (
            <div className="kv">
              <span>{t("returns")}</span>
              <span>{formatSigned(-sum.returnsCents, "usd")}</span>
            </div>
          )}
          <div className="kv">
            <span>{t("gross_profit")}</span>
            <span>{formatUsd(sum.profitCents)}</span>
          </div>
          <div className="kv">
            <span>{t("expenses")}</span>
            <span>{formatSigned(-sum.expensesCents, "usd")}</span>
          </div>
        </div>
      </div>
    </section>
  );
}

export function DailySalesChart({ days }: { days: readonly DayRow[] }) {
  const { lang, t } = useApp();
  return (
    <BarChart
      grid
      ariaLabel={t("sales_14d")}
      points={days.map((d, i) => ({
        cents: d.revCents,
        label: i % 2 === 0 ? d.d.slice(8, 10) : null,
        title: dayMonth(d.d, lang),
        count: d.count,
      }))}
    />
  );
}

const ACTIVITY: Record<string, { key: string; tone: string }> = {
  SALE: { key: "sale", tone: "good" },
  RETURN: { key: "return_qty", tone: "warn" },
  RECEIVE: { key: "delivery", tone: "info" },
  ADJUST: { key: "adjustment", tone: "warn" },
  EXPENSE: { key: "expense", tone: "mute" },
  SUPPLIER_PAY: { key: "payment", tone: "mute" },
  WITHDRAWAL: { key: "withdrawal", tone: "mute" },
};

const activityTime = (at: string, lang: "en" | "km"): string => dayTime(at, lang);

export function ActivityRow({ x }: { x: ActivityItem }) {
  const { lang, t, tf } = useApp();
  const kind = Object.hasOwn(ACTIVITY, x.kind) ? ACTIVITY[x.kind] : null;
  const counted = x.kind === "SALE" || x.kind === "RETURN";
  return (
    <tr>
      <td className="nowrap">{activityTime(x.at, lang)}</td>
      <td>
        <span className={`bdg bdg-${kind?.tone ?? "mute"}`}>{kind ? t(kind.key) : x.kind}</span>
      </td>
      <td>{counted ? itemsText(t, Number(x.label)) : reasonText(t, tf, x.label)}</td>
      <td className="r num nowrap">
        {x.amount_cents !== 0 ? formatSigned(x.kind !== "RECEIVE" && x.sign < 0 ? -x.amount_cents : x.amount_cents, "usd", { plus: false }) : ""}
      </td>
    </tr>
  );
}
