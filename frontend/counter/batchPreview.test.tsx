// @vitest-environment jsdom
import { StrictMode, type ReactNode } from "react";
import { afterEach, expect, it } from "vitest";
import { act, cleanup, renderHook } from "@testing-library/react";
import type { DbAdapter } from "../data/adapter";
import type { CartLine } from "./cart";
import { localDate } from "../data/time";
import { useBatchPreview } from "./batchPreview";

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
  expect(result.current.size).toBe(0);
  const newer = [line(50)];
  rerender({ lines: newer });
  // StrictMode ran the first cart's effect twice; the newest read is the last one.
  const last = waiting.pop()!;
  await act(async () => {
    last.resolve(batch(10));
    await Promise.resolve();
  });
  expect([...result.current.values()]).toEqual(["—"]);
  await act(async () => {
    for (const w of waiting) w.resolve(batch(10));
    await Promise.resolve();
  });
  expect([...result.current.values()]).toEqual(["—"]);
});
