import { describe, expect, it } from "vitest";
import { readFileSync, statSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { ICON_NAMES } from "../shell/ui/Icon";
import { HELP_CHAPTERS, pick, shownOn, type HelpChapter, type Install } from "./helpChapters";
import { en } from "../i18n/en";
import { km } from "../i18n/km";
import { SUPPORT_WORDS } from "../test/installWords";

const texts = (c: HelpChapter) => [c.title, ...c.body, ...(c.steps ?? []), ...(c.after ?? [])];

describe("the help chapters", () => {
  it("are the thirteen chapters in order, with their titles, icons and counts of paragraphs, steps and after-paragraphs", () => {
    expect(
      HELP_CHAPTERS.map((c) => [c.id, c.icon, c.title.en, c.body.length, c.steps?.length ?? 0, c.after?.length ?? 0]),
    ).toEqual([
      ["about", "dash", "How Quenby works", 4, 0, 0],
      ["accounts", "gear", "Accounts and who can do what", 2, 9, 0],
      ["sell", "pos", "The register", 3, 5, 5],
      ["payment", "wallet", "Taking payment in two currencies", 3, 0, 0],
      ["products", "prod", "Products", 3, 4, 0],
      ["purchasing", "buy", "Receiving stock", 3, 4, 0],
      ["suppliers", "truck", "Suppliers", 3, 0, 0],
      ["inventory", "inv", "Inventory and counting", 3, 0, 0],
      ["alerts", "bell", "Alerts", 2, 0, 0],
      ["cash", "cash", "Cash and expenses", 3, 0, 0],
      ["reports", "trend", "Dashboard and reports", 3, 0, 0],
      ["barcodes", "barcode", "Barcodes and the scanner", 2, 4, 0],
      ["backups", "box", "Backups and keeping data safe", 11, 0, 0],
    ]);
    for (const c of HELP_CHAPTERS) expect(ICON_NAMES, c.id).toContain(c.icon);
  });

  it("has twelve screenshots, none for accounts, each a committed JPEG under 150 KB", () => {
    const shots = HELP_CHAPTERS.filter((c) => c.shot).map((c) => c.shot!);
    expect(shots).toHaveLength(12);
    expect(new Set(shots).size).toBe(12);
    expect(HELP_CHAPTERS.find((c) => c.id === "accounts")!.shot).toBeUndefined();
    for (const shot of shots) {
      const file = fileURLToPath(new URL(`../assets/help/${shot}`, import.meta.url));
      expect(shot).toMatch(/\.jpg$/);
      const head = readFileSync(file).subarray(0, 3);
      expect([...head], shot).toEqual([0xff, 0xd8, 0xff]);
      expect(statSync(file).size, shot).toBeLessThan(150 * 1024);
    }
  });

  it("gives every text a Khmer version in Khmer script", () => {
    for (const c of HELP_CHAPTERS)
      for (const text of texts(c)) {
        expect(text.km, `${c.id}: ${text.en}`).toBeTruthy();
        expect(text.km, `${c.id}: ${text.en}`).toMatch(/[\u1780-\u17FF]/);
      }
  });

  it("never names a count of built-in products, in either language", () => {
    const counted = /[\d០-៩][\d០-៩,.\s]*(products|items|ផលិតផល|មុខ)/i;
    for (const c of HELP_CHAPTERS)
      for (const text of texts(c)) {
        expect(text.en).not.toMatch(counted);
        expect(text.km ?? "").not.toMatch(counted);
        expect(text.en).not.toMatch(/1,?300/);
      }
  });

  const INSTALLS: [string, Install][] = [
    ["support keys and reset keys", { support: true, ownerReset: true }],
    ["support keys alone", { support: true, ownerReset: false }],
    ["no keys configured", { support: false, ownerReset: false }],
  ];
  const chapter = (id: string) => HELP_CHAPTERS.find((c) => c.id === id)!;

  it.each(INSTALLS)("on an installation with %s: one of each pair of texts, and what the encryption card says", (_name, install) => {
    const backups = shownOn(chapter("backups").body, install);
    expect(backups).toHaveLength(8);
    expect(shownOn(chapter("accounts").steps!, install)).toHaveLength(8);
    for (const [lang, table] of [["en", en], ["km", km]] as const) {
      const said = backups.map((p) => pick(p, lang)).join("\n");
      expect(said).toContain(table.enc_disk_password);
      // The card's first three sentences; its closing note on older backups is the card's own.
      const card = install.support ? table.enc_on : table.enc_on_sheet;
      expect(said).toContain(card.split(" (")[0].replace(/^The database/, "the database"));
      // Where the secret lives, whatever the installation.
      expect(said).toContain("~/.local/state/com.brackmoor.quenby");
      expect(SUPPORT_WORDS[lang].test(said)).toBe(install.support);
      const pin = shownOn(chapter("accounts").steps!, install).map((p) => pick(p, lang)).join("\n");
      expect(SUPPORT_WORDS[lang].test(pin)).toBe(install.ownerReset);
    }
  });

  it("shows neither reset step until the backend has said whether a reset exists", () => {
    const steps = chapter("accounts").steps!;
    expect(shownOn(steps, { support: false, ownerReset: null })).toHaveLength(steps.length - 2);
  });

  it("shows the Khmer text in Khmer and falls back to the English one where it is missing", () => {
    const fixture: HelpChapter = {
      id: "x",
      icon: "dash",
      title: { en: "Title", km: "ចំណងជើង" },
      body: [{ en: "Only English" }, { en: "Empty Khmer", km: "" }],
    };
    expect(pick(fixture.title, "km")).toBe("ចំណងជើង");
    expect(pick(fixture.title, "en")).toBe("Title");
    expect(fixture.body.map((p) => pick(p, "km"))).toEqual(["Only English", "Empty Khmer"]);
  });
});
