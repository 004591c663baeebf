// The page's folders are layers, bottom to top (frontend/README.md):
//   assets → data → i18n → ledger → shell → security | stock | counter → app → test
// A file imports its own folder and the folders below it; of the screen
// folders, which share a rank, only the directions named in SIBLINGS. Test
// files follow their folder's rule and may also take the shared fixtures in
// `test`; `test` itself may import anything. No files import each other in a
// circle, inside one folder either: one of them then cannot be read first.
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const PAGE = resolve(dirname(fileURLToPath(import.meta.url)), "..");

const LAYERS: readonly (readonly string[])[] = [
  ["assets"],
  ["data"],
  ["i18n"],
  ["ledger"],
  ["shell"],
  ["security", "stock", "counter"],
  ["app"],
  ["test"],
];
/** The directions a screen folder may import a sibling in. */
const SIBLINGS: Readonly<Record<string, readonly string[]>> = {
  counter: ["stock", "security"],
};
/** Imports that break the order on purpose, each with its reason. */
const ALLOWED: Readonly<Record<string, string>> = {
  // The probes are loaded by the dev server only; the build drops them.
  "app/main.tsx -> test/scanProbe.tsx": "dev-only probe",
  "app/main.tsx -> test/toastProbe.tsx": "dev-only probe",
  // The restore is proved by the next start reading the restored data back.
  "security/vaultScreens.host.test.tsx -> app/boot.ts": "next start",
};
/** The build's own configuration at the page's root, which may import anything. */
const ROOT_FILES = new Set(["vite.config.ts", "vitest.config.ts"]);
/** Outside the page, only the repository's configuration, which the build embeds. */
const OUTSIDE = ["config"];
const SKIP_DIRS = new Set(["node_modules", "dist"]);

function rank(folder: string): number | undefined {
  const i = LAYERS.findIndex((layer) => layer.includes(folder));
  return i < 0 ? undefined : i;
}

/** Why an import from `file` of `target` (both relative to the page) breaks the order, or null. */
function verdict(file: string, target: string): string | null {
  const parts = file.split("/");
  const from = parts.length > 1 ? parts[0] : null;
  if (target.startsWith("../")) {
    const outside = target.slice(3).split("/")[0];
    return OUTSIDE.includes(outside) ? null : `reaches outside the page into ${outside}/`;
  }
  const to = target.includes("/") ? target.split("/")[0] : null;
  if (ALLOWED[`${file} -> ${target}`]) return null;
  if (from === null) return ROOT_FILES.has(file) ? null : "sits at the page's root, outside every layer";
  if (to === null) return from === "test" ? null : "imports a file at the page's root";
  const a = rank(from);
  const b = rank(to);
  if (a === undefined) return `comes from ${from}/, a folder missing from the order`;
  if (b === undefined) return `reaches ${to}/, a folder missing from the order`;
  if (from === to || from === "test") return null;
  if (to === "test" && /\.test\.tsx?$/.test(file)) return null;
  if (b < a) return null;
  if (b === a && SIBLINGS[from]?.includes(to)) return null;
  return b === a ? `crosses from ${from} to its sibling ${to}, a direction the order does not name` : `points up from ${from} to ${to}`;
}

function sources(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (SKIP_DIRS.has(entry.name) || entry.name.startsWith(".")) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sources(path, out);
    else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) out.push(path);
  }
  return out;
}

const EXTENSIONS = ["", ".ts", ".tsx", "/index.ts", "/index.tsx"];
const page = (path: string) => relative(PAGE, path).split(sep).join("/");

/** The page file an import names: with its extension where one matches, as written otherwise. */
function resolveImport(file: string, spec: string): string {
  const base = resolve(dirname(file), spec.split("?")[0]);
  const found = EXTENSIONS.map((ext) => base + ext).find((p) => existsSync(p) && statSync(p).isFile());
  return page(found ?? base);
}

