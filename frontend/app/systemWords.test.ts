// What the page says about how this computer keeps the database's key must
// be true on the system the program runs on. That system is not Windows, so
// no screen text and no help chapter, in English or in Khmer, names it,
// except the few listed below with their reason.
import { describe, expect, it } from "vitest";
import { DICTIONARY, translate, type Lang } from "../i18n";
import { auditDetailText } from "../security/auditDetail";
import { openingRows } from "./boot";
import { STAND_IN_OPEN_INFO } from "../test/standInBackend";
import { HELP_CHAPTERS } from "./helpChapters";

// In Latin letters, and as Khmer spells it: វ, the sign ៉ or not, a short or a long i, ន or ណ, ដូ.
const WINDOWS_SPELLED = /\bWindows\b|វ[៉៊]?[ិី][៉៊]?[នណ]្?ដ[ូួ]/;
// Zero-width spaces, joiners and non-joiners, the word joiner and the byte-order mark: unseen on
// screen, they would split a name the pattern looks for.
const UNSEEN = /[\u200B\u200C\u200D\u2060\uFEFF]/g;
const namesWindows = (text: string) => WINDOWS_SPELLED.test(text.replace(UNSEEN, ""));
const LANGS: readonly Lang[] = ["en", "km"];

/** Dictionary entries that may still name it, and why. */
const MAY_NAME_WINDOWS: Record<string, string> = {
  ad_encrypted_windows: "the audit card's reading of rows that earlier versions wrote: a written row keeps its words",
};

const dictionaryTexts = () =>
  LANGS.flatMap((lang) => Object.entries(DICTIONARY[lang]).map(([key, text]) => ({ where: `${lang} ${key}`, key, text })));

const helpTexts = () =>
  HELP_CHAPTERS.flatMap((c) =>
    [c.title, ...c.body, ...(c.steps ?? []), ...(c.after ?? [])].flatMap((t, i) =>
      LANGS.map((lang) => ({ where: `help ${c.id} #${i} ${lang}`, text: t[lang] ?? "" })),
    ),
  );

const ENCRYPTED_BEFORE =
  "the database is now encrypted, with a key Windows keeps for this user; the state from just before is in backups (…-before-encryption.db), unencrypted until a second way into the key exists (support recovery copy or confirmed sheet)";

describe("the page's words about the system it runs on", () => {
  // The walk below is only as good as this: every way the name is written, and words that only look alike.
  it.each([
    ["Windows", true],
    ["Win\u200Bdows", true],
    ["\uFEFFWin\u2060dows", true],
    ["វីនដូ", true],
    ["វ៉ិនដូ", true],
    ["វ៉ីនដូ", true],
    ["វិ៉នដូ", true],
    ["វិន\u200Bដូ", true],
    ["វី\u200Cន\u200Dដូ", true],
    ["វីន្ដូ", true],
    ["the window's title", false],
    ["វីដេអូ", false],
  ])("finds the name in %j: %s", (text, named) => {
    expect(namesWindows(text)).toBe(named);
  });

  it("name Windows in no screen text and no help chapter, in either language, but the listed ones", () => {
    const texts = [...dictionaryTexts().filter((t) => !(t.key in MAY_NAME_WINDOWS)), ...helpTexts()];
    // The walk must read both languages' tables and the help, or this test proves nothing.
    expect(texts.length).toBeGreaterThan(1500);
    expect(texts.filter((t) => namesWindows(t.text)).map((t) => `${t.where}: ${t.text}`)).toEqual([]);
  });

  it("list only entries that exist and still name it, in both languages", () => {
    for (const key of Object.keys(MAY_NAME_WINDOWS))
      for (const lang of LANGS) expect(namesWindows(DICTIONARY[lang][key as keyof (typeof DICTIONARY)["en"]]), `${lang} ${key}`).toBe(true);
  });

  const writtenNow = (supportBuild: boolean) =>
    openingRows({ ...STAND_IN_OPEN_INFO, converted: true, supportBuild }).rows.find(([action]) => action === "ENCRYPT_DATABASE")![1];
  it.each([
    ["written when a plain database is encrypted now, support keys configured", () => writtenNow(true), "ad_encrypted"],
    ["written when a plain database is encrypted now, no support keys", () => writtenNow(false), "ad_encrypted_sheet"],
    ["an earlier version wrote", () => ENCRYPTED_BEFORE, "ad_encrypted_windows"],
  ])("the audit row %s reads in the words it was written with", (_name, detail, key) => {
    const row = { action: "ENCRYPT_DATABASE", entity: "database", entity_id: 0, detail: detail() };
    expect(auditDetailText(row, "en")).toBe(row.detail);
    for (const lang of LANGS) expect(auditDetailText(row, lang)).toBe(translate(lang, key));
    if (key !== "ad_encrypted_windows") expect(namesWindows(row.detail)).toBe(false);
  });
});
