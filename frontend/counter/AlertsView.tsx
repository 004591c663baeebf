// Stock that needs action: expired batches to write off, batches expiring
// soon, products below their reorder point with what to order, slow movers.
import { useEffect, useState, type ReactNode } from "react";
import { formatUsd } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { countSentence } from "../ledger/units";
import {
  expiredBatches,
  expiringBatches,
  lowStock,
  velocityMap,
  type BatchWithProduct,
  type LowStockRow,
} from "../ledger/stock";
import { slowMovers, type SlowMoverRow } from "../ledger/reports";
import { writeOffBatch } from "../ledger/stockAdjust";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import { Clamp, Icon, readTogether, SeenRows, TableWrap, useBusy, useQuestion, useToast } from "../shell/ui";
import { ExpiryBadge } from "../stock/ExpiryBadge";
import { daysOfStock } from "../stock/InventoryView";
import { HeadTable, upperFirst } from "./charts";
import { batchValueCents, reorderAdvice, type Tone } from "./dashboardData";

const TONE_ICON: Record<Tone, string> = { bad: "warn", warn: "clock", info: "box", good: "check" };

function Section({ tone, title, count, empty, children }: { tone: Tone; title: string; count: number; empty: string; children: ReactNode }) {
  return (
    <section className="alert-sec">
      <div className="sec-head">
        <span className={`ic ${tone} sec-ic`}>
          <Icon n={TONE_ICON[tone]} s={16} />
        </span>
        <h3>{title}</h3>
        <span className="cnt">{count}</span>
      </div>
      {count === 0 ? <div className="card hint">{empty}</div> : <TableWrap>{children}</TableWrap>}
    </section>
  );
}

function BatchCells({ b }: { b: BatchWithProduct }) {
  return (
    <>
      <td>
        <Clamp as="b" text={b.product_name} />
      </td>
      <td className="mono">{b.batch_no}</td>
      <td>
        <ExpiryBadge exp={b.expiry} />
      </td>
      <td className="r num">{b.qty_remaining}</td>
    </>
  );
}

export function AlertsView() {
  const { db, lang, user, t, tf, refresh, bumpRefresh, go } = useApp();
  const today = useToday();
  const toast = useToast();
  const [busy, run] = useBusy();
  const [ask, question] = useQuestion();
  const [expired, setExpired] = useState<BatchWithProduct[]>([]);
  const [expiring, setExpiring] = useState<BatchWithProduct[]>([]);
  const [low, setLow] = useState<LowStockRow[]>([]);
  const [slow, setSlow] = useState<SlowMoverRow[]>([]);
  const [perDay, setPerDay] = useState<Map<number, number>>(new Map());

  useEffect(() => {
    // Sent together and drawn once all are in, so no section moves the ones below it as it fills.
    let live = true;
    void readTogether(
      [expiredBatches(db), expiringBatches(db, 90), lowStock(db), slowMovers(db, 180), velocityMap(db, 30)] as const,
      ([a, b, c, d, v]) => {
        if (!live) return;
        if (a) setExpired(a);
        if (b) setExpiring(b);
        if (c) setLow(c.filter((p) => p.reorder_point > 0));
        if (d) setSlow(d);
        if (v) setPerDay(v);
      },
    );
    return () => {
      live = false;
    };
  }, [db, refresh, today]);

  const writeOff = (b: BatchWithProduct) =>
    void run(async () => {
      const text = `${countSentence(tf, "write_off_q", b.qty_remaining, { b: b.batch_no })} (${b.product_name})`;
      if (!(await ask({ title: t("write_off"), text, yes: t("write_off"), no: t("cancel"), closeLabel: t("close") }))) return;
      try {
        await writeOffBatch(db, { batchId: b.id, reason: "r_expired", userId: user.id });
      } catch (e) {
        toast(errorText(e, lang), "warn");
        return;
      }
      toast(t("adjusted"), "good");
      bumpRefresh();
    });

  const openButton = (productId: number) => (
    <button type="button" className="rowbtn" onClick={() => go("inventory", { productId, action: "batches" })}>
      {t("open_item")}
    </button>
  );

  return (
    <div className="alerts">
      <Section tone="bad" title={t("expired")} count={expired.length} empty={t("no_expired")}>
        <HeadTable cols={["item", "batch", "expiry", "r.qty", ""]}>
          <SeenRows
            items={expired}
            span={5}
            rowKey={(b) => b.id}
            cells={(b) => (
              <>
                <BatchCells b={b} />
                <td className="r">
                  <button type="button" className="btn btn-danger btn-sm" disabled={busy} onClick={() => writeOff(b)}>
                    {t("write_off")}
                  </button>
                </td>
              </>
            )}
          />
        </HeadTable>
      </Section>

      <Section tone="warn" title={upperFirst(t("expiring_soon"))} count={expiring.length} empty={t("no_expiring")}>
        <HeadTable cols={["item", "batch", "expiry", "r.qty", "r.value", ""]}>
          <SeenRows
            items={expiring}
            span={6}
            rowKey={(b) => b.id}
            cells={(b) => (
              <>
                <BatchCells b={b} />
                <td className="r num">{formatUsd(batchValueCents(b))}</td>
                <td className="r">{openButton(b.product_id)}</td>
              </>
            )}
          />
        </HeadTable>
      </Section>

      <Section tone="warn" title={upperFirst(t("below_reorder"))} count={low.length} empty={t("no_low")}>
        <HeadTable cols={["item", "r.stock", "r.reorder_pt", "suggested", ""]}>
          <SeenRows
            items={low}
            span={5}
            estimate={60}
            rowKey={(p) => p.id}
            cells={(p) => {
            const v = perDay.get(p.id) ?? 0;
            const a = reorderAdvice(p, v, daysOfStock(p.sellable, v));
            return (
              <>
                <td>
                  <Clamp as="b" text={p.name} />
                  {v > 0 && (
                    <span className="n2">
                      {t("velocity")}: {v.toFixed(1)}
                      {a.daysLeft !== null && ` · ${countSentence(tf, "days_left", a.daysLeft, {}, "d")}`}
                    </span>
                  )}
                </td>
                <td className="r num">{p.sellable}</td>
                <td className="r num">{p.reorder_point}</td>
                <td>
                  <span className={`bdg ${a.urgent ? "bdg-bad" : "bdg-warn"}`}>{tf("order_qty", { n: a.order })}</span>
                </td>
                <td className="r nowrap">
                  {openButton(p.id)}
                  <button type="button" className="rowbtn" onClick={() => go("inventory", { productId: p.id, action: "count" })}>
                    {t("count_stock")}
                  </button>
                </td>
              </>
            );
            }}
          />
        </HeadTable>
        <p className="hint alerts-note">{t("lead_note")}</p>
      </Section>

      <Section tone="info" title={t("slow_movers")} count={slow.length} empty={t("no_slow")}>
        <HeadTable cols={["item", "r.stock", "r.value", ""]}>
          <SeenRows
            items={slow}
            span={4}
            estimate={60}
            rowKey={(s) => s.id}
            cells={(s) => (
              <>
                <td>
                  <Clamp as="b" text={s.name} />
                  <span className="n2">{t("no_sale_180_short")}</span>
                </td>
                <td className="r num">{s.stock}</td>
                <td className="r num">{formatUsd(s.value_cents)}</td>
                <td className="r">{openButton(s.id)}</td>
              </>
            )}
          />
        </HeadTable>
      </Section>
      {question}
    </div>
  );
}
