// The product editor's form state and the rules that read it, apart from the
// screen so they can be tested and shared by the editor's sections.
import { usdFieldText } from "../ledger/money";
import type { ProductFields } from "../ledger/catalogue";
import { latinDigits } from "../ledger/amount";
import type { CatalogSuggestion, LookupResult } from "./lookup";

/** The base unit words, in the order the unit choice lists them. */
export const baseUnitWords = ["tablet", "capsule", "sachet", "ampoule", "bottle", "tube", "piece"] as const;
export type BaseUnitWord = (typeof baseUnitWords)[number];
export type UnitKind = BaseUnitWord | "other";

const isBaseUnitWord = (word: string): word is BaseUnitWord => (baseUnitWords as readonly string[]).includes(word);

/** The unit choice a stored unit opens with: "Tablet" is tablet, any other text is a free unit. */
export function unitKindOf(unit: string | null | undefined): UnitKind {
  const word = (unit ?? "").trim().toLowerCase();
  if (word === "") return "tablet";
  return isBaseUnitWord(word) ? word : "other";
}

/** The free unit text a stored unit opens with, kept as stored (untrimmed). */
export function otherUnitOf(unit: string | null | undefined): string {
  return unitKindOf(unit) === "other" ? (unit ?? "") : "";
}

/** The unit text a save stores. */
export function storedUnitText(kind: UnitKind, otherText: string): string {
  return kind === "other" ? otherText.trim() : kind;
}

export interface ProductDraft {
  name: string;
  generic: string;
  brand: string;
  form: string;
  strength: string;
  barcode: string;
  categoryId: number | null;
  /** The price as typed, in the editor's price currency. */
  price: string;
  reorder: string;
}

export function draftFrom(existing: ProductFields | null): ProductDraft {
  if (existing === null) {
    return { name: "", generic: "", brand: "", form: "", strength: "", barcode: "", categoryId: null, price: "", reorder: "10" };
  }
  return {
    name: existing.name ?? "",
    generic: existing.generic ?? "",
    brand: existing.brand ?? "",
    form: existing.form ?? "",
    strength: existing.strength ?? "",
    barcode: existing.barcode ?? "",
    categoryId: existing.category_id ?? null,
    price: usdFieldText(existing.price_cents),
    reorder: String(existing.reorder_point),
  };
}

/** The reorder point a typed text stores: its leading whole number, else 0; never below 0. */
export function readReorder(text: string): number {
  const n = Number.parseInt(latinDigits(text), 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

/** At most `limit` suggestions, a name that differs only in letter case from an earlier one left out. */
export function uniqueSuggestions(found: readonly CatalogSuggestion[], limit = 8): CatalogSuggestion[] {
  const seen = new Set<string>();
  const kept: CatalogSuggestion[] = [];
  for (const s of found) {
    const key = s.name.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(s);
    if (kept.length === limit) break;
  }
  return kept;
}

const filled = (current: string, found: string | null | undefined) =>
  current.trim() === "" && typeof found === "string" && found !== "" ? found : current;

/** A look-up result fills only blank fields; the dosage form is never taken from it. */
export function fillFromLookup(draft: ProductDraft, result: LookupResult): ProductDraft {
  return {
    ...draft,
    name: filled(draft.name, result.name),
    brand: filled(draft.brand, result.brand),
    generic: filled(draft.generic, result.generic),
    strength: filled(draft.strength, result.strength),
  };
}

/** The unit a look-up result sets, or null when the unit is already chosen or the result has none. */
export function unitFromLookup(
  kind: UnitKind,
  otherText: string,
  result: LookupResult,
): { kind: UnitKind; otherText: string } | null {
  if (kind !== "other" || otherText.trim() !== "") return null;
  const unit = result.unit;
  if (typeof unit !== "string" || unit.trim() === "") return null;
  const word = unit.trim().toLowerCase();
  return isBaseUnitWord(word) ? { kind: word, otherText } : { kind: "other", otherText: unit };
}

/** The preview's title: the name, with the strength after it unless the name already says it. */
export function previewTitle(name: string, strength: string, blankName: string): string {
  const n = name.trim();
  const s = strength.trim();
  if (n === "") return blankName;
  return s !== "" && !n.toLowerCase().includes(s.toLowerCase()) ? `${n} ${s}` : n;
}

/** "a, b or c": all but the last joined by ", ", then the word for "or" and the last. */
export function joinWithOr(items: readonly string[], orWord: string): string {
  if (items.length <= 1) return items[0] ?? "";
  return `${items.slice(0, -1).join(", ")} ${orWord} ${items[items.length - 1]}`;
}