/** Every relative import of the page: static, `export ... from` and dynamic import(), as the compiler reads them. */
function pageImports(): { file: string; spec: string; target: string; line: number }[] {
  const found: { file: string; spec: string; target: string; line: number }[] = [];
  for (const path of sources(PAGE)) {
    const text = readFileSync(path, "utf8");
    for (const ref of ts.preProcessFile(text, true, true).importedFiles) {
      if (!ref.fileName.startsWith(".")) continue;
      found.push({
        file: page(path),
        spec: ref.fileName,
        target: resolveImport(path, ref.fileName),
        line: text.slice(0, ref.pos).split("\n").length,
      });
    }
  }
  return found;
}

/**
 * The import circles among `edges` (file -> the files it imports), each as one
 * path that starts and ends at the same file, e.g. ["a.ts", "b.ts", "a.ts"].
 */
function circles(edges: ReadonlyMap<string, ReadonlySet<string>>): string[][] {
  // Tarjan's strongly connected components; a component of two or more files,
  // or a file that imports itself, holds a circle.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (v: string) => {
    index.set(v, index.size);
    low.set(v, index.get(v)!);
    stack.push(v);
    onStack.add(v);
    for (const w of edges.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v)!, index.get(w)!));
    }
    if (low.get(v) !== index.get(v)) return;
    const component = new Set<string>();
    let w: string;
    do {
      w = stack.pop()!;
      onStack.delete(w);
      component.add(w);
    } while (w !== v);
    if (component.size > 1 || edges.get(v)?.has(v)) found.push(loopThrough(v, component, edges));
  };
  for (const v of [...edges.keys()].sort()) if (!index.has(v)) visit(v);
  return found;
}

