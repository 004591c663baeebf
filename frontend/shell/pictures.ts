// Product pictures are data URLs of up to tens of kilobytes each: lists read
// products without them and this page-wide store fetches each picture once,
// in small batches after the rows are on screen. A product's picture is
// dropped whenever it is saved, so the next load fetches the new one.
import { useSyncExternalStore } from "react";
import type { DbAdapter } from "../data/adapter";
import { productPictures } from "../ledger/queries";
import { saveProductWithStock } from "../ledger/products";

/** The picture's source when the stored text is a picture's data URL; anything else shows no picture. */
export function pictureSrc(image: string | null | undefined): string | null {
  return typeof image === "string" && image.startsWith("data:image/") ? image : null;
}

/** Ids per fetch: one statement's parameters stay few, and each answer stays small. */
export const PICTURE_CHUNK = 200;

let owner: DbAdapter | null = null;
const pictures = new Map<number, string | null>();
const pending = new Set<number>();
// Raised by a drop or a clear: a fetch that began before it must not store what it read.
const dropCount = new Map<number, number>();
let generation = 0;
const listeners = new Set<() => void>();

function changed(): void {
  for (const listener of [...listeners]) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Empties the store (at sign-out, and when another database is in use). */
export function clearPictures(): void {
  generation += 1;
  owner = null;
  pictures.clear();
  pending.clear();
  dropCount.clear();
  changed();
}

/** Forgets one product's picture, so the next `ensurePictures` reads it again. */
export function dropPicture(productId: number): void {
  dropCount.set(productId, (dropCount.get(productId) ?? 0) + 1);
  pending.delete(productId);
  if (pictures.delete(productId)) changed();
}

/** The stored picture's source for a product, once fetched; null while unknown or without one. */
export function cachedPicture(productId: number): string | null {
  return pictureSrc(pictures.get(productId));
}

/** Whether the store holds an answer (picture or none) for the product. */
export function hasPicture(productId: number): boolean {
  return pictures.has(productId);
}

/**
 * Fetches the pictures of the given products that the store lacks, PICTURE_CHUNK
 * ids per statement, one statement after the other. A failed chunk leaves its
 * ids unknown (the next call tries them again) and is thrown after the rest.
 */
export async function ensurePictures(db: DbAdapter, ids: readonly number[]): Promise<void> {
  if (owner !== db) {
    if (owner !== null) clearPictures();
    owner = db;
  }
  const gen = generation;
  const wanted = [...new Set(ids)].filter((id) => !pictures.has(id) && !pending.has(id));
  let failure: unknown = null;
  for (let i = 0; i < wanted.length; i += PICTURE_CHUNK) {
    const chunk = wanted.slice(i, i + PICTURE_CHUNK);
    const drops = chunk.map((id) => dropCount.get(id) ?? 0);
    for (const id of chunk) pending.add(id);
    let rows: { id: number; image: string | null }[] = [];
    let failed = false;
    try {
      rows = await productPictures(db, chunk);
    } catch (e) {
      failed = true;
      failure ??= e;
    }
    if (gen !== generation) return;
    const found = new Map(rows.map((r) => [r.id, r.image]));
    let any = false;
    chunk.forEach((id, k) => {
      // Only this fetch's own claim: a drop meanwhile released it, and a later fetch may hold it now.
      if ((dropCount.get(id) ?? 0) !== drops[k]) return;
      pending.delete(id);
      if (failed) return;
      pictures.set(id, found.get(id) ?? null);
      any = true;
    });
    if (any) changed();
  }
  if (failure !== null) throw failure;
}

/** A product's picture source, following the store; null while it is being fetched or when there is none. */
export function usePicture(productId: number): string | null {
  return useSyncExternalStore(
    subscribe,
    () => cachedPicture(productId),
    () => null,
  );
}

/** Saves a product as `saveProductWithStock` does, then forgets its old picture. */
export async function saveProductAndPicture(
  db: DbAdapter,
  input: Parameters<typeof saveProductWithStock>[1],
): Promise<Awaited<ReturnType<typeof saveProductWithStock>>> {
  const result = await saveProductWithStock(db, input);
  dropPicture(result.productId);
  return result;
}
