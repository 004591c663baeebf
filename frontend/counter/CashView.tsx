// The owner's drawer: the one open now or the last one closed, in dollars and
// riel, with float changes, closing and recounting, the transfers and the
// expenses of its window, and the drawers before it. The figures come from
// the ledger; this screen only reads them and sends the owner's actions.
import { useEffect, useState, type KeyboardEvent, type ReactNode } from "react";
import type { DbAdapter } from "../data/adapter";
import {
  changeFloat,
  closeDrawer,
  expensesFor,
  openDrawer,
  recountDrawer,
  transferCentsFor,
  type ExpenseRow,
} from "../ledger/cash";
import { formatRiel, formatSigned, formatUsd, rielFieldText, usdFieldText } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import {
  closedDrawers,
  drawerFor,
  openDrawerSession,
  staffMoneyFor,
  transfersFor,
  type DrawerFigures,
  type DrawerSession,
  type StaffMoneyRow,
  type TransferRow,
} from "../ledger/drawer";
import { useApproval } from "../security/ApprovalDialog";
import { sealForClose } from "../ledger/auditChain";
import { useApp } from "../shell/appContext";
import { useToday } from "../shell/today";
import { useScanner } from "../shell/scanner";
import { translate, type Lang } from "../i18n";
import { Icon, RielInput, TableFrame, TableWrap, UsdInput, useBusy, useToast } from "../shell/ui";
import { readCashFields } from "./cashFields";
import { expenseKindLabel } from "./charts";
import { ExpenseDialog } from "./ExpenseDialog";
import { PersonTotals } from "./PersonTotals";
import { clockTime, dayMonth, dayTime, localDayOf } from "../i18n/dates";
import { saleTime } from "./ReturnsDialog";

export type Drawer = DrawerSession & DrawerFigures;

export interface CashData {
  open: Drawer | null;
  last: Drawer | null;
  transfersCents: number;
  expenses: ExpenseRow[];
  people: StaffMoneyRow[];
  transfers: TransferRow[];
  history: Drawer[];
}

const withFigures = async (db: DbAdapter, s: DrawerSession): Promise<Drawer> => ({ ...s, ...(await drawerFor(db, s.key)) });

/** Everything the view shows, read afresh. */
export async function loadCash(db: DbAdapter): Promise<CashData> {
  const openSession = await openDrawerSession(db);
  const closed = await closedDrawers(db, 8);
  const open = openSession ? await withFigures(db, openSession) : null;
  const last = closed[0] ? await withFigures(db, closed[0]) : null;
  const shown = open ?? last;
  let transfersCents = 0;
  let expenses: ExpenseRow[] = [];
  let people: StaffMoneyRow[] = [];
  let transfers: TransferRow[] = [];
  if (shown) {
    transfersCents = await transferCentsFor(db, shown.key);
    expenses = await expensesFor(db, shown.key);
    people = await staffMoneyFor(db, shown.key);
    transfers = await transfersFor(db, shown.key);
  }
  const earlier = (open ? closed : closed.slice(1)).slice(0, 7);
  const history: Drawer[] = [];
  for (const s of earlier) history.push(await withFigures(db, s));
  return { open, last, transfersCents, expenses, people, transfers, history };
}

const DASH = "—";

/** A drawer's opening: its time, or for a day of the older cash book the day alone. */
function openedText(lang: Lang, d: DrawerSession): string {
  if (d.openedAt) return saleTime(lang, d.openedAt);
  const [y, m, day] = d.key.split("-").map(Number);
  if (!y || !m || !day) return DASH;
  return dayMonth(d.key, lang);
}

function DiffBadge({ value, unit, lang }: { value: number | null; unit: "usd" | "khr"; lang: Lang }) {
  if (value === null) return <span className="bdg bdg-mute">{DASH}</span>;
  if (value === 0)
    return (
      <span className="bdg bdg-good">
        <Icon n="check" /> {translate(lang, "diff_none")}
      </span>
    );
  return <span className="bdg bdg-bad">{formatSigned(value, unit, { lang })}</span>;
}

function Money2({ cents, khr, lang }: { cents: number | null; khr: number | null; lang: Lang }) {
  if (cents === null && khr === null) return <>{DASH}</>;
  return (
    <>
      {cents === null ? DASH : formatUsd(cents)}
      {khr !== null && <span className="n2">{formatRiel(khr, lang)}</span>}
    </>
  );
}

