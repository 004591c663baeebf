// A view's reads sent at once and shown at once. The backend runs them one
// after the other on its one connection either way; sent together, the page
// takes in each answer while the next one runs, and the view is drawn once,
// whole, instead of once per read with figures still missing.

/** Each read's value, or undefined where that read failed. */
export type ReadValues<T extends readonly unknown[]> = { -readonly [K in keyof T]: Awaited<T[K]> | undefined };

/**
 * Waits for every read, then gives `show` all their values in one call (a
 * failed read's value undefined, so its part stays as it was), then `failed`
 * the first failure, if any.
 */
export async function readTogether<T extends readonly unknown[]>(
  reads: T,
  show: (values: ReadValues<T>) => void,
  failed?: (error: unknown) => void,
): Promise<void> {
  const settled = await Promise.allSettled(reads);
  show(settled.map((r) => (r.status === "fulfilled" ? r.value : undefined)) as ReadValues<T>);
  const failure = settled.find((r): r is PromiseRejectedResult => r.status === "rejected");
  if (failure) failed?.(failure.reason);
}
