import { en, type DictKey } from "./en";
import { km } from "./km";

export type Lang = "en" | "km";
export type { DictKey };

export type TextValues = Record<string, string | number>;

export const DICTIONARY: Readonly<Record<Lang, Readonly<Record<DictKey, string>>>> = { en, km };

// Own properties only: keys are built from data ("appr_" + a reason code),
// and a code such as "constructor" must not find Object.prototype members.
function own(table: Readonly<Record<string, string>> | undefined, key: string): string | undefined {
  return table !== undefined && Object.hasOwn(table, key) ? table[key] : undefined;
}

export function translate(lang: Lang, key: string): string {
  return own(DICTIONARY[lang], key) ?? own(DICTIONARY.en, key) ?? key;
}

// A count worked out of a stored value that was no number shows as a dash, never "NaN".
const valueText = (value: string | number): string => (typeof value === "number" && !Number.isFinite(value) ? "\u2014" : String(value));

export function translateWith(lang: Lang, key: string, values: TextValues): string {
  let text = translate(lang, key);
  for (const [name, value] of Object.entries(values)) {
    // split/join keeps the value literal: String.replace would read "$&" and
    // the like in a value (a price, a typed note) as replacement patterns.
    text = text.split(`{${name}}`).join(valueText(value));
  }
  return text;
}
