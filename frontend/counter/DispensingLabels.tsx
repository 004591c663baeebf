// One small label per batch a sale line took, to stick on each pack handed
// over. The labels are one markup string, shown as the preview and printed
// as it stands, so every value from the data is escaped on the way in.
import { useEffect, useId, useMemo, useState } from "react";
import { batchExpiry, productHead } from "../ledger/products";
import type { ProductListRow } from "../ledger/catalogue";
import type { SaleResult } from "../ledger/sales";
import { unitCount } from "../ledger/units";
import { useApp } from "../shell/appContext";
import { FONT_FACES, printDocument } from "../shell/printing";
import { usePrint } from "../shell/usePrint";
import type { Lang } from "../i18n";
import { escapeHtml } from "../shell/markup";
import { Icon, Modal, ModalHead } from "../shell/ui";
import { monthYear } from "../i18n/dates";
import { saleNumber } from "./saleNumber";

export interface DispensingLabelsProps {
  sale: SaleResult;
  lineIndex: number;
  productById: (id: number) => Pick<ProductListRow, "name" | "unit"> | undefined;
  onClose: () => void;
}

export interface LabelRow {
  batchNo: string;
  expiry: string;
  qty: number;
}

export interface LabelText {
  nameEn: string;
  nameKm: string;
  product: string;
  unit: string;
  directions: string;
  saleId: number;
  lang: Lang;
  t: (key: string) => string;
}


/** The batch's expiry as printed: "—" for a batch that does not expire, else its month and year. */
export function labelExpiry(expiry: string, lang: Lang = "en"): string {
  if (expiry >= "9999") return "—";
  const m = /^(\d{4})-(0[1-9]|1[0-2])/.exec(expiry);
  // Anything else a restored file may hold prints as it stands.
  return m ? monthYear(`${m[1]}-${m[2]}-01`, lang) : expiry;
}

/** The labels' markup: one `.lbl` per row. Every text put in is escaped, the dictionary's too. */
export function labelsHtml(rows: readonly LabelRow[], x: LabelText): string {
  const e = escapeHtml;
  const ph = e([x.nameKm, x.nameEn].filter((n) => n.trim() !== "").join(" · "));
  const dir = x.directions.trim();
  const number = saleNumber(x.saleId);
  return rows
    .map(
      (r) =>
        `<div class="lbl"><div class="ph">${ph}</div><div class="nm">${e(x.product)}</div>` +
        `<div class="qt">${e(`${x.t("dispensed")}: ${unitCount(r.qty, x.unit, x.lang)}`)}</div>` +
        (dir === "" ? `<div class="dir blank"></div>` : `<div class="dir">${e(dir)}</div>`) +
        `<div class="meta">${e(`${x.t("batch_expiry")}: ${labelExpiry(r.expiry, x.lang)}`)}</div>` +
        `<div class="meta">${e(`${x.t("use_by")}: ____________`)}</div>` +
        `<div class="meta">${e(`${x.t("batch")} ${r.batchNo} · #${number}`)}</div></div>`,
    )
    .join("");
}

const LABEL_RULES = `@page{margin:6mm}
body{margin:0;color:#000;font-family:"Inter","Noto Sans Khmer","Khmer UI",system-ui,sans-serif}
.lbl{width:60mm;padding:3mm 3mm 2.5mm;border:1px dashed #999;margin-bottom:3mm;break-inside:avoid;page-break-inside:avoid;line-height:1.3}
.ph{font-size:8.5pt;font-weight:700;text-align:center;border-bottom:1px solid #000;padding-bottom:1mm;margin-bottom:1.5mm}
.nm{font-size:12pt;font-weight:700}
.qt{font-size:10pt;margin-top:.5mm}
.dir{font-size:9.5pt;margin:1.5mm 0;padding:1mm 1.5mm;border:1px dotted #000;min-height:8mm;white-space:pre-line}
.meta{font-size:8pt;color:#333;font-family:"IBM Plex Mono",monospace,"Noto Sans Khmer"}
`;

export function DispensingLabels({ sale, lineIndex, productById, onClose }: DispensingLabelsProps) {
  const { db, lang, nameEn, nameKm, t } = useApp();
  const line = sale.lines[lineIndex];
  const listed = productById(line.productId);
  const [rows, setRows] = useState<LabelRow[] | null>(null);
  const [stored, setStored] = useState<{ name: string; unit: string } | null>(null);
  const [directions, setDirections] = useState("");
  const dirId = useId();
  const runPrint = usePrint();

  useEffect(() => {
    let live = true;
    (async () => {
      const read: LabelRow[] = [];
      for (const taken of line.taken) {
        read.push({ batchNo: taken.batchNo, expiry: (await batchExpiry(db, taken.batchId)) ?? "", qty: taken.qty });
      }
      // A product gone from the register's list still has its own unit word.
      const product = listed ? null : await productHead(db, line.productId);
      if (!live) return;
      setStored(product ? { name: product.name ?? "", unit: product.unit ?? "" } : null);
      setRows(read);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [db, line, listed]);

  const html = useMemo(
    () =>
      rows === null
        ? ""
        : labelsHtml(rows, {
            nameEn,
            nameKm,
            product: listed?.name ?? stored?.name ?? "",
            unit: listed?.unit ?? stored?.unit ?? line.uomLabel,
            directions,
            saleId: sale.saleId,
            lang,
            t,
          }),
    [rows, nameEn, nameKm, listed, stored, line.uomLabel, directions, sale.saleId, lang, t],
  );

  const print = () =>
    runPrint(() =>
      printDocument(`Label-${saleNumber(sale.saleId)}`, html, FONT_FACES.inter() + FONT_FACES.plexMono() + FONT_FACES.notoKhmer() + LABEL_RULES),
    );

  return (
    <Modal onClose={onClose}>
      <ModalHead title={t("print_label")} closeLabel={t("close")} onClose={onClose} />
      <div className="modal-body">
        <div className="field">
          <label htmlFor={dirId}>{t("label_directions")}</label>
          <textarea id={dirId} rows={2} placeholder={t("label_dir_ph")} value={directions} onChange={(e) => setDirections(e.target.value)} />
        </div>
        <div className="label-preview" data-testid="label-preview" dangerouslySetInnerHTML={{ __html: html }} />
        <p className="hint">{t("label_note")}</p>
      </div>
      <div className="modal-foot">
        <button type="button" className="btn btn-out" onClick={onClose}>
          {t("close")}
        </button>
        <button type="button" className="btn btn-pri" disabled={rows === null} onClick={() => void print()}>
          <Icon n="printer" /> {t("print")}
        </button>
      </div>
    </Modal>
  );
}
