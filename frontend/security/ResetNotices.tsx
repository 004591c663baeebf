// Every owner hears of an owner PIN reset made with a support code: a notice
// that must be acknowledged, and a line on the dashboard for some weeks.
import { useEffect, useRef } from "react";
import type { ResetEvent } from "../ledger/resetNotices";
import { translate, translateWith, type Lang } from "../i18n";
import { Modal } from "../shell/ui";
import { dayTime } from "../i18n/dates";

/** The reset's time on the local clock, e.g. "5 Feb 2024, 09:05" in English. */
export const resetWhen = (at: string, lang: Lang): string => dayTime(at, lang, true);

function resetLine(event: ResetEvent, lang: Lang): string {
  return translateWith(lang, "reset_notice_line", { name: event.name, when: resetWhen(event.at, lang) });
}

// Acknowledging is the only way out: Escape and the backdrop do nothing.
const stay = () => {};

export function ResetNoticeDialog({ lang, events, onRead }: { lang: Lang; events: readonly ResetEvent[]; onRead: () => void }) {
  const ok = useRef<HTMLButtonElement>(null);
  useEffect(() => ok.current?.focus(), []);
  return (
    <Modal onClose={stay}>
      <div className="modal-head">
        <h2>{translate(lang, "reset_notice_title")}</h2>
      </div>
      <div className="modal-body" role="alert">
        <ul className="reset-list">
          {events.map((e) => (
            <li key={e.id}>{resetLine(e, lang)}</li>
          ))}
        </ul>
        <p>{translate(lang, "reset_notice_what")}</p>
      </div>
      <div className="modal-foot">
        <button ref={ok} type="button" className="btn btn-pri" onClick={onRead}>
          {translate(lang, "reset_notice_ok")}
        </button>
      </div>
    </Modal>
  );
}

export function ResetNoticeBanner({ lang, events }: { lang: Lang; events: readonly ResetEvent[] }) {
  const latest = events.at(-1);
  if (!latest) return null;
  return (
    <p className="reset-banner" role="status">
      {events.length > 1 && (
        <>
          <strong>{translateWith(lang, "reset_notice_count", { n: events.length })}</strong>{" "}
        </>
      )}
      {resetLine(latest, lang)} {translate(lang, "reset_notice_banner")}
    </p>
  );
}
