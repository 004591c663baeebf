// The owner's charts and bar rows: the day and month bar charts share one
// geometry; payment methods and products share one bar row.
import { useState, type ReactNode } from "react";
import { formatUsd } from "../ledger/money";
import { salesText } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { EmptyRow } from "../shell/ui";
import { AXIS_GAP, barPercent, bars, BASELINE, CHART, gridlines, plotLeft, scaleTop, yFor } from "./dashboardData";

export interface ChartPoint {
  cents: number;
  /** Text under the bar, or null for none. */
  label: string | null;
  /** The tooltip's first line. */
  title: string;
  count: number;
}

/** Bars over the points, the last one lighter; `grid` draws the dollar gridlines. */
export function BarChart({ points, ariaLabel, grid }: { points: readonly ChartPoint[]; ariaLabel: string; grid: boolean }) {
  const { t } = useApp();
  const [hover, setHover] = useState<number | null>(null);
  const values = points.map((p) => p.cents);
  const top = scaleTop(values);
  const lines = grid ? gridlines(Math.max(0, ...values)) : [];
  const left = plotLeft(lines.map((g) => g.label));
  const rects = bars(values, left);
  const tip = hover === null ? null : rects[hover];
  return (
    <div className="chart-wrap">
      <svg viewBox={`0 0 ${CHART.w} ${CHART.h}`} width="100%" role="img" aria-label={ariaLabel} className="bar-chart">
        {grid &&
          lines.map((g) => {
            const y = yFor(g.cents, top);
            return (
              <g key={g.label} className="grid-line">
                <line x1={left} x2={CHART.w - CHART.right} y1={y} y2={y} />
                <text x={left - AXIS_GAP} y={y} textAnchor="end" dominantBaseline="middle">
                  {g.label}
                </text>
              </g>
            );
          })}
        <line className="base-line" x1={left} x2={CHART.w - CHART.right} y1={BASELINE} y2={BASELINE} />
        {rects.map((r, i) => (
          <rect
            key={i}
            x={r.x}
            y={r.y}
            width={r.w}
            height={r.h}
            rx={4}
            className={i === rects.length - 1 ? "bar last" : "bar"}
            opacity={hover !== null && hover !== i ? 0.45 : 1}
          />
        ))}
        {/* A day's tip answers the pointer anywhere over its slot: a day with few
            or no sales has a bar too low to find. */}
        {rects.map((r, i) => (
          <rect
            key={i}
            className="bar-hit"
            x={r.slot.x}
            y={CHART.top}
            width={r.slot.w}
            height={BASELINE - CHART.top}
            onMouseEnter={() => setHover(i)}
            onMouseLeave={() => setHover(null)}
          />
        ))}
        {points.map((p, i) =>
          p.label === null ? null : (
            <text key={i} className="bar-label" x={rects[i].x + rects[i].w / 2} y={CHART.h - 6} textAnchor="middle">
              {p.label}
            </text>
          ),
        )}
      </svg>
      {tip && hover !== null && (
        <div className="chart-tip" style={{ left: `${((tip.x + tip.w / 2) / CHART.w) * 100}%`, top: `${(tip.y / CHART.h) * 100}%` }}>
          {points[hover].title}
          <br />
          <b>{formatUsd(points[hover].cents)}</b> · {salesText(t, points[hover].count)}
        </div>
      )}
    </div>
  );
}

/** A label, a bar of its share of the largest (at least 4 %) and a value. */
export function HBarRow({ label, amount, largest, value }: { label: ReactNode; amount: number; largest: number; value: ReactNode }) {
  return (
    <div className="hbar-row">
      <span className="hbar-lbl">{label}</span>
      <span className="hbar-track">
        <span className="hbar-fill" style={{ display: "block", width: `${barPercent(amount, largest)}%` }} />
      </span>
      <span className="hbar-val">{value}</span>
    </div>
  );
}


const EXPENSE_KEYS: Record<string, string> = { EXPENSE: "expense", SUPPLIER_PAY: "payment", WITHDRAWAL: "withdrawal" };

/** An expense kind's label; another kind shows itself. */
export function expenseKindLabel(t: (key: string) => string, kind: string): string {
  return Object.hasOwn(EXPENSE_KEYS, kind) ? t(EXPENSE_KEYS[kind]) : kind;
}

/** The text with its first letter in upper case. */
export const upperFirst = (s: string): string => s.charAt(0).toUpperCase() + s.slice(1);

/** A table with its head: each column a dictionary key, "r." before it for a right-aligned one, "" for none. */
export function HeadTable({ cols, children, empty }: { cols: readonly string[]; children: ReactNode; empty?: string | false }) {
  const { t } = useApp();
  return (
    <table>
      <thead>
        <tr>
          {cols.map((c, i) => (
            <th key={i} className={c.startsWith("r.") ? "r" : undefined}>
              {c === "" ? null : t(c.replace(/^r\./, ""))}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {empty && <EmptyRow span={cols.length}>{empty}</EmptyRow>}
        {children}
      </tbody>
    </table>
  );
}
