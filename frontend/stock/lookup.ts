// Barcode look-up and name search: the built-in catalogue first, then the
// public product databases over HTTPS, one after the other. Loaded on first
// use; it loads the catalogue and the picture module in turn. Nothing here
// throws: every failure ends in null, an empty list or a missing picture.
// Outside text is cleaned here and reaches the page only as React text;
// outside pictures reach it only as thumbnail data URLs.
import type { CatalogItem, CatalogModule } from "./catalog";

/** What a look-up or the catalogue may know of a product besides its name. */
interface ProductFacts {
  brand?: string | null;
  generic?: string | null;
  unit?: string | null;
  form?: string | null;
  strength?: string | null;
}

/** What a barcode look-up found; `source` is "local" for the built-in catalogue, else the database's label. */
export interface LookupResult extends ProductFacts {
  name: string;
  /** A thumbnail data URL. */
  image?: string | null;
  source: string;
}

/** One catalogue record offered as a name suggestion. */
export interface CatalogSuggestion extends ProductFacts {
  code: string;
  name: string;
  imageUrl?: string | null;
}

/** The three databases' domains; the page policy allows https on their subdomains only. */
const DATABASE_DOMAINS = ["openfoodfacts.org", "openbeautyfacts.org", "openproductsfacts.org"] as const;

/** Asked in this order; the label is shown to the user. */
export const PRODUCT_DATABASES: readonly { label: string; host: string }[] = [
  { label: "Open Food Facts", host: `https://world.${DATABASE_DOMAINS[0]}` },
  { label: "Open Beauty Facts", host: `https://world.${DATABASE_DOMAINS[1]}` },
  { label: "Open Products Facts", host: `https://world.${DATABASE_DOMAINS[2]}` },
];

const escapeDots = (domain: string) => domain.replace(/\./g, "\\.");

/** Accepted picture addresses: https on one of the databases' domains (or their subdomains), then "/". */
export const OFF_IMAGE_HOST = new RegExp(
  `^https://([a-z0-9-]+\\.)*(${DATABASE_DOMAINS.map(escapeDots).join("|")})/`,
  "i",
);

export const FETCH_TIMEOUT_MS = 6000;
export const MAX_PICTURE_BYTES = 2 * 1024 * 1024;
/** A product answer is a few kilobytes; a larger one is not read, and the database counts as knowing nothing. */
export const MAX_ANSWER_BYTES = 1024 * 1024;
const PICTURE_TYPES = new Set(["image/jpeg", "image/png", "image/webp"]);
const FIELDS = "product_name,product_name_en,brands,quantity,image_front_small_url,image_front_url";

// Controls (C0, DEL, C1), zero-width and direction marks, direction embeddings
// and isolates, and the byte-order mark: invisible, and able to reorder text.
const HIDDEN_CHARS = /[\u0000-\u001F\u007F-\u009F\u200B-\u200F\u202A-\u202E\u2066-\u2069\uFEFF]/g;

/** Outside text made safe to show: hidden characters removed, white space collapsed, trimmed, cut to `max` characters. */
export function cleanText(text: unknown, max = 120): string {
  const raw = typeof text === "string" ? text : typeof text === "number" ? String(text) : "";
  const clean = raw.replace(HIDDEN_CHARS, "").replace(/\s+/g, " ").trim();
  const chars = [...clean];
  return chars.length > max ? chars.slice(0, max).join("") : clean;
}

const onlyDigits = (code: unknown) => (typeof code === "string" ? code.replace(/\D/g, "") : "");

/** A code's key in the index: without leading zeros, or itself when it is only zeros. */
export function codeKey(digits: string): string {
  return digits.replace(/^0+/, "") || digits;
}

/** Settles with the task, or rejects (and aborts) once `ms` pass first. */
function withDeadline<T>(task: Promise<T>, ms: number, controller: AbortController): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error("timed out"));
    }, ms);
  });
  // The losing side's later failure must not surface as an unhandled rejection.
  task.catch(() => undefined);
  return Promise.race([task, expired]).finally(() => clearTimeout(timer));
}

