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

// In Latin letters, and as Khmer spells it.
const WINDOWS = /\bWindows\b|វីនដូ|វិនដូ|វ៉ីនដូ/;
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
  it("name Windows in no screen text and no help chapter, in either language, but the listed ones", () => {
    const texts = [...dictionaryTexts().filter((t) => !(t.key in MAY_NAME_WINDOWS)), ...helpTexts()];
    // The walk must read both languages' tables and the help, or this test proves nothing.
    expect(texts.length).toBeGreaterThan(1500);
    expect(texts.filter((t) => WINDOWS.test(t.text)).map((t) => `${t.where}: ${t.text}`)).toEqual([]);
  });

  it("list only entries that exist and still name it, in both languages", () => {
    for (const key of Object.keys(MAY_NAME_WINDOWS))
      for (const lang of LANGS) expect(DICTIONARY[lang][key as keyof (typeof DICTIONARY)["en"]], `${lang} ${key}`).toMatch(WINDOWS);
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
    if (key !== "ad_encrypted_windows") expect(row.detail).not.toMatch(WINDOWS);
  });
});
