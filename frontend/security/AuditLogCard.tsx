// The owner's view of the audit log: whether the hash chain and the closing
// seals still hold, the newest entries, and notes pinned to them.
import { Fragment, useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { diskErrorKey } from "../data/diskErrors";
import { recentAuditEntries, setAuditNote, type AuditEntry } from "../ledger/audit";
import { sealCode } from "../ledger/sealCode";
import { countSentence } from "../ledger/units";
import { useApp } from "../shell/appContext";
import type { Lang } from "../i18n";
import { Icon, useToast } from "../shell/ui";
import { dayTime } from "../i18n/dates";
import { recentSeals, sealAuditLog, verifyAuditLog, type RecentSeal, type VerifyResult } from "../ledger/auditChain";
import { auditDetailText, auditSubject } from "./auditDetail";

/**
 * The entries whose action, detail (as stored or as the screen shows it), note
 * or user holds the trimmed search, any case.
 */
export function filterEntries(entries: readonly AuditEntry[], search: string, lang: Lang = "en"): AuditEntry[] {
  const q = search.trim().toLowerCase();
  if (q === "") return [...entries];
  return entries.filter((e) =>
    [e.action, e.detail ?? "", auditDetailText(e, lang), e.note ?? "", e.user_name ?? ""].join(" ").toLowerCase().includes(q),
  );
}

/** A seal's key: a drawer keyed by its opening time shows as a local date and time; a day stays as it is. */
export function sealDayText(day: string, lang: Lang): string {
  return day.length <= 10 ? day : dayTime(day, lang, true);
}

const entryTime = (at: string, lang: Lang) => dayTime(at, lang);

export function AuditLogCard() {
  const { db, lang, t, tf, refresh, bumpRefresh } = useApp();
  const toast = useToast();
  const [entries, setEntries] = useState<AuditEntry[]>([]);
  const [verdict, setVerdict] = useState<VerifyResult | null>(null);
  const [checking, setChecking] = useState(false);
  const [seals, setSeals] = useState<RecentSeal[]>([]);
  const [search, setSearch] = useState("");
  const [openNote, setOpenNote] = useState<number | null>(null);
  const [noteText, setNoteText] = useState("");

  // The context's look-ups are new after every refresh; the check must not follow them.
  const say = useRef({ toast, t });
  say.current = { toast, t };

  const check = useCallback(
    async (live: () => boolean = () => true) => {
      setChecking(true);
      try {
        await sealAuditLog(db);
        const found = await verifyAuditLog(db);
        if (live()) setVerdict(found);
        const list = await recentSeals(db);
        if (live()) setSeals(list);
      } catch (e) {
        console.error("checking the audit log failed", e);
        // A full or failing disk is the owner's to mend, so it is told on screen.
        const disk = diskErrorKey(e);
        if (disk !== null && live()) say.current.toast(say.current.t(disk), "warn");
      } finally {
        if (live()) setChecking(false);
      }
    },
    [db],
  );

  useEffect(() => {
    let live = true;
    void check(() => live);
    return () => {
      live = false;
    };
  }, [check]);

  useEffect(() => {
    let live = true;
    recentAuditEntries(db).then(
      (rows) => live && setEntries(rows),
      (e: unknown) => console.error("loading the audit log failed", e),
    );
    return () => {
      live = false;
    };
  }, [db, refresh]);

  const toggleNote = (entry: AuditEntry) => {
    if (openNote === entry.id) return setOpenNote(null);
    setOpenNote(entry.id);
    setNoteText(entry.note ?? "");
  };

  const saveNote = async (id: number) => {
    try {
      await setAuditNote(db, { id, note: noteText });
    } catch (e) {
      console.error("saving the audit note failed", e);
      return;
    }
    setOpenNote(null);
    setNoteText("");
    toast(t("saved"), "good");
    bumpRefresh();
  };

  const noteKeys = (e: KeyboardEvent<HTMLInputElement>, id: number) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void saveNote(id);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setOpenNote(null);
    }
  };

  const badDays = new Set(verdict?.badDays ?? []);
  const shown = filterEntries(entries, search, lang);
  return (
    <section className="card set-card audit-card">
      <div className="card-head">
        <h3>{t("audit")}</h3>
        <div className="search-box audit-search">
          <Icon n="search" s={17} />
          <input
            type="search"
            value={search}
            placeholder={`${t("action")}…`}
            aria-label={t("action")}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
      </div>
      {verdict &&
        (verdict.ok ? (
          <p className="note audit-verdict">
            <Icon n="check" s={15} />{" "}
            {countSentence(tf, "chain_ok", verdict.sealed, {
              d: verdict.daysChecked,
              code: verdict.head ? sealCode(verdict.head) : "—",
            })}
          </p>
        ) : (
          <p className="note danger-note audit-verdict" role="alert">
            {verdict.brokenAt !== null
              ? tf("chain_broken", { id: verdict.brokenAt })
              : tf("chain_bad_days", { days: verdict.badDays.join(", ") })}
          </p>
        ))}
      {seals.length > 0 && (
        <details className="audit-seals">
          <summary>{t("seals_title")}</summary>
          <p className="note">{t("seals_note")}</p>
          <table>
            <tbody>
              {seals.map((s) => {
                const bad = !s.ok || badDays.has(s.day);
                return (
                  <tr key={s.day}>
                    <td>{sealDayText(s.day, lang)}</td>
                    <td className="mono">{s.code}</td>
                    <td>
                      <span className={bad ? "bdg bdg-bad" : "bdg bdg-good"}>{bad ? "✗" : <Icon n="check" s={11} />}</span>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </details>
      )}
      <div className="set-buttons">
        <button type="button" className="btn btn-out btn-sm" disabled={checking} onClick={() => void check()}>
          {checking ? "…" : t("chain_check_again")}
        </button>
      </div>
      <p className="audit-hint">{t("audit_note_hint")}</p>
      <div className="tbl-wrap audit-table">
        <table>
          <thead>
            <tr>
              <th>{t("date")}</th>
              <th>{t("user")}</th>
              <th>{t("action")}</th>
              <th>{t("detail")}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((e) => (
              <Fragment key={e.id}>
                <tr className="audit-row" title={t("audit_note_hint")} onClick={() => toggleNote(e)}>
                  <td className="nowrap">{entryTime(e.at, lang)}</td>
                  <td>{e.user_name ?? "—"}</td>
                  <td>
                    <span className="bdg bdg-mute mono">{e.action}</span>
                  </td>
                  <td>
                    {auditSubject(e, lang)}
                    {e.detail ? ` · ${auditDetailText(e, lang)}` : ""}
                    {e.note && openNote !== e.id && <span className="audit-note"> ✎ {e.note}</span>}
                  </td>
                </tr>
                {openNote === e.id && (
                  <tr className="audit-edit">
                    <td colSpan={4}>
                      <div className="audit-edit-row">
                        <input
                          autoFocus
                          value={noteText}
                          placeholder={t("audit_note_ph")}
                          aria-label={t("audit_note_ph")}
                          onChange={(ev) => setNoteText(ev.target.value)}
                          onKeyDown={(ev) => noteKeys(ev, e.id)}
                        />
                        <button type="button" className="btn btn-pri btn-sm" onClick={() => void saveNote(e.id)}>
                          {t("save")}
                        </button>
                        <button type="button" className="btn btn-out btn-sm" onClick={() => setOpenNote(null)}>
                          {t("cancel")}
                        </button>
                      </div>
                    </td>
                  </tr>
                )}
              </Fragment>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
