// The recovery key as people read and type it: 56 Crockford base32 symbols,
// 52 for the 32-byte key (plus 4 zero bits) and 4 for the upper 20 bits of
// its CRC-32. The backend checks it again; these checks only help typing.
import { escapeHtml } from "../shell/markup";

export const RECOVERY_ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
export const RECOVERY_CHARS = 56;
export const RECOVERY_GROUPS = 14;
const KEY_SYMBOLS = 52;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** The IEEE CRC-32 (reflected 0xEDB88320, all-ones start and final XOR). */
export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

export interface NormalizedKey {
  symbols: string;
  bad: string[];
}

/**
 * Keeps the key's symbols and collects what cannot be one. Only ASCII letters
 * are upper-cased, so "ß" or "ı" never turn into key symbols behind the
 * typist's back; blanks, "-" and "." are dropped, O reads as 0, I and L as 1.
 */
export function normalizeRecoveryInput(text: string): NormalizedKey {
  let symbols = "";
  const bad: string[] = [];
  for (const ch of text) {
    if (/\s/u.test(ch) || ch === "-" || ch === ".") continue;
    let up = ch >= "a" && ch <= "z" ? ch.toUpperCase() : ch;
    if (up === "O") up = "0";
    else if (up === "I" || up === "L") up = "1";
    if (up.length === 1 && RECOVERY_ALPHABET.includes(up)) symbols += up;
    else bad.push(ch);
  }
  return { symbols, bad };
}

function checkSymbols(bytes: Uint8Array): string {
  const top = crc32(bytes) >>> 12;
  return [15, 10, 5, 0].map((shift) => RECOVERY_ALPHABET[(top >>> shift) & 31]).join("");
}

/** The 32 key bytes of 52 symbols, or null when the four spare bits are not zero. */
function keyBytes(symbols: string): Uint8Array | null {
  const bytes = new Uint8Array(32);
  let acc = 0;
  let bits = 0;
  let at = 0;
  for (let i = 0; i < KEY_SYMBOLS; i++) {
    acc = (acc << 5) | RECOVERY_ALPHABET.indexOf(symbols[i]!);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes[at++] = (acc >>> bits) & 0xff;
      acc &= (1 << bits) - 1;
    }
  }
  return acc === 0 ? bytes : null;
}

/** Form and check symbols right; whether the key is this database's only the backend knows. */
export function recoveryKeyLooksRight(symbols: string): boolean {
  if (symbols.length !== RECOVERY_CHARS) return false;
  for (const ch of symbols) if (!RECOVERY_ALPHABET.includes(ch)) return false;
  const bytes = keyBytes(symbols);
  return bytes !== null && checkSymbols(bytes) === symbols.slice(KEY_SYMBOLS);
}

/** The 56-symbol key text of 32 bytes (tests and fixtures). */
export function recoveryKeyOf(bytes: Uint8Array): string {
  let out = "";
  let acc = 0;
  let bits = 0;
  for (const b of bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += RECOVERY_ALPHABET[(acc >>> bits) & 31];
      acc &= (1 << bits) - 1;
    }
  }
  out += RECOVERY_ALPHABET[(acc << (5 - bits)) & 31];
  return out + checkSymbols(bytes);
}

/** Valid keys one typing slip away: a changed symbol, a swap of neighbours, one missing or one extra. */
export function suggestCorrections(symbols: string): string[] {
  const found: string[] = [];
  const consider = (candidate: string) => {
    if (candidate !== symbols && !found.includes(candidate) && recoveryKeyLooksRight(candidate)) found.push(candidate);
  };
  const n = symbols.length;
  if (n === RECOVERY_CHARS) {
    for (let i = 0; i < n; i++) {
      for (const ch of RECOVERY_ALPHABET) if (ch !== symbols[i]) consider(symbols.slice(0, i) + ch + symbols.slice(i + 1));
      if (i < n - 1) consider(symbols.slice(0, i) + symbols[i + 1] + symbols[i] + symbols.slice(i + 2));
    }
  } else if (n === RECOVERY_CHARS - 1) {
    for (let i = 0; i <= n; i++) for (const ch of RECOVERY_ALPHABET) consider(symbols.slice(0, i) + ch + symbols.slice(i));
  } else if (n === RECOVERY_CHARS + 1) {
    for (let i = 0; i < n; i++) consider(symbols.slice(0, i) + symbols.slice(i + 1));
  }
  return found;
}