/** GET with Accept JSON; null for a status that is not a success or an answer over `MAX_ANSWER_BYTES`; throws on time-out, network or bad JSON. */
export async function fetchJson(url: string, timeoutMs = FETCH_TIMEOUT_MS): Promise<unknown> {
  const controller = new AbortController();
  const read = (async () => {
    const res = await fetch(url, { headers: { Accept: "application/json" }, signal: controller.signal });
    if (!res.ok || !res.body || overStated(res, MAX_ANSWER_BYTES)) return null;
    // Counted while read as well: a stated length may be missing or a lie.
    const chunks = await readCapped(res.body, MAX_ANSWER_BYTES);
    if (!chunks) return null;
    return JSON.parse(await new Blob(chunks as BlobPart[]).text()) as unknown;
  })();
  try {
    return await withDeadline(read, timeoutMs, controller);
  } finally {
    // Frees the body of a refused answer.
    controller.abort();
  }
}

/** Whether the answer states a length above `limit`. */
function overStated(res: Response, limit: number): boolean {
  const stated = Number(res.headers.get("Content-Length") ?? 0);
  return Number.isFinite(stated) && stated > limit;
}

/** The body's bytes, or null once it passes `limit`. */
async function readCapped(body: ReadableStream<Uint8Array>, limit: number): Promise<Uint8Array[] | null> {
  const reader = body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return chunks;
      total += value.byteLength;
      if (total > limit) return null;
      chunks.push(value);
    }
  } finally {
    void reader.cancel().catch(() => undefined);
  }
}

type Thumbnailer = (blob: Blob) => Promise<string>;
const shippedThumbnailer = async (): Promise<Thumbnailer> => (await import("./image.ts")).fileToThumb;
let loadThumbnailer = shippedThumbnailer;

/** A picture from the databases' hosts as a thumbnail data URL, or null when anything about it is wrong. */
export async function remoteThumb(url: unknown): Promise<string | null> {
  if (typeof url !== "string" || !OFF_IMAGE_HOST.test(url)) return null;
  const controller = new AbortController();
  try {
    const res = await withDeadline(fetch(url, { signal: controller.signal }), FETCH_TIMEOUT_MS, controller);
    // A redirect may have left the picture hosts.
    if (!OFF_IMAGE_HOST.test(res.url)) return null;
    if (!res.ok || !res.body) return null;
    if (overStated(res, MAX_PICTURE_BYTES)) return null;
    const type = res.headers.get("Content-Type") ?? "";
    if (!PICTURE_TYPES.has(type)) return null;
    const chunks = await withDeadline(readCapped(res.body, MAX_PICTURE_BYTES), FETCH_TIMEOUT_MS, controller);
    if (!chunks) return null;
    const thumb = await (await loadThumbnailer())(new Blob(chunks as BlobPart[], { type }));
    return typeof thumb === "string" ? thumb : null;
  } catch {
    return null;
  } finally {
    // Frees a body left unread, or one that stalled.
    controller.abort();
  }
}

type CatalogLoader = () => Promise<Pick<CatalogModule, "items">>;
const shippedCatalog: CatalogLoader = () => import("./catalog.ts");
let loadCatalog: CatalogLoader = shippedCatalog;
let index: Promise<Map<string, CatalogItem>> | null = null;
let catalogItems: Promise<readonly CatalogItem[]> | null = null;

function catalogue(): Promise<readonly CatalogItem[]> {
  if (!catalogItems) {
    catalogItems = loadCatalog().then((m) => m.items);
    // A chunk that failed to load is tried again next time.
    catalogItems.catch(() => {
      catalogItems = null;
    });
  }
  return catalogItems;
}

/** The catalogue keyed by code without leading zeros; built once per page. */
export function catalogIndex(): Promise<Map<string, CatalogItem>> {
  if (!index) {
    index = catalogue().then((items) => {
      const map = new Map<string, CatalogItem>();
      for (const item of items) map.set(codeKey(item.c), item);
      return map;
    });
    index.catch(() => {
      index = null;
    });
  }
  return index;
}

/** Test seams: another catalogue (null: the shipped one) and another thumbnail maker. */
export function setCatalogLoader(next: CatalogLoader | null): void {
  loadCatalog = next ?? shippedCatalog;
  index = null;
  catalogItems = null;
}
export function setThumbnailer(next: (() => Promise<Thumbnailer>) | null): void {
  loadThumbnailer = next ?? shippedThumbnailer;
}

