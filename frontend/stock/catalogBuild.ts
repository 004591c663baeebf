// The build step of the built-in catalogue. The catalogue ships empty; a build
// given an owner-supplied extract (QUENBY_CATALOG_EXTRACT names the file,
// QUENBY_CATALOG_NAME optionally names the catalogue) takes it only when every
// record passes the checks below, and otherwise stops, naming the first bad one.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { normalizePath, type Plugin } from "vite";
import { source as EMPTY_SOURCE } from "../assets/catalogData.ts";
import { isEan13 } from "../ledger/ean13.ts";
import type { CatalogItem } from "./catalog";
import { cleanText, codeKey, OFF_IMAGE_HOST } from "./lookup.ts";


export { EMPTY_SOURCE };

const KEY_ORDER = ["c", "n", "b", "g", "u", "f", "s", "i"] as const;
export const DOSAGE_FORMS = [
  "Capsule",
  "Powder",
  "Softgel Capsule",
  "Liquid",
  "Tablet or Pill",
  "Gummy or Jelly",
  "Other (e.g. tea bag)",
];

/** Why one record cannot go into the catalogue, or null when it can. */
function recordFault(record: unknown, seen: Set<string>): string | null {
  if (!record || typeof record !== "object" || Array.isArray(record)) return "not an object";
  const keys = Object.keys(record);
  let last = -1;
  for (const key of keys) {
    const at = (KEY_ORDER as readonly string[]).indexOf(key);
    if (at < 0) return `unknown key "${key}"`;
    if (at < last) return `key "${key}" out of order (c n b g u f s i)`;
    last = at;
  }
  const r = record as Record<string, unknown>;
  if (!("c" in r) || !("n" in r)) return "needs c and n";
  for (const key of keys) {
    const value = r[key];
    if (typeof value !== "string" || value === "") return `"${key}" is not a non-empty text`;
    if (cleanText(value, Infinity) !== value) return `"${key}" has hidden characters or stray white space`;
  }
  const item = r as unknown as CatalogItem;
  if (!/^(\d{8}|\d{12}|\d{13})$/.test(item.c) || !isEan13(item.c.padStart(13, "0"))) {
    return "c is not 8, 12 or 13 digits with a valid check digit";
  }
  const key = codeKey(item.c);
  if (seen.has(key)) return "c repeats an earlier code";
  seen.add(key);
  if (item.i !== undefined && !OFF_IMAGE_HOST.test(item.i)) return "i is not on a product database's picture host";
  if (item.f !== undefined && !DOSAGE_FORMS.includes(item.f)) return `f is not one of the dosage forms`;
  if (item.s !== undefined && item.f === undefined) return "s without f";
  if (item.i !== undefined && item.f !== undefined) return "i together with f";
  return null;
}

/** The extract's records, or an error naming the first record that fails. */
export function checkExtract(text: string): CatalogItem[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    throw new Error(`catalogue extract refused: not JSON (${(e as Error).message})`);
  }
  if (!Array.isArray(parsed)) throw new Error("catalogue extract refused: not a JSON array");
  const seen = new Set<string>();
  parsed.forEach((record, at) => {
    const fault = recordFault(record, seen);
    if (fault) {
      const code = record && typeof record === "object" && typeof record.c === "string" ? ` (c ${record.c})` : "";
      throw new Error(`catalogue extract refused: record ${at + 1}${code}: ${fault}`);
    }
  });
  return parsed as CatalogItem[];
}

/** The data module's code: the empty catalogue, or a checked extract under its name and licence. */
export function catalogDataModule(built: Date, extract?: { text: string; name: string }): string {
  let source = EMPTY_SOURCE;
  let items = "[]";
  if (extract) {
    const name = extract.name;
    if (name === "" || cleanText(name, Infinity) !== name) throw new Error("catalogue extract refused: bad catalogue name");
    items = JSON.stringify(checkExtract(extract.text));
    source = `${name} (Open Food/Beauty/Products Facts, ODbL 1.0)`;
  }
  return [
    `export const source = ${JSON.stringify(source)};`,
    `export const built = ${JSON.stringify(built.toISOString().slice(0, 10))};`,
    `export const text = ${JSON.stringify(items)};`,
    "",
  ].join("\n");
}

const DATA_MODULE = normalizePath(fileURLToPath(new URL("../assets/catalogData.ts", import.meta.url)));

/** The build's plugin: puts the build date, and an extract when one is named, into the catalogue's data. */
export function catalogBuild(env: NodeJS.ProcessEnv = process.env): Plugin {
  return {
    name: "quenby-catalog",
    enforce: "pre",
    load(id) {
      if (normalizePath(id.split("?")[0]) !== DATA_MODULE) return null;
      const file = env.QUENBY_CATALOG_EXTRACT;
      if (!file) return catalogDataModule(new Date());
      const name = env.QUENBY_CATALOG_NAME ?? path.basename(file, path.extname(file));
      return catalogDataModule(new Date(), { text: readFileSync(file, "utf8"), name });
    },
  };
}
