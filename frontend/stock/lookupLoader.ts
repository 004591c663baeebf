// The product look-up and catalogue search reach the editor through this one
// loader, so the look-up module is fetched only when first needed and tests
// can put a stand-in behind it.
import type { CatalogSuggestion, LookupResult } from "./lookup";

export interface LookupModule {
  searchCatalog(query: string, limit?: number): Promise<CatalogSuggestion[]>;
  lookupBarcode(code: string, progress?: (label: string) => void): Promise<LookupResult | null>;
}

export type LookupLoader = () => Promise<LookupModule>;

// The look-up module (and the catalogue behind it) is its own chunk, fetched on first use.
const fromChunk: LookupLoader = () => import("./lookup");

let loader: LookupLoader = fromChunk;

/** The look-up module, loaded on first use. */
export function loadLookup(): Promise<LookupModule> {
  return loader();
}

/** Puts a test's stand-in behind `loadLookup`; null puts the look-up module back. */
export function setLookupLoader(next: LookupLoader | null): void {
  loader = next ?? fromChunk;
}