/** Drops the fields a record or an answer leaves out. */
function result(fields: Omit<LookupResult, "source">, source: string): LookupResult {
  const out: LookupResult = { name: fields.name, source };
  for (const key of ["brand", "generic", "unit", "form", "strength", "image"] as const) {
    const value = fields[key];
    if (typeof value === "string" && value !== "") out[key] = value;
  }
  return out;
}

/** The catalogue's record for a code, typed with or without its leading zeros. */
export async function lookupLocal(code: string): Promise<LookupResult | null> {
  try {
    const digits = onlyDigits(code);
    if (digits.length < 8) return null;
    const item = (await catalogIndex()).get(codeKey(digits));
    if (!item) return null;
    const image = item.i ? await remoteThumb(item.i) : null;
    return result({ name: item.n, brand: item.b, generic: item.g, unit: item.u, form: item.f, strength: item.s, image }, "local");
  } catch {
    return null;
  }
}

/** Catalogue records whose name or brand holds the query: names that begin with it, then brands, then the rest. */
export async function searchCatalog(query: string, limit = 8): Promise<CatalogSuggestion[]> {
  try {
    const q = typeof query === "string" ? query.trim().toLowerCase() : "";
    if ([...q].length < 3) return [];
    const ranked: { rank: number; order: number; item: CatalogItem }[] = [];
    (await catalogue()).forEach((item, order) => {
      const name = item.n.toLowerCase();
      const brand = (item.b ?? "").toLowerCase();
      if (!name.includes(q) && !brand.includes(q)) return;
      const band = name.startsWith(q) ? 0 : brand.startsWith(q) ? 1 : 2;
      ranked.push({ rank: band * 1000 + [...item.n].length, order, item });
    });
    ranked.sort((a, b) => a.rank - b.rank || a.order - b.order);
    return ranked.slice(0, limit).map(({ item }) => ({
      code: item.c,
      name: item.n,
      brand: item.b,
      generic: item.g,
      unit: item.u,
      form: item.f,
      strength: item.s,
      imageUrl: item.i,
    }));
  } catch {
    return [];
  }
}

/** The thumbnail of a suggestion's picture, or null. */
export function suggestionThumb(suggestion: CatalogSuggestion): Promise<string | null> {
  return suggestion?.imageUrl ? remoteThumb(suggestion.imageUrl) : Promise.resolve(null);
}

/** One database's answer as a result, or null when it names no product. */
async function fromDatabase(label: string, host: string, digits: string): Promise<LookupResult | null> {
  const data = await fetchJson(`${host}/api/v2/product/${digits}.json?fields=${FIELDS}`);
  if (!data || typeof data !== "object") return null;
  const { status, product } = data as { status?: unknown; product?: unknown };
  if (status !== 1 || !product || typeof product !== "object") return null;
  const p = product as Record<string, unknown>;
  const name = cleanText(p.product_name_en) || cleanText(p.product_name);
  if (!name) return null;
  const brands = typeof p.brands === "string" ? p.brands.split(",")[0] : "";
  const picture = p.image_front_small_url || p.image_front_url;
  return result(
    { name, brand: cleanText(brands, 60), unit: cleanText(p.quantity, 40), image: await remoteThumb(picture) },
    label,
  );
}

/** Fills a product from its barcode: the catalogue, then each database in turn; null when none knows it. */
export async function lookupBarcode(code: string, progress?: (label: string) => void): Promise<LookupResult | null> {
  const digits = onlyDigits(code);
  if (digits.length < 8) return null;
  const report = (label: string) => {
    try {
      progress?.(label);
    } catch {
      // The caller's display is not the look-up's concern.
    }
  };
  report("catalog");
  const local = await lookupLocal(digits);
  if (local) return local;
  for (const { label, host } of PRODUCT_DATABASES) {
    report(label);
    try {
      const found = await fromDatabase(label, host, digits);
      if (found) return found;
    } catch {
      // Time-out, network or bad JSON: ask the next database.
    }
  }
  return null;
}
