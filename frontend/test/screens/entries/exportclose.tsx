// The close's question while the sale lines are being exported: its answers
// are counted in window.__answers, and "Don't close" takes it down as the
// close does. With `failed`, the export ends on a full disk once asked, and
// the question is asked again as the close asks it.
import { useEffect, useState } from "react";
import type { ExportAnswer } from "../../../app/closeFlow";
import { ExportCloseQuestion } from "../../../app/ExportCloseQuestion";
import { exportsFor, publish } from "../../../ledger/exportRuns";
import { useApp } from "../../../shell/appContext";

declare global {
  interface Window {
    __answers: ExportAnswer[];
  }
}

window.__answers = [];

const RUN = { kind: "sales", written: 92_000, total: 1_146_121 } as const;

export function ExportCloseScreen({ failed }: { failed: boolean }) {
  const { db, lang } = useApp();
  const [up] = useState(() => {
    publish(exportsFor(db), { ...RUN, state: "running" });
    return true;
  });
  useEffect(() => {
    if (failed)
      publish(exportsFor(db), { ...RUN, state: "failed", error: "writing /data/exports/quenby-sales.csv.part: No space left on device" });
  }, [db, failed]);
  const [asked, setAsked] = useState(up);
  return (
    <>
      <button type="button" id="behind" onClick={() => window.__answers.push("go")}>
        behind
      </button>
      {asked && (
        <ExportCloseQuestion
          db={db}
          lang={lang}
          failed={failed}
          onAnswer={(a) => {
            window.__answers.push(a);
            if (a === "stay") setAsked(false);
          }}
        />
      )}
    </>
  );
}

export default function ExportCloseEntry() {
  return <ExportCloseScreen failed={false} />;
}
