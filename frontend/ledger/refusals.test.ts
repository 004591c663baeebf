// Every refusal the ledger can throw reaches a person in their language: the
// list of refusals is held to the ledger's sources, and the text shown is the
// dictionary's, with the refusal's values put in.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { TRANSACTION_BUSY } from "../data/transactions";
import { DICTIONARY, translate, translateWith } from "../i18n";
import { ApprovalFailed, NeedsApproval } from "./approvals";
import { errorText, findRefusal, REFUSALS } from "./refusals";
import { InsufficientStock } from "./sales";
import { SHEET_WORDS } from "../test/installWords";
import { StockMovedWhileCounting } from "./stockCounts";

const LEDGER = dirname(fileURLToPath(import.meta.url));
const HOLE = "{}";

/** The text of a message expression, with "{}" wherever a value goes in; null when it cannot be read. */
function messageShape(node: ts.Expression, consts: ReadonlyMap<string, string>): string | null {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
  if (ts.isTemplateExpression(node)) return node.head.text + node.templateSpans.map((s) => HOLE + s.literal.text).join("");
  if (ts.isIdentifier(node)) return consts.get(node.text) ?? null;
  if (ts.isParenthesizedExpression(node)) return messageShape(node.expression, consts);
  if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.PlusToken) {
    const [a, b] = [node.left, node.right].map((side) => messageShape(side, consts) ?? HOLE);
    return a + b;
  }
  return null;
}

/** Every `new Error(...)` message of the ledger's sources, by file. */
function thrownTexts(): { file: string; text: string | null }[] {
  const found: { file: string; text: string | null }[] = [];
  const files = readdirSync(LEDGER).filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f));
  for (const file of files) {
    const source = ts.createSourceFile(file, readFileSync(join(LEDGER, file), "utf8"), ts.ScriptTarget.Latest, true);
    const consts = new Map<string, string>();
    const errors: ts.NewExpression[] = [];
    const visit = (node: ts.Node) => {
      if (ts.isVariableDeclaration(node) && ts.isIdentifier(node.name) && node.initializer && ts.isStringLiteral(node.initializer))
        consts.set(node.name.text, node.initializer.text);
      if (ts.isNewExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === "Error") errors.push(node);
      ts.forEachChild(node, visit);
    };
    visit(source);
    for (const e of errors) {
      const first = e.arguments?.[0];
      // new Error(String(x)) passes some other error's text on: not a refusal of the ledger's own.
      if (first && ts.isCallExpression(first)) continue;
      found.push({ file, text: first ? messageShape(first, consts) : null });
    }
  }
  return found;
}

/** The backend's C++ sources, each file's text. */
function backendSources(): string[] {
  const src = join(LEDGER, "..", "..", "src");
  return readdirSync(src, { recursive: true, encoding: "utf8" })
    .filter((f) => /\.(cpp|h)$/.test(f))
    .map((f) => readFileSync(join(src, f), "utf8"));
}

const shapeOf = (pattern: string) => pattern.replace(/\{[a-z]+\}/g, HOLE);
const placeholders = (text: string) => (text.match(/\{[a-z]+\}/g) ?? []).map((p) => p.slice(1, -1));

// The refusals left to the general note: a person never meets them, because a
// screen checks first or never makes such a call. A refusal a person can meet
// needs an entry of its own in the dictionary, never a place here.
const KEPT_AWAY = new Set([
  // sales: the register builds the lines, the discount and the payment itself
  "batch {b} is not a batch of this product",
  "sale has no lines",
  "sale needs a payment method",
  "discount must be a whole, non-negative number of cents",
  "discount cannot be more than the subtotal",
  "cashKHR is a riel method",
  "cashUSD is a USD method",
  "{m} is a USD method",
  "{m} payments take no tender",
  // returns: the dialog offers only the lines still on the sale
  "original sale not found",
  "return has no lines",
  "sale line {id} appears twice in this return",
  "sale line {id} not on sale {s}",
  "sale line {id} has no room to restock {n} base units",
  // rows the screens pick from what they show
  "that drawer does not exist",
  "return hold {id} not found",
  "a held return can only be restocked or disposed",
  "batch {id} not found",
  "batch {id} is not a batch of this count's product",
  "barcode is empty",
  "product {id} not found",
  "unit {id} does not belong to product {p}",
  "unit {name} was not saved",
  "need exactly 12 digits",
  "bad product id",
  "not a valid EAN-13: {c}",
  // users: the card offers only what the signed-in owner may do
  "the last active owner cannot be deactivated",
  "only an owner can change a user",
  "unknown role",
  "setup already completed",
  "user {id} not found",
  'there is no export of kind "{name}"',
]);

