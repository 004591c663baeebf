// The reports tab's CSV exports: a button per kind, each export's rows
// written of the total while it runs, then where it saved them or why it
// stopped. It watches the exports alone, so a piece written re-renders this
// card and nothing else of the tab.
import { useRef, useSyncExternalStore } from "react";
import { translate, translateWith, type DictKey, type Lang } from "../i18n";
import { endingToldElsewhere, exportRuns, watchExports, type ExportKind, type ExportRun } from "../ledger/exportRuns";
import { errorText } from "../ledger/refusals";
import { useOwnerConfirm } from "../security/ownerConfirm";
import { useApp } from "../shell/appContext";
import { Icon, useBusy, useToast } from "../shell/ui";

const EXPORTS: readonly { kind: ExportKind; key: DictKey }[] = [
  { kind: "products", key: "exp_products" },
  { kind: "batches", key: "exp_batches" },
  { kind: "sales", key: "exp_sales" },
  { kind: "movements", key: "exp_movements" },
];

const count = (n: number) => n.toLocaleString("en-US");

export function ExportCard() {
  const { db, lang, t, user } = useApp();
  const toast = useToast();
  const [confirm, confirmDialog] = useOwnerConfirm();
  const [confirming, runConfirm] = useBusy();
  const runs = useSyncExternalStore(
    (changed) => watchExports(db, changed),
    () => exportRuns(db),
  );
  // The export outlives this card; its ending toast speaks the language of that moment.
  const langNow = useRef(lang);
  langNow.current = lang;

  const doExport = (kind: ExportKind) =>
    void runConfirm(async () => {
      if (!(await confirm())) return;
      const { exportCsv } = await import("../ledger/csv");
      // The close's question, when it is up, says how the export ended: the toast would say it again.
      exportCsv(db, kind, user.id).then(
        (saved) => endingToldElsewhere(db, kind) || toast(saved, "good"),
        (e: unknown) => endingToldElsewhere(db, kind) || toast(errorText(e, langNow.current), "warn"),
      );
    });

  return (
    <section className="card">
      <div className="card-head">
        <h3>{t("export_csv")}</h3>
      </div>
      <p className="hint">{t("exports_note")}</p>
      <div className="rep-exports">
        {EXPORTS.map((e) => (
          <button
            key={e.kind}
            type="button"
            className="btn btn-out"
            disabled={confirming || runs.get(e.kind)?.state === "running"}
            onClick={() => doExport(e.kind)}
          >
            <Icon n="down" s={16} />
            {t(e.key)}
          </button>
        ))}
      </div>
      {EXPORTS.map((e) => {
        const run = runs.get(e.kind);
        return run && <ExportLine key={e.kind} run={run} lang={lang} />;
      })}
      {confirmDialog}
    </section>
  );
}

/** One export's progress or its ending, worded from the dictionary when drawn (also in the close's question). */
export function ExportLine({ run, lang }: { run: ExportRun; lang: Lang }) {
  const t = (key: DictKey) => translate(lang, key);
  const label = t(EXPORTS.find((e) => e.kind === run.kind)?.key ?? "export_csv");
  const text =
    run.state === "failed"
      ? translateWith(lang, "export_failed", { d: errorText(run.error, lang) })
      : run.state === "done"
        ? translateWith(lang, "export_saved", { n: count(run.written), path: run.saved ?? "" })
        : run.total === null
          ? t("export_counting")
          : translateWith(lang, "export_progress", { n: count(run.written), m: count(run.total) });
  const share = run.total ? Math.min(1, run.written / run.total) : 0;
  return (
    <div className={`rep-export rep-export-${run.state}`} data-kind={run.kind}>
      {run.state === "running" && (
        <div className="ubar">
          <i style={{ width: `${Math.round(share * 100)}%` }} />
        </div>
      )}
      <p role={run.state === "failed" ? "alert" : "status"}>
        <b>{label}</b> · {text}
      </p>
    </div>
  );
}
