// The notice after the screen restarted: the last recorded sale's number,
// time and total, so a sale completed just before is not rung up again.
import { useEffect, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { translate, translateWith, type Lang } from "../i18n";
import { dayTime } from "../i18n/dates";
import { formatUsd } from "../ledger/money";
import { recentSales, type RecentSaleRow } from "../ledger/saleLookups";
import { saleNumber } from "../counter/saleNumber";

export function RestartBanner({ db, lang, onDismiss }: { db: DbAdapter; lang: Lang; onDismiss: () => void }) {
  // Undefined while it is read; null when no sale is recorded (or it could not be read).
  const [last, setLast] = useState<RecentSaleRow | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    recentSales(db, 1).then(
      (rows) => live && setLast(rows[0] ?? null),
      (e: unknown) => {
        console.error("reading the last sale failed", e);
        if (live) setLast(null);
      },
    );
    return () => {
      live = false;
    };
  }, [db]);
  const text =
    last === undefined
      ? translate(lang, "restart_notice")
      : last === null
        ? `${translate(lang, "restart_notice")} ${translate(lang, "restart_no_sale")}`
        : `${translate(lang, "restart_notice")} ${translateWith(lang, "restart_last_sale", {
            n: saleNumber(last.id),
            when: dayTime(last.at, lang),
            v: formatUsd(last.total_cents),
          })}`;
  return (
    <div className="app-banner restart-banner" role="alert">
      <span>{text}</span>
      <button type="button" className="btn-ghost btn-sm" onClick={onDismiss}>
        {translate(lang, "dismiss")}
      </button>
    </div>
  );
}