/** The shortest way from `start` back to itself inside its component. */
function loopThrough(start: string, component: ReadonlySet<string>, edges: ReadonlyMap<string, ReadonlySet<string>>): string[] {
  const from = new Map<string, string>();
  const queue = [start];
  while (queue.length > 0) {
    const v = queue.shift()!;
    for (const w of [...(edges.get(v) ?? [])].sort()) {
      if (!component.has(w)) continue;
      if (w === start) {
        const path: string[] = [];
        for (let u = v; u !== start; u = from.get(u)!) path.unshift(u);
        return [start, ...path, start];
      }
      if (!from.has(w)) {
        from.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

describe("the page's layers", () => {
  it("holds every top-level folder in the order", () => {
    const folders = readdirSync(PAGE, { withFileTypes: true })
      .filter((e) => e.isDirectory() && !SKIP_DIRS.has(e.name) && !e.name.startsWith("."))
      .map((e) => e.name);
    expect(folders.filter((f) => rank(f) === undefined)).toEqual([]);
  });

  it("has no import that points up or crosses siblings the wrong way", () => {
    const imports = pageImports();
    const broken = imports.flatMap(({ file, spec, target, line }) => {
      const why = verdict(file, target);
      return why ? [`${file}:${line} imports "${spec}": ${why}`] : [];
    });
    expect(imports.length).toBeGreaterThan(500);
    expect(broken, broken.join("\n")).toEqual([]);
  });

  it("has no files that import each other in a circle", () => {
    const edges = new Map<string, Set<string>>();
    for (const { file, target } of pageImports()) edges.set(file, (edges.get(file) ?? new Set()).add(target));
    const found = circles(edges).map((loop) => loop.join(" -> "));
    expect(found, found.join("\n")).toEqual([]);
  });

  it.each([
    ["none in a chain", [["app/a.tsx", "app/b.tsx"], ["app/b.tsx", "app/c.tsx"]], []],
    ["two files of one folder", [["app/a.tsx", "app/b.tsx"], ["app/b.tsx", "app/a.tsx"]], [["app/a.tsx", "app/b.tsx", "app/a.tsx"]]],
    [
      "three files of one folder, beside a file that leads in",
      [
        ["app/root.tsx", "app/views.tsx"],
        ["app/views.tsx", "app/SettingsView.tsx"],
        ["app/SettingsView.tsx", "app/BackupsCard.tsx"],
        ["app/BackupsCard.tsx", "app/views.tsx"],
      ],
      [["app/BackupsCard.tsx", "app/views.tsx", "app/SettingsView.tsx", "app/BackupsCard.tsx"]],
    ],
    ["a file that imports itself", [["stock/a.ts", "stock/a.ts"]], [["stock/a.ts", "stock/a.ts"]]],
  ])("finds circles: %s", (_, pairs, expected) => {
    const edges = new Map<string, Set<string>>();
    for (const [from, to] of pairs) edges.set(from, (edges.get(from) ?? new Set()).add(to));
    expect(circles(edges)).toEqual(expected);
  });

  it.each([
    ["ledger/units.ts", "shell/appContext.tsx", "points up from ledger to shell"],
    ["i18n/dates.ts", "ledger/money.ts", "points up from i18n to ledger"],
    ["stock/ProductsView.tsx", "counter/cart.ts", "crosses from stock to its sibling counter"],
    ["security/UsersCard.tsx", "app/views.tsx", "points up from security to app"],
    ["shell/printing.ts", "test/db.ts", "points up from shell to test"],
    ["widgets/Thing.tsx", "data/time.ts", "a folder missing from the order"],
    ["data/time.ts", "../src/lib/x.ts", "reaches outside the page"],
    ["counter/AlertsView.tsx", "stock/ExpiryBadge.tsx", null],
    ["counter/Checkout.tsx", "security/ApprovalDialog.tsx", null],
    ["ledger/sales.test.ts", "test/db.ts", null],
    ["app/updates.ts", "../config/build.json", null],
  ])("judges %s importing %s", (file, target, expected) => {
    const why = verdict(file, target);
    if (expected === null) expect(why).toBeNull();
    else expect(why).toContain(expected);
  });
});

// Where the database is reached. SQL is written in `data` (the adapters, the
// schema, the settings store) and `ledger` (every question and change a screen
// asks for by name); the folders above call those by name. An audit row is
// written by `writeAudit` alone, so every action is one of its typed list and
// the columns are filled one way. Test files keep their own SQL (fixtures).
const SQL_FOLDERS = ["data", "ledger"];
const AUDIT_WRITER = "ledger/audit.ts";
const AUDIT_INSERT = /\bINSERT\s+INTO\s+audit_log\b/gi;
// A statement as the page writes one. In capitals a keyword and a blank are
// enough: a sentence starts "Select", never "SELECT ".
const SQL_START = /^\s*(SELECT|INSERT|UPDATE|DELETE|REPLACE|UPSERT|WITH|PRAGMA|CREATE|DROP|ALTER|BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|ATTACH|DETACH|VACUUM|ANALYZE|REINDEX)\s/;
// In small letters a keyword is prose as often as SQL ("select a product from
// the list"), so the statement's shape must follow it: what only SQL puts
// after the keyword (a column list and a table, "into" a table and its
// columns, "set" a column "=", ...). A sentence that starts with a capital
// letter is prose whatever follows.
const NAME = String.raw`[A-Za-z_]\w*`;
const COLUMN = String.raw`(?:${NAME}\.)?(?:${NAME}|\*)`;
// A function's call, with calls inside it two deep: coalesce(sum(x), 0).
const CALL = String.raw`${NAME}\s*\((?:[^()]|\((?:[^()]|\([^()]*\))*\))*\)`;
const TERM = String.raw`-?(?:${CALL}|${COLUMN}|\?|\d+|'[^']*')`;
// A column or a sum of them, named with "as"; after a call the "as" may go.
const ITEM = String.raw`${TERM}(?:\s*(?:[-+*/]|\|\|)\s*${TERM})*(?:\s+as\s+${NAME}|(?<=\))\s+${NAME})?`;
const CLAUSE = String.raw`(?:where|join|left|inner|cross|natural|order|group|limit|union|having)\b`;
const SQL_SHAPES: readonly RegExp[] = [
  // A table's alias without "as" counts only before a clause: "from the list" is prose.
  String.raw`select\s+(?:distinct\s+)?${ITEM}(?:\s*,\s*${ITEM})*\s+from\s+${NAME}(?:(?:\s+as\s+${NAME})?(?:\s*(?:$|[;),])|\s+${CLAUSE})|\s+${NAME}\s+${CLAUSE})`,
  String.raw`(?:insert(?:\s+or\s+${NAME})?|replace)\s+into\s+${NAME}\s*(?:\(|values\b|select\b|default\s+values\b)`,
  String.raw`update(?:\s+or\s+${NAME})?\s+${NAME}\s+set\s+${NAME}\s*=`,
  String.raw`delete\s+from\s+${NAME}(?:\s*;?\s*$|\s+where\b)`,
  String.raw`with\s+(?:recursive\s+)?${NAME}(?:\s*\([^()]*\))?\s+as\s+(?:(?:not\s+)?materialized\s+)?\(`,
  String.raw`pragma\s+${NAME}(?:\.${NAME})?\s*(?:$|;|=|\()`,
  String.raw`(?:create|drop)\s+(?:unique\s+|temp\s+|temporary\s+)?(?:table|index|view|trigger)\s+(?:if\s+(?:not\s+)?exists\s+)?${NAME}`,
  String.raw`alter\s+table\s+${NAME}\s+(?:add|drop|rename)\b`,
  String.raw`begin\s+(?:immediate|deferred|exclusive|transaction)\b`,
  String.raw`(?:rollback\s+to|release\s+savepoint|savepoint)\s+${NAME}\s*;?\s*$`,
].map((shape) => new RegExp(String.raw`^\s*${shape}`));
/** The methods that send a statement, and the objects they are called on: a database adapter. */
const DB_CALLS = new Set(["run", "all", "get"]);
const DB_NAME = /db$/i;

/** Whether a text reads as an SQL statement rather than prose. */
const isStatement = (text: string): boolean => SQL_START.test(text) || SQL_SHAPES.some((shape) => shape.test(text));

const isProductFile = (file: string) => file.includes("/") && !file.startsWith("test/") && !/\.test\.tsx?$/.test(file);
const lineAt = (text: string, pos: number) => text.slice(0, pos).split("\n").length;

/** Every product file of the page with its text. */
const productFiles = (): { file: string; text: string }[] =>
  sources(PAGE)
    .map((path) => ({ file: page(path), path }))
    .filter(({ file }) => isProductFile(file))
    .map(({ file, path }) => ({ file, text: readFileSync(path, "utf8") }));

const parsed = (file: string, text: string): ts.SourceFile =>
  ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);

/** A table case of a rule: the verdicts name the expected fault, or there are none when it expects none. */
function expectVerdicts(verdicts: string[], expected: string | null): void {
  if (expected === null) expect(verdicts).toEqual([]);
  else expect(verdicts.join("\n")).toContain(expected);
}

/** The text of a string or template, a value's hole read as a name; null for anything else. */
function literalText(node: ts.Node): string | null {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
  if (ts.isTemplateExpression(node)) return node.head.text + node.templateSpans.map((span) => "x" + span.literal.text).join("");
  return null;
}

/** Whether `node` is the statement of a database call: the first argument of `db.run(...)`, `tx.db.all(...)` and the like. */
function sentToDatabase(node: ts.Node): boolean {
  const call = node.parent;
  if (!call || !ts.isCallExpression(call) || call.arguments[0] !== node) return false;
  const callee = call.expression;
  if (!ts.isPropertyAccessExpression(callee) || !DB_CALLS.has(callee.name.text)) return false;
  const target = callee.expression;
  const name = ts.isPropertyAccessExpression(target) ? target.name.text : ts.isIdentifier(target) ? target.text : "";
  return DB_NAME.test(name);
}

/**
 * The SQL statements a file writes as texts, with their places: a text sent
 * to a database call, or one that reads as a statement wherever it stands.
 */
function statementsIn(file: string, text: string): { pos: number; text: string }[] {
  const out: { pos: number; text: string }[] = [];
  const visit = (node: ts.Node): void => {
    const literal = literalText(node);
    if (literal !== null && (sentToDatabase(node) || isStatement(literal))) out.push({ pos: node.getStart(), text: literal });
    ts.forEachChild(node, visit);
  };
  visit(parsed(file, text));
  return out;
}

/** Why a product file's text breaks the database's rules: one line a place, none when it keeps them. */
function databaseVerdicts(file: string, text: string): string[] {
  const broken: string[] = [];
  if (file !== AUDIT_WRITER)
    for (const m of text.matchAll(AUDIT_INSERT))
      broken.push(`${file}:${lineAt(text, m.index)} writes an audit row by hand: only writeAudit (${AUDIT_WRITER}) does`);
  if (!SQL_FOLDERS.includes(file.split("/")[0]))
    for (const s of statementsIn(file, text))
      broken.push(`${file}:${lineAt(text, s.pos)} runs SQL outside ${SQL_FOLDERS.join("/ and ")}/: ${JSON.stringify(s.text.trim().slice(0, 40))}`);
  return broken;
}

describe("where the page reaches its database", () => {
  it("keeps every product file to the rules", () => {
    const broken: string[] = [];
    let statements = 0;
    for (const { file, text } of productFiles()) {
      statements += statementsIn(file, text).length;
      broken.push(...databaseVerdicts(file, text));
    }
    // The ledger and the schema alone write hundreds: a reading that finds none has gone blind.
    expect(statements).toBeGreaterThan(300);
    expect(broken, broken.join("\n")).toEqual([]);
  });

  it.each([
    ["app/boot.ts", 'db.run("INSERT INTO audit_log(at, action) VALUES(?,?)", [at, "X"])', "writes an audit row by hand"],
    ["ledger/pins.ts", "db.run(`insert into\n  audit_log(at) values(?)`, [at])", "writes an audit row by hand"],
    ["ledger/audit.ts", 'db.run("INSERT INTO audit_log(at, action) VALUES(?,?)", [at, "X"])', null],
    ["ledger/sales.ts", 'db.run("INSERT INTO audit_logbook(at) VALUES(?)", [at])', null],
    ["counter/CashView.tsx", "db.all(`SELECT at FROM expenses WHERE ${w.sql(\"at\")}`, w.params)", "runs SQL outside data/ and ledger/"],
    ["security/AuditLogCard.tsx", 'const Q = [\n  "SELECT a.id",\n  "FROM audit_log a",\n].join(" ");', "runs SQL outside"],
    ["app/backupRuns.ts", 'await db.run(\n  "DELETE FROM settings WHERE key = ?", [key]);', "runs SQL outside"],
    ["shell/backupFiles.tsx", 'db.get("PRAGMA integrity_check")', "runs SQL outside"],
    ["data/settings.ts", 'db.run("DELETE FROM settings WHERE key = ?", [key])', null],
    ["ledger/cash.ts", "db.all(`SELECT at FROM expenses WHERE ${w}`)", null],
    ["app/updates.ts", 'writeAudit(db, id, "UPDATE_INSTALL", "app", 0, "Select the update");', null],
    ["stock/ProductsView.tsx", 't("Delete this product?"); const k = "SELECTED";', null],
    // In small letters: sent to a database call, or in a statement's shape wherever it stands.
    ["counter/CashView.tsx", 'db.all("select id, name from products where active = 1")', "runs SQL outside"],
    ["counter/CashView.tsx", "await this.db.get(`select count(*) n from ${table}`)", "runs SQL outside"],
    ["app/boot.ts", 'app.db.run("pragma foreign_keys")', "runs SQL outside"],
    ["stock/ProductsView.tsx", "const q = `select coalesce(sum(qty_remaining), 0) as s from product_batches b where ${w}`;", "runs SQL outside"],
    ["stock/ProductsView.tsx", 'const q = "select * from products";', "runs SQL outside"],
    ["security/UsersCard.tsx", 'const add = "insert into users(name, role) values(?, ?)";', "runs SQL outside"],
    ["app/backupRuns.ts", 'const clear = "update settings set value = ? where key = ?";', "runs SQL outside"],
    ["app/backupRuns.ts", 'const drop = "delete from settings where key = ?";', "runs SQL outside"],
    ["counter/Reports.tsx", 'const top = "with t as (select 1) select * from t";', "runs SQL outside"],
    // Prose, in strings and in comments, is no statement.
    ["stock/ProductPicker.tsx", '<input title="select a product from the list" />', null],
    ["counter/CartPanel.tsx", 'const help = "Select one from the list, then update the price and set it again.";', null],
    ["counter/CartPanel.tsx", '// select id from products where active = 1: asked by name in the ledger\nconst a = "delete from the cart";', null],
    ["app/Banners.tsx", 'hide("update"); const s = "insert into the cart"; query.get("select");', null],
    ["app/HelpView.tsx", 'const steps = ["select the batch from the drawer", "Create a table of counts", "begin with the oldest"];', null],
  ])("judges %s running %j", (file, text, expected) => {
    expectVerdicts(databaseVerdicts(file, text), expected);
  });
});

// How the page asks. A yes-or-no question goes up in the kit's own dialog
// (useQuestion), worded in the person's language; the browser's confirm,
// alert and prompt boxes carry the system's buttons and look like no other
// question, and under the desktop drivers they are a different thing to answer.
const BROWSER_BOXES = new Set(["confirm", "alert", "prompt"]);
const GLOBAL_NAMES = new Set(["window", "globalThis", "self"]);

/** Where a file reaches the browser's own boxes: `window.confirm`, or a bare `confirm(...)` the file names nothing for. */
function browserBoxVerdicts(file: string, text: string): string[] {
  const own = new Set<string>();
  const found: { name: string; pos: number; bare: boolean }[] = [];
  const visit = (node: ts.Node): void => {
    const parent = node.parent;
    if (ts.isIdentifier(node) && BROWSER_BOXES.has(node.text) && parent) {
      const binds =
        ts.isVariableDeclaration(parent) ||
        ts.isBindingElement(parent) ||
        ts.isParameter(parent) ||
        ts.isFunctionDeclaration(parent) ||
        ts.isImportSpecifier(parent) ||
        ts.isImportClause(parent);
      if (binds && parent.name === node) own.add(node.text);
    }
    if (ts.isPropertyAccessExpression(node) && ts.isIdentifier(node.expression) && GLOBAL_NAMES.has(node.expression.text)) {
      if (BROWSER_BOXES.has(node.name.text)) found.push({ name: `${node.expression.text}.${node.name.text}`, pos: node.getStart(), bare: false });
    } else if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && BROWSER_BOXES.has(node.expression.text)) {
      found.push({ name: node.expression.text, pos: node.getStart(), bare: true });
    }
    ts.forEachChild(node, visit);
  };
  visit(parsed(file, text));
  return found
    .filter((f) => !f.bare || !own.has(f.name))
    .map((f) => `${file}:${lineAt(text, f.pos)} asks with the browser's ${f.name}: ask in the kit's question dialog (useQuestion)`);
}

describe("how the page asks", () => {
  it("never through the browser's own boxes", () => {
    const files = productFiles();
    const broken = files.flatMap(({ file, text }) => browserBoxVerdicts(file, text));
    // The page has well over a hundred product files: a reading that finds few has gone blind.
    expect(files.length).toBeGreaterThan(100);
    expect(broken, broken.join("\n")).toEqual([]);
  });

  it.each([
    ["counter/AlertsView.tsx", "if (!window.confirm(`${text} (${name})`)) return;", "browser's window.confirm"],
    ["stock/StockCountView.tsx", 'if (lines > 0 && !confirm(t("cancel_count_q"))) return;', "browser's confirm"],
    ["app/updates.ts", "const ask = globalThis.prompt;", "browser's globalThis.prompt"],
    ["shell/printing.ts", "self.alert(text);", "browser's self.alert"],
    ["security/UsersCard.tsx", "const [confirm, dialog] = useOwnerConfirm();\nif (await confirm()) open();", null],
    ["counter/Checkout.tsx", "async function confirm(c: Choice) {}\nonConfirm={(c) => void confirm(c)}", null],
    ["stock/BaseUnitSplit.tsx", '// no window.confirm here\nconst key = "window.confirm";\nawait ask(question);', null],
  ])("judges %s asking %j", (file, text, expected) => {
    expectVerdicts(browserBoxVerdicts(file, text), expected);
  });
});
