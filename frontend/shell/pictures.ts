// Product pictures are data URLs of up to tens of kilobytes each: lists read
// products without them and this page-wide store fetches each picture once,
// in small batches after the rows are on screen. The register asks only for
// the pictures of tiles on or near the screen, so a first show of a large
// catalogue reads a screenful, not every picture. A product's picture is
// dropped whenever it is saved, so the next load fetches the new one.
import { useEffect, useSyncExternalStore, type RefObject } from "react";
import type { DbAdapter } from "../data/adapter";
import { productPictures } from "../ledger/catalogue";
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

// ---------------------------------------------------------------------------
// Asked for by what is on screen: the asks of one turn are read together.

let asked = new Set<number>();
let askedOf: DbAdapter | null = null;
let flushQueued = false;

function flushAsked(): void {
  flushQueued = false;
  const db = askedOf;
  const ids = [...asked];
  asked = new Set();
  if (db && ids.length > 0) void ensurePictures(db, ids).catch((e: unknown) => console.error("reading pictures failed", e));
}

/** Asks for one product's picture; the asks of the current turn go out as one read. */
export function askPicture(db: DbAdapter, productId: number): void {
  if (pictures.has(productId) || pending.has(productId)) return;
  if (askedOf !== db) asked = new Set();
  askedOf = db;
  asked.add(productId);
  if (!flushQueued) {
    flushQueued = true;
    queueMicrotask(flushAsked);
  }
}

// One observer for every picture that waits to come near the screen.
const nearScreen = new Map<Element, () => void>();
let observer: IntersectionObserver | null | undefined;

/** How far outside the visible area a tile counts as near: about a row of tiles. */
export const NEAR_SCREEN_MARGIN = "200px 0px";

function sharedObserver(): IntersectionObserver | null {
  if (observer === undefined)
    observer =
      typeof IntersectionObserver === "undefined"
        ? null
        : new IntersectionObserver(
            (entries) => {
              for (const entry of entries) {
                const near = nearScreen.get(entry.target);
                if (!entry.isIntersecting || !near) continue;
                nearScreen.delete(entry.target);
                observer?.unobserve(entry.target);
                near();
              }
            },
            { rootMargin: NEAR_SCREEN_MARGIN },
          );
  return observer;
}

/** Calls `near` once the element comes on or near the screen (at once where that cannot be told); answers the cancel. */
export function whenNearScreen(element: Element, near: () => void): () => void {
  const o = sharedObserver();
  if (!o) {
    near();
    return () => undefined;
  }
  nearScreen.set(element, near);
  o.observe(element);
  return () => {
    if (nearScreen.delete(element)) o.unobserve(element);
  };
}

/**
 * A product's picture, asked for once `holder` is on or near the screen, and
 * again after the picture was dropped. A failed read is not retried until then.
 */
export function usePictureOnScreen(db: DbAdapter, productId: number, holder: RefObject<Element | null>): string | null {
  const src = usePicture(productId);
  const known = useSyncExternalStore(
    subscribe,
    () => hasPicture(productId),
    () => false,
  );
  useEffect(() => {
    const element = holder.current;
    if (known || !element) return;
    return whenNearScreen(element, () => askPicture(db, productId));
  }, [db, productId, known, holder]);
  return src;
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
