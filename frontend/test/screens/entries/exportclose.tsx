// The close's question while the sale lines are being exported: its answers
// are counted in window.__answers, and "Don't close" takes it down as the
// close does.
import { useState } from "react";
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

export default function ExportCloseEntry() {
  const { db, lang } = useApp();
  const [up] = useState(() => {
    publish(exportsFor(db), { kind: "sales", written: 92_000, total: 1_146_121, state: "running" });
    return true;
  });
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
          failed={false}
          onAnswer={(a) => {
            window.__answers.push(a);
            if (a === "stay") setAsked(false);
          }}
        />
      )}
    </>
  );
}
