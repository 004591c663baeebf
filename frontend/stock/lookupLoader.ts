// The product look-up and catalogue search reach the editor through this one
// loader, so the look-up module is fetched only when first needed and tests
// can put a stand-in behind it. The editor points it at the look-up module;
// until then (and after a test resets it) it finds nothing.

/** What a barcode look-up found; `source` is "local" for the built-in catalogue, else the database's label. */
export interface LookupResult {
  name: string;
  brand?: string | null;
  generic?: string | null;
  unit?: string | null;
  form?: string | null;
  strength?: string | null;
  /** A thumbnail data URL. */
  image?: string | null;
  source: string;
}

/** One catalogue record offered as a name suggestion. */
export interface CatalogSuggestion {
  code: string;
  name: string;
  brand?: string | null;
  generic?: string | null;
  unit?: string | null;
  form?: string | null;
  strength?: string | null;
  imageUrl?: string | null;
}

export interface LookupModule {
  searchCatalog(query: string, limit?: number): Promise<CatalogSuggestion[]>;
  lookupBarcode(code: string, progress?: (label: string) => void): Promise<LookupResult | null>;
}

const NOTHING: LookupModule = {
  searchCatalog: async () => [],
  lookupBarcode: async () => null,
};

export type LookupLoader = () => Promise<LookupModule>;

let loader: LookupLoader = async () => NOTHING;

/** The look-up module, loaded on first use. */
export function loadLookup(): Promise<LookupModule> {
  return loader();
}

/** Puts another loader behind `loadLookup` (the look-up module's dynamic import, or a test's stand-in). */
export function setLookupLoader(next: LookupLoader | null): void {
  loader = next ?? (async () => NOTHING);
}
