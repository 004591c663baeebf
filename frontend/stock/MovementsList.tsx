// The last 100 stock movements of every product, newest first, in the place
// of the inventory table.
import { useEffect, useState } from "react";
import { translateReasonCodes } from "../ledger/reasonCodes";
import { recentMovements, type MovementRow } from "../ledger/reports";
import { useApp } from "../shell/appContext";
import type { Lang } from "../i18n";
import { Clamp, TableFrame } from "../shell/ui";
import { dayMonth, dayTime, localDayOf } from "../i18n/dates";



type Tone = "info" | "good" | "warn" | "mute";

/** The badge's text (a dictionary key, or the text itself) and tone for a movement. */
function movementBadge(type: string, qty: number, t: (key: string) => string): [string, Tone] {
  switch (type) {
    case "RECEIVE":
      return [t("delivery"), "info"];
    case "SALE":
      return [t("sale"), "good"];
    case "RETURN":
      return [t("return_qty"), "warn"];
    case "ADJUST":
      return [t(qty > 0 ? "adjusted_word" : "adjustment"), "warn"];
    default:
      return [type, "mute"];
  }
}

/** The two-way switch between the stock table and this list. */
export function StockModeSwitch({ mode, onSwitch }: { mode: "batches" | "movements"; onSwitch: (mode: "batches" | "movements") => void }) {
  const { t } = useApp();
  return (
    <div className="seg" role="group">
      {(["batches", "movements"] as const).map((m) => (
        <button key={m} type="button" className={mode === m ? "on" : ""} aria-pressed={mode === m} onClick={() => onSwitch(m)}>
          {t(m)}
        </button>
      ))}
    </div>
  );
}

export function MovementsList({ onBack }: { onBack: () => void }) {
  const { db, lang, t, refresh } = useApp();
  const [rows, setRows] = useState<MovementRow[] | null>(null);

  useEffect(() => {
    let live = true;
    recentMovements(db).then(
      (r) => live && setRows(r),
      () => live && setRows([]),
    );
    return () => {
      live = false;
    };
  }, [db, refresh]);

  return (
    <>
      <div className="prod-bar inv-bar">
        <StockModeSwitch mode="movements" onSwitch={(m) => m === "batches" && onBack()} />
      </div>
      <TableFrame
        className="mov-tbl"
        span={5}
        empty={rows !== null && rows.length === 0 && t("no_movements")}
        head={
          <>
            <th>{t("date")}</th>
            <th>{t("type")}</th>
            <th>{t("item")}</th>
            <th>{t("batch")}</th>
            <th className="r">{t("qty")}</th>
          </>
        }
      >
        {(rows ?? []).map((m, i) => {
          const [text, tone] = movementBadge(m.type, m.qty, t);
          return (
            <tr key={i}>
              <td className="nowrap">{dayTime(m.at, lang)}</td>
              <td>
                <span className={`bdg bdg-${tone}`}>{text}</span>
                {m.reason && <span className="n2">{translateReasonCodes(t, m.reason)}</span>}
              </td>
              <td>
                <Clamp text={m.name} />
              </td>
              <td className="mono">{m.batch_no}</td>
              <td className="r num">{m.qty > 0 ? `+${m.qty}` : m.qty}</td>
            </tr>
          );
        })}
      </TableFrame>
    </>
  );
}
