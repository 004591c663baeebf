// Unit words, counts and pack quantities as the screens write them, in English
// and Khmer. Khmer has no plural, so only English words change with the count.
import { DICTIONARY, translateWith, type Lang, type TextValues } from "../i18n";
import { asText } from "../i18n/dates";

/** What the text functions need of a pack unit. */
export interface PackNames {
  name_en: string;
  name_km?: string | null;
}

export interface PackSize extends PackNames {
  factor: number;
}

const KNOWN_UNIT_WORDS = new Set(["tablet", "capsule", "sachet", "ampoule", "bottle", "tube", "piece", "strip", "box"]);

/**
 * A pack's name on a screen: on a Khmer screen its own Khmer name when the
 * owner gave it one, else its English name through the word table.
 */
export function packLabel(uom: PackNames, lang: Lang): string {
  const km = typeof uom.name_km === "string" ? uom.name_km.trim() : "";
  if (lang === "km" && km !== "") return km;
  return lang === "km" ? unitWord(uom.name_en, lang) : uom.name_en;
}

/**
 * The unit text trimmed. In Khmer a unit that starts with a known word takes
 * that word's Khmer name and keeps the rest: "bottle 100 ml" → "ដប 100 ml",
 * "strip of 10" → "បន្ទះមាន 10"; any other unit stays as it was written.
 */
export function unitWord(unit: string, lang: Lang = "en"): string {
  const text = (unit ?? "").trim();
  if (lang !== "km") return text;
  const [, first, rest] = /^(\S+)(.*)$/s.exec(text) ?? ["", "", ""];
  const word = first.toLowerCase();
  // The Khmer table itself: an English fallback would be no Khmer name.
  const km: Readonly<Record<string, string>> = DICTIONARY.km;
  if (!KNOWN_UNIT_WORDS.has(word) || !Object.hasOwn(km, `u_${word}`)) return text;
  const of = /^\s+of\s+(\d+)$/i.exec(rest);
  if (of) return translateWith("km", "unit_of", { u: km[`u_${word}`], n: of[1] });
  // A size ("100 ml") follows as it is; other words would leave the unit half English.
  return rest === "" || /^\s+\d/.test(rest) ? km[`u_${word}`] + rest : text;
}

const GROUPED = new Intl.NumberFormat("en-US");

/**
 * A quantity with US grouping: "1,250". A stored value that is not a number
 * (a word from an older file) shows as it stands, never as "NaN".
 */
export function qtyText(n: number): string {
  if (typeof n !== "number") return asText(n);
  if (!Number.isFinite(n)) return asText(null);
  // Past any whole number a count can hold (an edited file's 1e300) the short form keeps it inside its box.
  return Math.abs(n) > Number.MAX_SAFE_INTEGER ? String(n) : GROUPED.format(n);
}

/** A count and its word, grouped: the dictionary's singular form for 1, its plural otherwise ("1 item", "1,027 items"). */
export function countText(t: (key: string) => string, n: number, one: string, many: string): string {
  return `${qtyText(n)} ${n === 1 ? t(one) : t(many)}`;
}

/** "1 item", "1,027 items". */
export const itemsText = (t: (key: string) => string, n: number): string => countText(t, n, "item_one", "items");

/** "1 sale", "296 sales". */
export const salesText = (t: (key: string) => string, n: number): string => countText(t, n, "sale_one", "sales_word");

/** The key of a sentence about `n` things: its `_one` form for exactly 1 ("1 returned item waiting…"). */
export const countKey = (key: string, n: number): string => (n === 1 ? `${key}_one` : key);

/** A sentence about `n` things in its form for the count, the count grouped into its `slot` ("n" unless named). */
export function countSentence(
  tf: (key: string, values: TextValues) => string,
  key: string,
  n: number,
  values: TextValues = {},
  slot = "n",
): string {
  return tf(countKey(key, n), { ...values, [slot]: qtyText(n) });
}

/** The unit text for a count of `n`: only the first word takes the English plural. */
export function pluralUnit(word: string, lang: Lang = "en", n = 2): string {
  const text = (word ?? "").trim();
  if (lang === "km") return unitWord(text, lang);
  if (text === "" || n === 1) return text;
  const [first, ...rest] = text.split(/\s+/);
  const w = first.toLowerCase();
  const before = w.length >= 2 ? w[w.length - 2] : "";
  let plural: string;
  if (w.endsWith("s") && before !== "" && before !== "s") plural = first;
  else if (/(s|x|z|ch|sh)$/.test(w)) plural = first + "es";
  else if (w.endsWith("y") && before !== "" && !"aeiou".includes(before)) plural = first.slice(0, -1) + "ies";
  else plural = first + "s";
  return [plural, ...rest].join(" ");
}

/** A count and its unit word for that count, grouped: "1 box", "1,200 tablets"; in Khmer the word stays. */
export function unitCount(n: number, word: string, lang: Lang = "en"): string {
  return `${qtyText(n)} ${pluralUnit(word, lang, n)}`;
}

/** A base-unit quantity as whole packs, largest first, and a bare rest; null when no pack fits. */
export function packBreakdown(qty: number, packs: readonly PackSize[], lang: Lang = "en"): string | null {
  if (!(qty > 0) || packs.length === 0) return null;
  // Array sort is stable: packs of equal factor keep their order.
  const bySize = [...packs].sort((a, b) => b.factor - a.factor);
  const parts: string[] = [];
  let rest = qty;
  for (const pack of bySize) {
    if (pack.factor <= 1 || pack.factor > rest) continue;
    const k = Math.floor(rest / pack.factor);
    parts.push(unitCount(k, packLabel(pack, lang), lang));
    rest -= k * pack.factor;
  }
  if (parts.length === 0) return null;
  if (rest > 0) parts.push(String(rest));
  return parts.join(" + ");
}