/** A card of the drawer's rows under its title; a dash where there are none. */
function RowsCard(props: { className: string; title: string; rows: number; head?: ReactNode; children: ReactNode }) {
  return (
    <section className={`card ${props.className}`}>
      <div className="card-head">
        <h2>{props.title}</h2>
      </div>
      {props.rows === 0 ? <p className="empty">{DASH}</p> : <TableFrame head={props.head}>{props.children}</TableFrame>}
    </section>
  );
}

export function CashView() {
  const { db, lang, user, t, tf, refresh, bumpRefresh } = useApp();
  const today = useToday();
  const toast = useToast();
  const [ask, approvalDialog] = useApproval();
  // A drawer left open past midnight holds rows of an earlier day: those say their day.
  const rowTime = (at: string) => (localDayOf(at) === today ? clockTime(at) : dayTime(at, lang));
  const [data, setData] = useState<CashData | null>(null);
  const [floatUsd, setFloatUsd] = useState("");
  const [floatRiel, setFloatRiel] = useState("");
  const [countUsd, setCountUsd] = useState("");
  const [countRiel, setCountRiel] = useState("");
  const [editing, setEditing] = useState(false);
  const [expenseOpen, setExpenseOpen] = useState(false);
  const [busy, run] = useBusy();
  // A scan typed into the float or the count must not land there.
  useScanner(() => undefined, true, { inFields: true });

  useEffect(() => {
    let live = true;
    loadCash(db).then(
      (d) => {
        if (live) setData(d);
      },
      (e: unknown) => console.error("reading the drawer failed", e),
    );
    return () => {
      live = false;
    };
  }, [db, refresh]);

  if (data === null) return <div className="cash-view" aria-busy="true" />;

  const { open, last } = data;
  const shown = open ?? last;
  const fail = (e: unknown) => toast(errorText(e, lang), "warn");
  const saved = () => {
    setFloatUsd("");
    setFloatRiel("");
    setCountUsd("");
    setCountRiel("");
    setEditing(false);
    toast(t("drawer_saved"), "good");
    bumpRefresh();
  };
  const onEnter = (action: () => void) => (e: KeyboardEvent) => {
    if (e.key !== "Enter" || !(e.target instanceof HTMLInputElement)) return;
    e.preventDefault();
    action();
  };

  const openNow = () =>
    void run(async () => {
      const read = readCashFields(floatUsd, floatRiel, { cents: 0, khr: 0 });
      if (read.problem) return void toast(t(read.problem), "warn");
      const float = read.amounts ?? { cents: 0, khr: 0 };
      try {
        await openDrawer(db, { openingCents: float.cents, openingKhr: float.khr, userId: user.id });
      } catch (e) {
        return fail(e);
      }
      saved();
    });

  const saveFloat = () =>
    void run(async () => {
      if (!open) return;
      const read = readCashFields(floatUsd, floatRiel, { cents: open.openingCents, khr: open.openingKhr });
      if (read.problem) return void toast(t(read.problem), "warn");
      const float = read.amounts;
      if (float === null) {
        setEditing(false);
        return;
      }
      const approval = await ask({ minRole: "owner", reasons: ["change_float"], title: t("drawer_float"), preferUserId: user.id });
      if (approval === null) return;
      try {
        await changeFloat(db, { openingCents: float.cents, openingKhr: float.khr, userId: user.id, approval });
      } catch (e) {
        return fail(e);
      }
      saved();
    });

  const cancelFloat = () => {
    setEditing(false);
    setFloatUsd("");
    setFloatRiel("");
  };

  // Enter saves the float, Escape leaves it as it was.
  const floatKeys = (e: KeyboardEvent) => {
    if (e.key === "Escape") cancelFloat();
    else onEnter(saveFloat)(e);
  };

  const count = () =>
    void run(async () => {
      const earlier = open || !last ? {} : { cents: last.countedCents ?? undefined, khr: last.countedKhr ?? undefined };
      const read = readCashFields(countUsd, countRiel, earlier);
      if (read.problem) return void toast(t(read.problem), "warn");
      const counted = read.amounts;
      if (counted === null) {
        toast(t("count_both"), "warn");
        return;
      }
      let key: string;
      try {
        if (open) {
          ({ key } = await closeDrawer(db, { countedCents: counted.cents, countedKhr: counted.khr, userId: user.id }));
        } else {
          if (!last) return;
          const approval = await ask({ minRole: "owner", reasons: ["recount"], title: t("recount"), preferUserId: user.id });
          if (approval === null) return;
          key = last.key;
          await recountDrawer(db, { key, countedCents: counted.cents, countedKhr: counted.khr, userId: user.id, approval });
        }
      } catch (e) {
        return fail(e);
      }
      saved();
      try {
        const code = await sealForClose(db, key);
        if (code) {
          // The code is for the cash book: it stays until closed.
          toast({ key: "close_seal_toast", values: { code } }, "good", { stay: { closeKey: "close" } });
          // The reload after the count ran before the seal was stored: show its note now.
          bumpRefresh();
        }
      } catch (e) {
        console.error("sealing the audit log failed", e);
      }
    });

  const countedText = (d: Drawer): [string, string] =>
    d.countedCents === null && d.countedKhr === null
      ? ["0.00", "0"]
      : [d.countedCents === null ? "0.00" : usdFieldText(d.countedCents), d.countedKhr === null ? "0" : rielFieldText(d.countedKhr, lang)];

  let card: ReactNode = null;
  if (shown) {
    const [phUsd, phRiel] = countedText(shown);
    card = (
      <TableWrap className="cash-tbl">
        <table>
          <thead>
            <tr>
              <th />
              <th className="r">{t("dollars")} ($)</th>
              <th className="r">
                {t("riel")} (៛)
              </th>
              <th />
            </tr>
          </thead>
          <tbody>
            <tr className="cash-float">
              <td>{t("drawer_float")}</td>
              {editing && open ? (
                <>
                  <td className="r" onKeyDown={floatKeys}>
                    <UsdInput value={floatUsd} onChange={setFloatUsd} placeholder={usdFieldText(open.openingCents)} autoFocus say={t} />
                  </td>
                  <td className="r" onKeyDown={floatKeys}>
                    <RielInput value={floatRiel} onChange={setFloatRiel} placeholder={rielFieldText(open.openingKhr, lang)} say={t} lang={lang} />
                  </td>
                  <td className="r nowrap" onKeyDown={floatKeys}>
                    <button type="button" className="rowbtn" aria-label={t("save")} title={t("save")} disabled={busy} onClick={saveFloat}>
                      <Icon n="check" />
                    </button>
                    <button type="button" className="rowbtn danger" aria-label={t("cancel")} title={t("cancel")} onClick={cancelFloat}>
                      <Icon n="x" />
                    </button>
                  </td>
                </>
              ) : (
                <>
                  <td className="r num">{formatUsd(shown.openingCents)}</td>
                  <td className="r num">{formatRiel(shown.openingKhr, lang)}</td>
                  <td className="r">
                    {open && (
                      <button type="button" className="rowbtn" onClick={() => setEditing(true)}>
                        {t("edit")}
                      </button>
                    )}
                  </td>
                </>
              )}
            </tr>
            <tr>
              <td>{t("cash_sales")}</td>
              <td className="r num">{formatSigned(shown.cashSalesCents, "usd")}</td>
              <td className="r num">{formatSigned(shown.cashSalesKhr, "khr", { lang })}</td>
              <td />
            </tr>
            <tr>
              <td>{t("expenses")}</td>
              <td className="r num">{formatSigned(-shown.outCents, "usd")}</td>
              <td className="r num">{formatSigned(-shown.outKhr, "khr", { lang })}</td>
              <td />
            </tr>
            <tr className="cash-expected">
              <td>
                <b>{t("expected_close")}</b>
              </td>
              <td className="r num">
                <b>{formatUsd(shown.expectedCents)}</b>
              </td>
              <td className="r num">
                <b>{formatRiel(shown.expectedKhr, lang)}</b>
              </td>
              <td />
            </tr>
            <tr className="cash-count" onKeyDown={onEnter(count)}>
              <td>{t(open ? "close_drawer" : "counted")}</td>
              <td className="r">
                <UsdInput value={countUsd} onChange={setCountUsd} placeholder={phUsd} say={t} />
              </td>
              <td className="r">
                <RielInput value={countRiel} onChange={setCountRiel} placeholder={phRiel} say={t} lang={lang} />
              </td>
              <td className="r">
                <button type="button" className="btn btn-pri btn-sm" disabled={busy} onClick={count}>
                  {t(open ? "close_drawer" : "recount")}
                </button>
              </td>
            </tr>
            {(shown.countedCents !== null || shown.countedKhr !== null) && (
              <tr className="cash-diff">
                <td>{t("discrepancy")}</td>
                <td className="r">
                  <DiffBadge value={shown.diffCents} unit="usd" lang={lang} />
                </td>
                <td className="r">
                  <DiffBadge value={shown.diffKhr} unit="khr" lang={lang} />
                </td>
                <td />
              </tr>
            )}
          </tbody>
        </table>
      </TableWrap>
    );
  }

  return (
    <div className="cash-view">
      <div className="view-tools">
        <button type="button" className="btn btn-pri" onClick={() => setExpenseOpen(true)}>
          <Icon n="plus" />
          {t("add_expense")}
        </button>
      </div>

      <section className="card cash-card">
        <div className="card-head">
          <h2>{t(!open && last ? "drawer_last" : "drawer_current")}</h2>
          <span className="hint">{open ? tf("drawer_open_since", { t: openedText(lang, open) }) : t("no_drawer_open")}</span>
        </div>
        {!open && (
          <div className="cash-open" onKeyDown={onEnter(openNow)}>
            <span className="cash-open-lbl">{t("open_drawer")}</span>
            <UsdInput value={floatUsd} onChange={setFloatUsd} say={t} />
            <RielInput value={floatRiel} onChange={setFloatRiel} say={t} lang={lang} />
            <button type="button" className="btn btn-pri" disabled={busy} onClick={openNow}>
              {t("open_drawer")}
            </button>
          </div>
        )}
        {card}
        {shown?.closeSeal && <p className="note cash-seal">{tf("close_seal_note", { code: shown.closeSeal })}</p>}
        {shown && (
          <div className="kv cash-transfers">
            <span>{t("card_sales")}</span>
            <span>
              {formatUsd(data.transfersCents)} <small>({t("not_in_drawer")})</small>
            </span>
          </div>
        )}
        <PersonTotals rows={data.people} />
        {data.transfers.length > 0 && (
          <div className="cash-transfer-list">
            <h3>{t("transfers_title")}</h3>
            <TableFrame>
              {data.transfers.map((x, i) => (
                <tr key={`${x.sale_id}-${x.method}-${i}`}>
                  <td className="num nowrap">{rowTime(x.at)}</td>
                  <td>
                    {t(x.method)}
                    {x.kind === "RETURN" && ` · ${t("refund")}`}
                  </td>
                  <td>{x.reference || DASH}</td>
                  <td>{x.name || DASH}</td>
                  <td className="r num">{formatUsd(x.amount_cents)}</td>
                </tr>
              ))}
            </TableFrame>
          </div>
        )}
      </section>

      <RowsCard className="cash-expenses" title={t("drawer_expenses")} rows={data.expenses.length}>
        {data.expenses.map((x, i) => (
          <tr key={`${x.at}-${i}`}>
            <td className="num nowrap">{rowTime(x.at)}</td>
            <td>
              <span className="bdg bdg-info">{expenseKindLabel(t, x.kind)}</span>
            </td>
            <td>
              {x.description}
              {x.source === "external" && ` (${t("not_from_drawer")})`}
            </td>
            <td className="r num">
              {x.currency === "KHR" && x.amount_khr !== null ? formatSigned(-x.amount_khr, "khr", { lang }) : formatSigned(-x.amount_cents, "usd")}
            </td>
          </tr>
        ))}
      </RowsCard>

      <RowsCard
        className="cash-history"
        title={t("drawer_history")}
        rows={data.history.length}
        head={
          <>
            <th>{t("drawer_opened")}</th>
            <th>{t("drawer_closed")}</th>
            <th className="r">{t("drawer_float")}</th>
            <th className="r">{t("cash_sales")}</th>
            <th className="r">{t("expected_close")}</th>
            <th className="r">{t("counted")}</th>
            <th className="r">{t("discrepancy")}</th>
          </>
        }
      >
        {data.history.map((d) => (
          <tr key={d.key}>
            <td className="nowrap">{openedText(lang, d)}</td>
            <td className="nowrap">{d.closedAt ? saleTime(lang, d.closedAt) : DASH}</td>
            <td className="r num">
              <Money2 cents={d.openingCents} khr={d.openingKhr} lang={lang} />
            </td>
            <td className="r num">
              <Money2 cents={d.cashSalesCents} khr={d.cashSalesKhr} lang={lang} />
            </td>
            <td className="r num">
              <Money2 cents={d.expectedCents} khr={d.expectedKhr} lang={lang} />
            </td>
            <td className="r num">
              <Money2 cents={d.countedCents} khr={d.countedKhr} lang={lang} />
            </td>
            <td className="r cash-badges">
              <DiffBadge value={d.diffCents} unit="usd" lang={lang} />
              <DiffBadge value={d.diffKhr} unit="khr" lang={lang} />
            </td>
          </tr>
        ))}
      </RowsCard>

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
      {approvalDialog}
    </div>
  );
}