describe("the list of refusals", () => {
  it("names every refusal the ledger throws, or marks it as shown by the general note", () => {
    const thrown = thrownTexts();
    // The walk must see the ledger's refusals, or this test proves nothing.
    expect(thrown.length).toBeGreaterThan(80);
    const listed = new Set(REFUSALS.map(([text]) => shapeOf(text)));
    const missing = thrown.filter((t) => t.text === null || !listed.has(t.text)).map((t) => `${t.file}: ${t.text ?? "(not a text)"}`);
    expect(missing).toEqual([]);
  });

  it("finds each of the backend's refusals it lists in the backend's own sources, word for word", () => {
    // The backend's sentences, adjacent C++ string literals joined as the compiler joins them.
    const literal = /"(?:[^"\\\n]|\\.)*"/g;
    const literals = backendSources().flatMap((code) =>
      [...code.matchAll(/"(?:[^"\\\n]|\\.)*"(?:\s*"(?:[^"\\\n]|\\.)*")*/g)].map((run) =>
        [...run[0].matchAll(literal)].map((m) => m[0].slice(1, -1)).join(""),
      ),
    );
    const ledgerShapes = new Set(thrownTexts().map((t) => t.text));
    const backend = REFUSALS.map(([text]) => text).filter((text) => !ledgerShapes.has(shapeOf(text)) && text !== TRANSACTION_BUSY);
    // The backup and vault screens meet at least these: the list must hold them, or this test proves nothing.
    expect(backend.length).toBeGreaterThanOrEqual(7);
    const unknown = backend.filter((text) => !text.split(/\{[a-z]+\}/).every((part) => literals.some((l) => l.includes(part))));
    expect(unknown).toEqual([]);
  });

  it("lists each refusal once, and fills in only values its refusal carries", () => {
    const shapes = REFUSALS.map(([text]) => shapeOf(text));
    expect(shapes.filter((s, i) => shapes.indexOf(s) !== i)).toEqual([]);
    const unfilled = REFUSALS.flatMap(([text, key]) => {
      if (key === null) return [];
      const given = new Set(placeholders(text));
      return (["en", "km"] as const).flatMap((lang) =>
        placeholders(DICTIONARY[lang][key]).filter((p) => !given.has(p)).map((p) => `${lang} ${key}: {${p}}`),
      );
    });
    expect(unfilled).toEqual([]);
  });

  it("says each refusal a person can meet in Khmer, and leaves to the general note only those a screen keeps away", () => {
    const english = REFUSALS.flatMap(([text, key]) => {
      if (key === null) return [];
      const km = DICTIONARY.km[key];
      return /[\u1780-\u17ff]/.test(km ?? "") && km !== DICTIONARY.en[key] ? [] : [`${text}: ${key} is not in Khmer`];
    });
    expect(english).toEqual([]);
    const general = REFUSALS.filter(([text, key]) => key === null && !KEPT_AWAY.has(text)).map(([text]) => text);
    expect(general).toEqual([]);
  });

  it("finds each refusal again with its values, even values that run over two lines", () => {
    const lost = REFUSALS.flatMap(([text, key]) => {
      const values = Object.fromEntries(placeholders(text).map((p) => [p, `${p} one\n${p} two`]));
      const message = Object.entries(values).reduce((m, [p, v]) => m.split(`{${p}}`).join(v), text);
      const found = findRefusal(message);
      return found?.key === key && JSON.stringify(found.values) === JSON.stringify(values) ? [] : [JSON.stringify(message)];
    });
    expect(lost).toEqual([]);
  });
});

