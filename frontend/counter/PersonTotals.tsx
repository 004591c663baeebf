// Who gave money back, gave discounts or took transfers in one drawer, so
// whoever counts it knows where the cash went. Rows come ordered by the query.
import type { StaffMoneyRow } from "../ledger/drawer";
import { formatUsd } from "../ledger/money";
import { useApp } from "../shell/appContext";
import { TableWrap } from "../shell/ui";

const DASH = "—";

export function PersonTotals({ rows }: { rows: readonly StaffMoneyRow[] }) {
  const { t, tf } = useApp();
  if (rows.length === 0) return null;
  return (
    <section className="person-totals">
      <h3>{t("staff_money_title")}</h3>
      <TableWrap>
        <table>
          <thead>
            <tr>
              <th>{t("name")}</th>
              <th className="r">{t("refunds")}</th>
              <th className="r">{t("discounts")}</th>
              <th className="r">ABA/Wing</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r, i) => (
              <tr key={r.user_id ?? `none-${i}`}>
                <td>{r.name || DASH}</td>
                <td className="r num">
                  {r.refunds_n > 0 ? (
                    <>
                      {formatUsd(r.refunds_cents)}{" "}
                      <small>
                        {tf("n_times", { n: r.refunds_n })}
                        {r.refunds_approved > 0 && ` · ${tf("n_approved", { n: r.refunds_approved })}`}
                      </small>
                    </>
                  ) : (
                    DASH
                  )}
                </td>
                <td className="r num">
                  {r.discounts_n > 0 ? (
                    <>
                      {formatUsd(r.discounts_cents)} <small>{tf("n_times", { n: r.discounts_n })}</small>
                    </>
                  ) : (
                    DASH
                  )}
                </td>
                <td className="r num">{r.noncash_cents !== 0 ? formatUsd(r.noncash_cents) : DASH}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </TableWrap>
    </section>
  );
}
