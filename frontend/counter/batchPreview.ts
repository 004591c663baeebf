// Which batches each cart line will take, worked out the way the sale will
// take them: picked batch first, then earliest expiry first, over one list
// per product shared by its lines in cart order. A picked batch that can no
// longer be sold stays the line's batch, with the reason: the sale refuses it,
// and the strip handed over may have to come back.
import { useCallback, useEffect, useRef, useState } from "react";
import type { DbAdapter } from "../data/adapter";
import { localDate } from "../data/time";
import type { DictKey } from "../i18n";
import { batchesOf, batchOf, type BatchRow } from "../ledger/stock";
import { checkToday } from "../shell/today";
import { currentFactor, lineKey, type CartData, type CartLine } from "./cart";

/** Why a batch cannot be sold, in the order the sale refuses a picked one. */
export type BatchProblem = "blocked" | "expired" | "used_up";

type Sellability = Pick<BatchRow, "qty_remaining" | "expiry" | "blocked_at">;

/** Why the batch may not be sold today, or null when it may: stock left, expiring after today, not blocked. */
export function whyNotSellable(b: Sellability, today: string): BatchProblem | null {
  if (b.blocked_at) return "blocked";
  if (!(b.expiry > today)) return "expired";
  if (!(b.qty_remaining > 0)) return "used_up";
  return null;
}

/** The batches that may be sold today. */
export function sellableBatches<T extends Sellability>(rows: readonly T[], today: string): T[] {
  return rows.filter((b) => whyNotSellable(b, today) === null);
}

/** What the line says of a picked batch that cannot be sold, and what the pay button says of it. */
export const PROBLEM_WORDS: Readonly<Record<BatchProblem, { line: DictKey; pay: DictKey }>> = {
  expired: { line: "line_batch_expired", pay: "pay_batch_expired" },
  blocked: { line: "line_batch_blocked", pay: "pay_batch_blocked" },
  used_up: { line: "line_batch_used", pay: "pay_batch_used" },
};

export interface PreviewBatch {
  id: number;
  batch_no: string;
  left: number;
}

/** A picked batch that is not among the sellable ones, and why. */
export interface PickedBatch {
  batch_no: string;
  problem: BatchProblem;
}

export interface LinePreview {
  /**
   * The batch numbers the line will take joined by " + ", or "—" when the
   * batches cannot cover it; for a picked batch that cannot be sold, its own
   * number alone.
   */
  text: string;
  /** Why the line's picked batch cannot be sold; null when it can or none was picked. */
  problem: BatchProblem | null;
}

/**
 * The preview per line key. `batches` holds each product's sellable batches;
 * `picked` the picked batches that are not among them, by id.
 */
export function previewTexts(
  lines: readonly CartLine[],
  data: Pick<CartData, "packs">,
  batches: ReadonlyMap<number, readonly PreviewBatch[]>,
  picked: ReadonlyMap<number, PickedBatch> = new Map(),
): Map<string, LinePreview> {
  const left = new Map<number, PreviewBatch[]>();
  for (const [id, list] of batches) left.set(id, list.map((b) => ({ ...b })));
  const out = new Map<string, LinePreview>();
  for (const line of lines) {
    const list = left.get(line.productId) ?? [];
    let order = list;
    if (line.batchId !== null) {
      const mine = list.find((b) => b.id === line.batchId);
      // Sellable, but emptied by an earlier line: the sale finds none left in it.
      if (mine && mine.left <= 0) {
        out.set(lineKey(line), { text: mine.batch_no, problem: "used_up" });
        continue;
      }
      if (!mine) {
        const gone = picked.get(line.batchId);
        out.set(lineKey(line), { text: gone?.batch_no ?? "—", problem: gone?.problem ?? "used_up" });
        continue;
      }
      order = [mine, ...list.filter((b) => b !== mine)];
    }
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
    out.set(lineKey(line), { text: need > 0 ? "—" : used.join(" + "), problem: null });
  }
  return out;
}

/** Reads each cart product's sellable batches once, and each picked batch that is not among them, and works out the preview. */
export async function loadPreview(
  db: DbAdapter,
  lines: readonly CartLine[],
  data: Pick<CartData, "packs">,
  today = localDate(),
): Promise<Map<string, LinePreview>> {
  const batches = new Map<number, PreviewBatch[]>();
  const picked = new Map<number, PickedBatch>();
  for (const line of lines) {
    if (batches.has(line.productId)) continue;
    const rows = sellableBatches(await batchesOf(db, line.productId), today);
    batches.set(
      line.productId,
      rows.map((b) => ({ id: b.id, batch_no: b.batch_no, left: b.qty_remaining })),
    );
  }
  for (const line of lines) {
    const id = line.batchId;
    if (id === null || picked.has(id) || batches.get(line.productId)?.some((b) => b.id === id)) continue;
    const row = await batchOf(db, line.productId, id);
    // Read a moment after the list: when it has become sellable since, the next reading shows it.
    if (row) picked.set(id, { batch_no: row.batch_no, problem: whyNotSellable(row, today) ?? "used_up" });
  }
  return previewTexts(lines, data, batches, picked);
}

export interface BatchPreview {
  /** The preview per line key; a missing key is still being worked out. */
  lines: ReadonlyMap<string, LinePreview>;
  /**
   * Works the preview of `lines` out afresh, on the date the clock gives now,
   * shows it while those are still the cart's lines, and answers it.
   */
  check(lines: readonly CartLine[]): Promise<ReadonlyMap<string, LinePreview>>;
}

interface Shown {
  lines: readonly CartLine[];
  today: string;
  texts: ReadonlyMap<string, LinePreview>;
}

/**
 * The preview of the current cart, worked out off the render path whenever
 * the lines, the pack map, the day or the refresh counter change; empty while it is being worked out.
 */
export function useBatchPreview(
  db: DbAdapter,
  lines: readonly CartLine[],
  packs: CartData["packs"],
  refresh: number,
  today: string,
): BatchPreview {
  const [preview, setPreview] = useState<Shown>({ lines: [], today, texts: new Map() });
  // Raised for every new working out; an answer for an older one is not shown.
  const sequence = useRef(0);
  const packsNow = useRef(packs);
  packsNow.current = packs;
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
  const check = useCallback(
    async (cartLines: readonly CartLine[]) => {
      const mine = ++sequence.current;
      // Read from the clock: the midnight timer may not have fired yet.
      const day = checkToday();
      const texts = await loadPreview(db, cartLines, { packs: packsNow.current }, day);
      if (mine === sequence.current) setPreview({ lines: cartLines, today: day, texts });
      return texts;
    },
    [db],
  );
  // Texts worked out for other lines belong to an older cart, or to a day gone by.
  return { lines: preview.lines === lines && preview.today === today ? preview.texts : EMPTY, check };
}

const EMPTY: ReadonlyMap<string, LinePreview> = new Map();
