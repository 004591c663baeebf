// Opening the cash drawer with its float, or closing it with a count in both
// currencies. Only an owner sees what should be in the drawer: everyone else
// counts blind, so a count cannot be made to fit the figure.
import { useEffect, useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { closeDrawer, openDrawer } from "../ledger/cash";
import { formatRiel, formatUsd, rielFieldText, usdFieldText } from "../ledger/money";
import { errorText } from "../ledger/refusals";
import { closedDrawers, drawerFor, openDrawerSession, staffMoneyFor, type StaffMoneyRow } from "../ledger/drawer";
import { sealForClose } from "../ledger/auditChain";
import { useApp } from "../shell/appContext";
import { useScanner } from "../shell/scanner";
import { Modal, ModalHead, RielInput, UsdInput, useBusy, useToast } from "../shell/ui";
import { readCashFields } from "./cashFields";
import { PersonTotals } from "./PersonTotals";

export interface DrawerDialogProps {
  mode: "open" | "close";
  prompt?: boolean;
  onClose: () => void;
  onDone: () => void;
  onSkip?: () => void;
}

/** The field texts an opening starts from: what the last closed drawer held, riel grouped the screen's way. */
export async function lastDrawerPrefill(db: DbAdapter, lang: string): Promise<{ usd: string; riel: string }> {
  const [last] = await closedDrawers(db, 1);
  if (!last) return { usd: "", riel: "" };
  const f = await drawerFor(db, last.key);
  const cents = f.countedCents ?? f.expectedCents;
  const khr = f.countedKhr ?? f.expectedKhr;
  return { usd: cents > 0 ? usdFieldText(cents) : "", riel: khr > 0 ? rielFieldText(khr, lang) : "" };
}

const logFailure = (what: string) => (e: unknown) => console.error(what, e);

export function DrawerDialog({ mode, prompt = false, onClose, onDone, onSkip }: DrawerDialogProps) {
  const { db, lang, user, t, tf } = useApp();
  const toast = useToast();
  const [usd, setUsd] = useState("");
  const [riel, setRiel] = useState("");
  const [expected, setExpected] = useState<{ cents: number; khr: number } | null>(null);
  // null until the closing figures are read: the body says it is busy till then.
  const [people, setPeople] = useState<readonly StaffMoneyRow[] | null>(null);
  const [busy, run] = useBusy();
  const opening = mode === "open";

  // The callers pass new callbacks on every render; the load must not restart for them.
  const done = useRef(onDone);
  done.current = onDone;
  // A closing without a drawer answers once, however often the load runs.
  const answeredEmpty = useRef(false);

  useEffect(() => {
    let live = true;
    if (mode === "open") {
      lastDrawerPrefill(db, lang).then((p) => {
        if (!live) return;
        // What was typed while the figures were on their way stays.
        setUsd((s) => (s === "" ? p.usd : s));
        setRiel((s) => (s === "" ? p.riel : s));
      }, logFailure("reading the drawer failed"));
    } else {
      (async () => {
        const session = await openDrawerSession(db);
        if (!live) return;
        if (!session) {
          if (!answeredEmpty.current) {
            answeredEmpty.current = true;
            done.current();
          }
          return;
        }
        const [f, rows] = await Promise.all([drawerFor(db, session.key), staffMoneyFor(db, session.key)]);
        if (!live) return;
        setExpected({ cents: f.expectedCents, khr: f.expectedKhr });
        setPeople(rows);
      })().catch(logFailure("reading the drawer failed"));
    }
    return () => {
      live = false;
    };
  }, [db, lang, mode]);

  // A scan typed into the float or count must not land there.
  useScanner(() => undefined, true, { inFields: true });

  const fail = (e: unknown) => toast(errorText(e, lang), "warn");

  const openWith = (usdText: string, rielText: string) =>
    void run(async () => {
      // An empty field counts as nothing in it; one that does not read stops the opening.
      const read = readCashFields(usdText, rielText, { cents: 0, khr: 0 });
      if (read.problem) {
        toast(t(read.problem), "warn");
        return;
      }
      const float = read.amounts ?? { cents: 0, khr: 0 };
      try {
        if (!(await openDrawerSession(db))) {
          await openDrawer(db, { openingCents: float.cents, openingKhr: float.khr, userId: user.id });
        }
      } catch (e) {
        fail(e);
        return;
      }
      onDone();
    });

  const close = () =>
    void run(async () => {
      const read = readCashFields(usd, riel);
      if (read.problem) {
        toast(t(read.problem), "warn");
        return;
      }
      const counted = read.amounts;
      if (!counted) {
        toast(t("count_both"), "warn");
        return;
      }
      let key: string;
      try {
        ({ key } = await closeDrawer(db, { countedCents: counted.cents, countedKhr: counted.khr, userId: user.id }));
      } catch (e) {
        fail(e);
        return;
      }
      try {
        const code = await sealForClose(db, key);
        // The code is for the cash book: it stays until closed.
        if (code) toast({ key: "close_seal_toast", values: { code } }, "good", { stay: { closeKey: "close" } });
      } catch (e) {
        logFailure("sealing the audit log failed")(e);
      }
      onDone();
    });

  const primary = () => (opening ? openWith(usd, riel) : close());
  const skip = () => (opening ? openWith("", "") : (onSkip ?? onClose)());
  const dismiss = () => {
    if (busy) return;
    if (opening && prompt) skip();
    else onClose();
  };

  const title = t(opening ? "open_drawer" : "close_drawer");
  return (
    <Modal onClose={dismiss}>
      <ModalHead title={title} closeLabel={t("close")} onClose={dismiss} />
      <div
        className="modal-body drawer-dlg"
        aria-busy={!opening && people === null ? true : undefined}
        onKeyDown={(e) => {
          // Enter in a field does what the primary button does.
          if (e.key !== "Enter" || !(e.target instanceof HTMLInputElement)) return;
          e.preventDefault();
          primary();
        }}
      >
        <p className="note">
          {t(opening ? "open_drawer_note" : "close_register_note")}
          {prompt && ` ${t(opening ? "open_drawer_skip_note" : "close_drawer_skip_note")}`}
        </p>
        <div className="drawer-fields">
          <label className="field">
            <span className="field-lbl">{t("dollars")} ($)</span>
            <UsdInput value={usd} onChange={setUsd} autoFocus say={t} />
          </label>
          <label className="field">
            <span className="field-lbl">{t("riel")} (៛)</span>
            <RielInput value={riel} onChange={setRiel} say={t} lang={lang} />
          </label>
        </div>
        {!opening && user.role === "owner" && expected && (
          <p className="drawer-expected">
            {t("expected_close")}: <span className="num">{formatUsd(expected.cents)}</span> +{" "}
            <span className="num">{formatRiel(expected.khr, lang)}</span>
          </p>
        )}
        {!opening && <PersonTotals rows={people ?? []} />}
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={prompt ? skip : onClose} disabled={busy}>
          {t(prompt ? "skip" : "cancel")}
        </button>
        <button type="button" className="btn btn-pri" disabled={busy} onClick={primary}>
          {title}
        </button>
      </div>
    </Modal>
  );
}
