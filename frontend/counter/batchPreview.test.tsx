// @vitest-environment jsdom
import { StrictMode, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import { createBrowserAdapter } from "../data/browserAdapter";
import { migrate } from "../data/migrate";
import { allocateBatches } from "../ledger/sales";
import { addBatch, addProduct } from "../test/ledgerFixtures";
import type { CartData, CartLine, CartPack } from "./cart";
import { localDate } from "../data/time";
import { loadPreview, useBatchPreview, type LinePreview } from "./batchPreview";

afterEach(cleanup);

const line = (qty: number): CartLine => ({
  productId: 1,
  uomId: null,
  qty,
  unitPriceCents: 7,
  batchId: null,
  baseUnit: "tablet",
  factor: 1,
});

it("drops a late answer worked out for an older cart", async () => {
  // Every batch read waits until the test answers it, newest or oldest first as it likes.
  const waiting: { resolve: (rows: unknown[]) => void }[] = [];
  const db = {
    all: () => new Promise((resolve) => waiting.push({ resolve })),
  } as unknown as DbAdapter;
  const batch = (left: number) => [{ id: 1, batch_no: "A", expiry: "9999-12-31", qty_remaining: left, blocked_at: null }];
  const packs = new Map();
  const wrapper = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;
  const { result, rerender } = renderHook(({ lines }) => useBatchPreview(db, lines, packs, 0, localDate()), {
    initialProps: { lines: [line(5)] },
    wrapper,
  });
  expect(result.current.lines.size).toBe(0);
  const newer = [line(50)];
  rerender({ lines: newer });
  // StrictMode ran the first cart's effect twice; the newest read is the last one.
  const last = waiting.pop()!;
  await act(async () => {
    last.resolve(batch(10));
    await Promise.resolve();
  });
  expect([...result.current.lines.values()].map((p) => p.text)).toEqual(["—"]);
  await act(async () => {
    for (const w of waiting) w.resolve(batch(10));
    await Promise.resolve();
  });
  expect([...result.current.lines.values()].map((p) => p.text)).toEqual(["—"]);
});

describe("the preview of a picked batch that can no longer be sold", () => {
  // The evening before LASTDAY-7's expiry date, and the midnight after it.
  const EVENING = "2026-03-10";
  const MIDNIGHT = "2026-03-11";
  const STRIP: CartPack = { id: 11, factor: 5, price_cents: 30, sellable: 1, name_en: "strip of 5", name_km: null };
  const packs = new Map([[1, [STRIP]]]);
  const BATCHES = [
    ["LASTDAY-7", MIDNIGHT, 5, false],
    ["IBU2640", "2027-06-30", 50, false],
    ["RECALL-3", "2027-01-31", 20, true],
    ["OLDRECALL", "2026-01-31", 20, true],
    ["SOLD-1", "2027-03-31", 0, false],
  ] as const;
  // A fresh database numbers them in this order.
  const idOf = (batchNo: string) => BATCHES.findIndex(([no]) => no === batchNo) + 1;
  let db: DbAdapter;
  beforeEach(async () => {
    db = await createBrowserAdapter();
    await migrate(db);
    const ibu = await addProduct(db, { name: "Ibuprofen" });
    for (const [batchNo, expiry, qty, blocked] of BATCHES) {
      expect(await addBatch(db, { productId: ibu, batchNo, expiry, qty, blocked })).toBe(idOf(batchNo));
    }
  });
  afterEach(() => db.close());

  const tablets = (qty: number, batchNo: string | null = null): CartLine => ({
    productId: 1,
    uomId: null,
    qty,
    unitPriceCents: 6,
    batchId: batchNo === null ? null : idOf(batchNo),
    baseUnit: "tablet",
    factor: 1,
  });
  const strips = (qty: number, batchNo: string): CartLine => ({ ...tablets(qty, batchNo), uomId: STRIP.id, factor: STRIP.factor });
  const said = (preview: ReadonlyMap<string, LinePreview>) => [...preview.values()].map((p) => (p.problem ? `${p.text}: ${p.problem}` : p.text));

  // Each line's preview, its reason when the picked batch cannot be sold; and
  // what the sale says of the last line's batch on that day.
  it.each([
    ["nothing picked, before midnight", EVENING, [tablets(2)], ["LASTDAY-7"], null],
    ["nothing picked, after midnight", MIDNIGHT, [tablets(2)], ["IBU2640"], null],
    ["picked and sellable", EVENING, [tablets(2, "LASTDAY-7")], ["LASTDAY-7"], null],
    ["picked, sellable and not enough: the earliest others follow", EVENING, [tablets(8, "LASTDAY-7")], ["LASTDAY-7 + IBU2640"], null],
    ["picked, expired at midnight", MIDNIGHT, [tablets(2, "LASTDAY-7")], ["LASTDAY-7: expired"], "batch LASTDAY-7 has expired"],
    ["picked, blocked", EVENING, [tablets(2, "RECALL-3")], ["RECALL-3: blocked"], "batch RECALL-3 is blocked (off sale)"],
    ["picked, blocked and expired: blocked, as the sale says", EVENING, [tablets(2, "OLDRECALL")], ["OLDRECALL: blocked"], "batch OLDRECALL is blocked (off sale)"],
    ["picked, used up at another till", EVENING, [tablets(2, "SOLD-1")], ["SOLD-1: used_up"], "batch SOLD-1 has none left"],
    ["picked, used up by an earlier line", EVENING, [strips(1, "LASTDAY-7"), tablets(1, "LASTDAY-7")], ["LASTDAY-7", "LASTDAY-7: used_up"], null],
    // The product's first line has no pick: the picked batch is read for the later one all the same.
    ["picked on the product's later line, expired at midnight", MIDNIGHT, [tablets(2), strips(1, "LASTDAY-7")], ["IBU2640", "LASTDAY-7: expired"], null],
  ] as const)("%s", async (_, today, lines, shown, saleSays) => {
    const preview = await loadPreview(db, lines, { packs }, today);
    expect(said(preview)).toEqual(shown);
    if (lines.length > 1) return;
    // The sale, on that day, takes what the line names or refuses for the same reason.
    const sale = allocateBatches(db, 1, lines[0].qty, new Date(`${today}T12:00:00`).toISOString(), lines[0].batchId);
    if (saleSays === null) expect((await sale)?.map((a) => a.batchNo).join(" + ")).toBe(shown[0]);
    else await expect(sale).rejects.toThrow(saleSays);
  });

  it("Take payment's check counts a pack line by the packs loaded after the first render, as the register's arrive", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      // The check reads the clock: the evening LASTDAY-7 may still be sold.
      vi.setSystemTime(new Date(`${EVENING}T12:00:00`));
      // A strip of 5 and a tablet both from LASTDAY-7, which holds 5: the tablet finds none left.
      const lines = [strips(1, "LASTDAY-7"), tablets(1, "LASTDAY-7")];
      const { result, rerender } = renderHook(({ packs }) => useBatchPreview(db, lines, packs, 0, EVENING), {
        initialProps: { packs: new Map() as CartData["packs"] },
      });
      rerender({ packs });
      const checked = await act(() => result.current.check(lines));
      expect(said(checked)).toEqual(["LASTDAY-7", "LASTDAY-7: used_up"]);
    } finally {
      vi.useRealTimers();
    }
  });
});
