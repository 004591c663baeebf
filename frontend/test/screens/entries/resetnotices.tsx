// The owner PIN reset notice dialog and the dashboard line, over two resets.
import { useState } from "react";
import type { ResetEvent } from "../../../ledger/resetNotices";
import { ResetNoticeBanner, ResetNoticeDialog } from "../../../security/ResetNotices";
import { useApp } from "../../../shell/appContext";

const EVENTS: ResetEvent[] = [
  { id: 41, at: "2026-03-02T02:05:00.000Z", userId: 1, name: "Sophea" },
  { id: 57, at: "2026-03-09T10:40:00.000Z", userId: 3, name: "#3" },
];

export default function ResetNoticesEntry() {
  const { lang } = useApp();
  const [open, setOpen] = useState(true);
  const [reads, setReads] = useState(0);
  const [count, setCount] = useState(2);
  return (
    <>
      <ResetNoticeBanner lang={lang} events={EVENTS.slice(0, count)} />
      <div className="card">
        <button id="reset-one" className="btn btn-out" onClick={() => setCount(1)}>
          One reset
        </button>{" "}
        <button id="reset-open" className="btn btn-out" onClick={() => setOpen(true)}>
          Open notice
        </button>
        <output id="reset-reads">{reads}</output>
      </div>
      {open && (
        <ResetNoticeDialog
          lang={lang}
          events={EVENTS}
          onRead={() => {
            setOpen(false);
            setReads((n) => n + 1);
          }}
        />
      )}
    </>
  );
}