describe("the backend's refusals on the backup and vault screens", () => {
  it("name the printed sheet wherever a typed key is refused, support's key or not", () => {
    for (const key of ["err_key_other_db", "err_key_other_file", "err_key_other_db_sheet", "err_key_other_file_sheet"]) {
      const backend = REFUSALS.find(([, k]) => k === key)?.[0];
      expect(backend, key).toMatch(SHEET_WORDS.en);
      expect(translate("km", key), key).toMatch(SHEET_WORDS.km);
    }
  });

  // The backend's text as it arrives (values filled in), the entry it is said by, and the English words shown.
  const OTHER_DB =
    "That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check that the printed recovery sheet is the one made for this data, or with Quenby support that their key was made from this computer's request.";
  const OTHER_FILE =
    "That recovery key is valid, but it is not this file's: the backup came from another computer's data. Type the key from the recovery sheet printed for that computer's data, or check with Quenby support that their key was made from that computer's recovery file.";
  const OTHER_DB_SHEET =
    "That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check that the printed recovery sheet is the one made for this data.";
  const OTHER_FILE_SHEET =
    "That recovery key is valid, but it is not this file's: the backup came from another computer's data. Type the key from the recovery sheet printed for that computer's data.";
  it.each([
    ["the file is empty", "restore_empty", "The file is empty."],
    ["the file is too small to be a database", "restore_not_db", "The file is damaged or is not a database."],
    ["the file is damaged or is not a database", "restore_not_db", "The file is damaged or is not a database."],
    ["it does not open as a database (file is not a database)", "restore_not_db", "The file is damaged or is not a database."],
    ["it failed the integrity check (the file is damaged)", "restore_damaged", "The file is damaged: it failed the database's own check."],
    ["it is not an Quenby database", "restore_not_ours", "The file is a database, but not one Quenby made."],
    ["it has no products table", "restore_not_ours", "The file is a database, but not one Quenby made."],
    [
      "it contains triggers or views Quenby never makes, so it may have been tampered with",
      "restore_tampered",
      "The file holds parts Quenby never makes, so it may have been changed by another program.",
    ],
    [
      "it contains a unique index products(name), which Quenby never makes, so it may have been tampered with",
      "restore_tampered",
      "The file holds parts Quenby never makes, so it may have been changed by another program.",
    ],
    ["this file is encrypted; restore it in Quenby for Windows", "restore_encrypted_elsewhere", "This file is encrypted: restore it in the Quenby desktop program."],
    [OTHER_DB, "err_key_other_db", OTHER_DB],
    [OTHER_FILE, "err_key_other_file", OTHER_FILE],
    [OTHER_DB_SHEET, "err_key_other_db_sheet", OTHER_DB_SHEET],
    [OTHER_FILE_SHEET, "err_key_other_file_sheet", OTHER_FILE_SHEET],
    ["OWNER_PIN_NEEDED: the owner's PIN is needed again", "err_owner_pin_again", "The owner's PIN is needed again: confirm it and try once more."],
    ["nothing is ready to restore; choose the file again", "err_nothing_staged", "Nothing is ready to restore: choose the file again."],
    ["old backups are being encrypted right now; try again in a minute", "err_old_encrypting", "Old backups are being encrypted right now: try again in a minute."],
    ["that copy already exists", "err_copy_exists", "That copy already exists: wait a second and try again."],
    [
      "a backup called quenby-2026-03-10.db already exists",
      "err_backup_exists",
      "A backup called quenby-2026-03-10.db already exists: wait a minute and try again.",
    ],
  ] as const)("%j is said by %s", (text, key, english) => {
    const found = findRefusal(text);
    expect(found?.key).toBe(key);
    expect(errorText(new Error(text), "en")).toBe(english);
    const khmer = errorText(new Error(text), "km");
    expect(khmer).toBe(translateWith("km", key, found!.values));
    expect(khmer).toMatch(/[\u1780-\u17ff]/);
  });
});

describe("errorText", () => {
  it.each([
    ["en", new Error("batch PARA-07 is blocked (off sale)"), "Batch PARA-07 is blocked (off sale). Pick another batch."],
    ["km", new Error("batch PARA-07 is blocked (off sale)"), translateWith("km", "err_batch_blocked", { b: "PARA-07" })],
    ["km", new Error("batch PARA\n07 is blocked (off sale)"), translateWith("km", "err_batch_blocked", { b: "PARA\n07" })],
    ["km", new Error("line price must be a whole, non-negative number of cents"), translate("km", "err_line_price")],
    ["km", new Error("Wing payments need the transfer reference (at least its last 4 characters)"), translateWith("km", "err_ref_short", { name: "Wing" })],
    ["km", new Error("cannot return 3 of sale line 9: sold 2, already returned 1"), translateWith("km", "err_return_too_many", { s: "2", r: "1" })],
    ["km", new Error("counted cash is beyond any real amount of cash ($100,000 or 400,000,000 riel)"), translate("km", "amount_too_big")],
    ["km", new Error(TRANSACTION_BUSY), translate("km", "err_busy")],
    ["km", new InsufficientStock(4, 10, 2), translate("km", "out_of_stock")],
    ["km", new StockMovedWhileCounting(["A1", "B2"]), translateWith("km", "count_moved", { b: "A1, B2" })],
    ["km", new ApprovalFailed("wrong"), translate("km", "wrong_pin")],
    ["en", new Error("database or disk is full"), translate("en", "disk_full")],
    ["km", new Error("disk I/O error"), translate("km", "disk_failed")],
    ["km", "disk I/O error", translate("km", "disk_failed")],
  ] as const)("in %s: %s", (lang, error, text) => {
    expect(errorText(error, lang)).toBe(text);
  });

  it.each([
    // Marked general: a screen's own checks keep it away.
    new Error("sale has no lines"),
    // Not the ledger's: the engine's own text.
    new Error("UNIQUE constraint failed: products.barcode"),
    new NeedsApproval("owner", ["recount"]),
    "a thrown text",
  ])("says %s in the person's language, keeping the engine's text as its details", (error) => {
    const details = error instanceof Error ? error.message : error;
    for (const lang of ["en", "km"] as const) expect(errorText(error, lang)).toBe(translateWith(lang, "err_general", { d: details }));
    expect(errorText(error, "km")).toContain(details);
  });

  it("takes a refusal's value as it stands, even one that looks like another refusal's words", () => {
    expect(findRefusal("batch has expired has expired")).toEqual({ key: "err_batch_expired", values: { b: "has expired" } });
    expect(findRefusal("batch 7 has expired.")).toBeUndefined();
  });
});