export function groupsOf4(text: string): string[] {
  const compact = text.replace(/\s+/gu, "");
  const groups: string[] = [];
  for (let i = 0; i < compact.length; i += 4) groups.push(compact.slice(i, i + 4));
  return groups;
}

/** 1-based numbers of the groups of `b` that differ from `a` at the same place. */
export function differingGroups(a: string, b: string): number[] {
  const ga = groupsOf4(a);
  return groupsOf4(b).flatMap((group, i) => (group !== ga[i] ? [i + 1] : []));
}

/** Three different group numbers, ascending, for the paper check. */
export function pickGroups(random: () => number = Math.random): number[] {
  const left = Array.from({ length: RECOVERY_GROUPS }, (_, i) => i + 1);
  const picks: number[] = [];
  for (let k = 0; k < 3; k++) {
    const at = Math.min(left.length - 1, Math.floor(random() * left.length));
    picks.push(left.splice(at, 1)[0]!);
  }
  return picks.sort((a, b) => a - b);
}

export function groupsMatch(code: string, picks: readonly number[], inputs: readonly string[]): boolean {
  const groups = groupsOf4(code);
  return picks.every((pick, i) => normalizeRecoveryInput(inputs[i] ?? "").symbols === groups[pick - 1]);
}

/** A request's words, `n` to a line. */
export function requestLines(text: string, n = 6): string[] {
  const words = text.trim().split(/\s+/u).filter(Boolean);
  const lines: string[] = [];
  for (let i = 0; i < words.length; i += n) lines.push(words.slice(i, i + n).join(" "));
  return lines;
}


export interface SheetInput {
  code: string;
  t: (key: string) => string;
  pharmacy: string;
  printedAt: string;
}

/** The printed sheet's body: every text put in is escaped. */
export function recoverySheetHtml({ code, t, pharmacy, printedAt }: SheetInput): string {
  const e = escapeHtml;
  const groups = groupsOf4(code)
    .map((g, i) => `<span><small>${i + 1}</small> ${e(g)}</span>`)
    .join("");
  return [
    `<h1>${e(t("recovery_sheet_title"))}</h1>`,
    `<p class="meta">${e(t("recovery_sheet_pharmacy"))}: <b>${e(pharmacy)}</b> · ${e(t("recovery_sheet_printed"))}: ${e(printedAt)}</p>`,
    `<p>${e(t("recovery_sheet_intro"))}</p>`,
    `<div class="key">${groups}</div>`,
    `<p>${e(t("recovery_sheet_when"))}</p>`,
    `<p class="warn">${e(t("recovery_sheet_keep"))}</p>`,
    `<p>${e(t("recovery_sheet_paper"))}</p>`,
  ].join("\n");
}

// Khmer text falls to Noto Sans Khmer after the named faces; the printing
// frame carries its @font-face rules ahead of these.
export const RECOVERY_SHEET_CSS = `@page{margin:10mm}
*{margin:0;padding:0;box-sizing:border-box}
body{padding:14mm;font-family:'Atkinson Hyperlegible',Arial,'Noto Sans Khmer',sans-serif;color:#111;background:#fff}
h1{font-size:20px;margin-bottom:6px}
p{font-size:13px;line-height:1.5;margin:6px 0}
.meta{font-size:12px;color:#444}
.warn{font-weight:bold}
.key{display:grid;grid-template-columns:repeat(4,max-content);justify-content:start;row-gap:10px;column-gap:22px;margin:18px 0;padding:16px 20px;border:2px solid #111;border-radius:8px;font-family:'IBM Plex Mono','Courier New','Noto Sans Khmer',monospace;font-size:22px;font-weight:700;letter-spacing:2px}
.key small{font-size:11px;color:#666;font-weight:400;letter-spacing:0}
`;
