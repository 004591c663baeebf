// Which batches each cart line will take, worked out the way the sale will
// take them: picked batch first, then earliest expiry first, over one list
// per product shared by its lines in cart order.
import { useEffect, useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { localDate } from "../data/time";
import { batchesOf, type BatchRow } from "../ledger/stock";
import { currentFactor, lineKey, type CartData, type CartLine } from "./cart";

/** A batch that may be sold today: stock left, expiring after today, not blocked. */
export function sellableBatches<T extends Pick<BatchRow, "qty_remaining" | "expiry" | "blocked_at">>(
  rows: readonly T[],
  today: string,
): T[] {
  return rows.filter((b) => b.qty_remaining > 0 && b.expiry > today && !b.blocked_at);
}

export interface PreviewBatch {
  id: number;
  batch_no: string;
  left: number;
}

/** The preview text per line key: batch numbers joined by " + ", or "—" when the batches cannot cover it. */
export function previewTexts(
  lines: readonly CartLine[],
  data: Pick<CartData, "packs">,
  batches: ReadonlyMap<number, readonly PreviewBatch[]>,
): Map<string, string> {
  const left = new Map<number, PreviewBatch[]>();
  for (const [id, list] of batches) left.set(id, list.map((b) => ({ ...b })));
  const out = new Map<string, string>();
  for (const line of lines) {
    const list = left.get(line.productId) ?? [];
    const picked = list.find((b) => b.id === line.batchId);
    const order = picked ? [picked, ...list.filter((b) => b !== picked)] : list;
    let need = line.qty * currentFactor(data.packs, line);
    const used: string[] = [];
    for (const b of order) {
      if (need <= 0) break;
      if (b.left <= 0) continue;
      const take = Math.min(b.left, need);
      b.left -= take;
      need -= take;
      used.push(b.batch_no);
    }
    out.set(lineKey(line), need > 0 ? "—" : used.join(" + "));
  }
  return out;
}

/** Reads each cart product's sellable batches once and works out the preview. */
export async function loadPreview(
  db: DbAdapter,
  lines: readonly CartLine[],
  data: Pick<CartData, "packs">,
  today = localDate(),
): Promise<Map<string, string>> {
  const batches = new Map<number, PreviewBatch[]>();
  for (const line of lines) {
    if (batches.has(line.productId)) continue;
    const rows = sellableBatches(await batchesOf(db, line.productId), today);
    batches.set(
      line.productId,
      rows.map((b) => ({ id: b.id, batch_no: b.batch_no, left: b.qty_remaining })),
    );
  }
  return previewTexts(lines, data, batches);
}

/**
 * The preview of the current cart, worked out off the render path whenever
 * the lines, the pack map or the day change; an empty map while it is being worked out.
 */
export function useBatchPreview(
  db: DbAdapter,
  lines: readonly CartLine[],
  packs: CartData["packs"],
  refresh: number,
  today: string,
): ReadonlyMap<string, string> {
  const [preview, setPreview] = useState<{ lines: readonly CartLine[]; today: string; texts: ReadonlyMap<string, string> }>({
    lines: [],
    today,
    texts: new Map(),
  });
  // Raised for every new cart; an answer for an older one is dropped.
  const sequence = useRef(0);
  useEffect(() => {
    const mine = ++sequence.current;
    if (lines.length === 0) return;
    loadPreview(db, lines, { packs }, today).then(
      (texts) => {
        if (mine === sequence.current) setPreview({ lines, today, texts });
      },
      () => undefined,
    );
  }, [db, lines, packs, refresh, today]);
  // Texts worked out for other lines belong to an older cart, or to a day gone by.
  return preview.lines === lines && preview.today === today ? preview.texts : EMPTY;
}

const EMPTY: ReadonlyMap<string, string> = new Map();
