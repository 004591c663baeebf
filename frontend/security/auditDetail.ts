// How the audit card reads an entry in the screen's language: what it is about
// ("Sale #421") and its detail, money as money and counts with the right word.
// The stored detail stays as it was written (the chain's hash covers it);
// this only reads it. A detail that is not in the form its action writes (an
// older build's, one cut short, one changed by hand) is shown as stored.
import { DICTIONARY, translate, translateWith, type Lang, type TextValues } from "../i18n";
import { dayMonth, dayTime } from "../i18n/dates";
import { formatRiel, formatUsd } from "../ledger/money";
import { reasonText } from "../ledger/reasonCodes";
import { methodLabel } from "../ledger/sales";
import { countSentence, countText } from "../ledger/units";

/** What the card needs of an entry to word it. */
export interface AuditRow {
  action: string;
  entity: string | null;
  entity_id: number | string | null;
  detail: string | null;
}

interface Words {
  lang: Lang;
  t: (key: string) => string;
  tf: (key: string, values: TextValues) => string;
}

/** A stored detail in the screen's words, or null when it is not in its action's form. */
type Reader = (detail: string, w: Words) => string | null;

const DASH = "\u2014";
const ARROW = " \u2192 ";
const ROLES = new Set(["owner", "pharmacist", "cashier"]);

const usd = (cents: string) => (cents === "-" ? DASH : formatUsd(Number(cents)));
const riel = (khr: string, w: Words) => (khr === "-" ? DASH : formatRiel(Number(khr), w.lang));
const role = (r: string, w: Words) => w.t(`${r}_r`);
const has = (key: string) => Object.hasOwn(DICTIONARY.en, key);
/** The text of a key built from stored data, or null when no such key exists. */
const keyed = (key: string, w: Words) => (has(key) ? w.t(key) : null);
/** How long a lock lasts, in minutes when whole ones. */
const lockTime = (s: string, w: Words) =>
  Number(s) % 60 === 0 ? w.tf("ad_minutes", { n: Number(s) / 60 }) : w.tf("ad_seconds", { n: s });
/** A cash session's key: a drawer's opening moment, or a day. */
const sessionKey = (key: string, w: Words) => (key.length > 10 ? dayTime(key, w.lang, true) : dayMonth(key, w.lang, true));
const signed = (n: string) => (n.startsWith("-") ? `\u2212${n.slice(1)}` : `+${n}`);
const reasons = (text: string, w: Words) => reasonText(w.t, w.tf, text);
/** All of a list's parts read, or null when one does not. */
const every = (parts: (string | null)[]) => (parts.some((p) => p === null) ? null : (parts as string[]));

/** A reader for details of one fixed form: the pattern's groups go to `word`. */
function form(pattern: RegExp, word: (m: RegExpExecArray, w: Words) => string | null): Reader {
  return (detail, w) => {
    const m = pattern.exec(detail);
    return m ? word(m, w) : null;
  };
}

/** A reader for one fixed sentence. */
/**
 * The row written when a plain database is encrypted at the start: its older
 * backups stay plain until a second way into the key exists, which is the
 * support desk's sealed copy only where the support desk's key is configured.
 */
export const ENCRYPTED_DETAIL = {
  support:
    "the database is now encrypted, with a key this computer keeps for this user account; the state from just before is in backups (…-before-encryption.db), unencrypted until a second way into the key exists (support recovery copy or confirmed sheet)",
  sheet:
    "the database is now encrypted, with a key this computer keeps for this user account; the state from just before is in backups (…-before-encryption.db), unencrypted until the recovery key is confirmed from the printed sheet",
} as const;

const sentence = (text: string, key: string): Reader => (detail, w) => (detail === text ? w.t(key) : null);

/** The shop's own words (a name, a barcode, a batch and its typed reason): shown as they are. */
const asWritten: Reader = (detail) => detail;

const pinMiss = form(
  /^wrong PIN for (.+? \(#\d+\))(?:, asked by (.+? \(#\d+\)))? #(\d+)(?:, (asker|account) locked (\d+)s)?(?:; (\d+) wrong in a row for this approver(?:, their approvals locked (\d+)s)?)?$/,
  (m, w) => {
    const parts = [w.tf("ad_wrong_pin", { name: m[1] })];
    if (m[2]) parts.push(w.tf("ad_asked_by", { name: m[2] }));
    parts.push(w.tf("ad_misses", { n: m[3] }));
    if (m[4]) parts.push(w.tf(m[4] === "asker" ? "ad_asker_locked" : "ad_account_locked", { t: lockTime(m[5], w) }));
    if (m[6]) parts.push(w.tf("ad_approver_misses", { n: m[6] }));
    if (m[7]) parts.push(w.tf("ad_approvals_locked", { t: lockTime(m[7], w) }));
    return parts.join(", ");
  },
);

const newUser = form(/^(.+) \((\w+)\)(, no PIN)?$/s, (m, w) =>
  ROLES.has(m[2]) ? `${m[1]} (${role(m[2], w)})${m[3] ? `, ${w.t("ad_no_pin")}` : ""}` : null,
);

const orDash = (v: string) => (v === "-" ? DASH : v);

/** One change of a product: a price in cents, or a barcode, name or unit from the old to the new. */
function productChange(text: string, w: Words, name: string): string | null {
  const price = /^price (\d+) -> (\d+) cents$/.exec(text);
  if (price) return w.tf("ad_price", { a: usd(price[1]), b: usd(price[2]) });
  // A rename ends in the product's name as it is now, which the detail leads with.
  if (text.startsWith("name ") && text.endsWith(` -> ${name}`)) return w.tf("ad_name", { a: text.slice(5, -(name.length + 4)), b: name });
  const other = /^(barcode|unit) (.*) -> (.*)$/s.exec(text);
  return other && w.tf(`ad_${other[1]}`, { a: orDash(other[2]), b: orDash(other[3]) });
}

/** One change of a pack: its name as it was, then a price in cents, or its size or barcode. */
function packChange(text: string, w: Words): string | null {
  const price = /^(.+) price (\d+) -> (\d+) cents$/s.exec(text);
  if (price) return `${price[1]}: ${w.tf("ad_price", { a: usd(price[2]), b: usd(price[3]) })}`;
  const other = /^(.+) (size|barcode) (\S+) -> (\S+)$/s.exec(text);
  return other && `${other[1]}: ${w.tf(`ad_${other[2]}`, { a: orDash(other[3]), b: orDash(other[4]) })}`;
}

/** "head[: change; change…]", with every change read by `change`. */
function withChanges(head: string, changes: string | undefined, change: (t: string) => string | null) {
  if (changes === undefined) return head;
  const read = every(changes.split("; ").map(change));
  return read && `${head}: ${read.join("; ")}`;
}

function tenders(text: string, w: Words): string | null {
  if (text === "nothing") return w.t("ad_nothing");
  const legs = text.split(" + ").map((leg) => {
    const m = /^(\w+) (\d+)(?:=(\d+)r)?$/.exec(leg);
    return m && `${methodLabel(w.t, m[1])} ${usd(m[2])}${m[3] ? ` = ${riel(m[3], w)}` : ""}`;
  });
  return every(legs)?.join(" + ") ?? null;
}

const cashPair = (key: string, cents: string, khr: string, w: Words) => w.tf(key, { v: usd(cents), r: riel(khr, w) });

const floatChange = form(
  /^(\S+): opening (\d+)c -> (\d+)c, (\d+)r -> (\d+)r(?:; was closed at (\S+) with (\d+|-)c \+ (\d+|-)r counted)?; approved by (.+)$/s,
  (m, w) => {
    let text = `${sessionKey(m[1], w)}: ${w.tf("ad_float_change", { a: usd(m[2]), b: usd(m[3]), c: riel(m[4], w), d: riel(m[5], w) })}`;
    if (m[6]) text += `; ${w.tf("ad_was_closed", { when: dayTime(m[6], w.lang, true), v: usd(m[7]), r: riel(m[8], w) })}`;
    return `${text}; ${w.tf("ad_approved_by", { name: m[9] })}`;
  },
);

const expense = form(/^(.*): (\d+) cents(?: \((\d+) riel\))?( \(not from drawer\))?$/s, (m, w) => {
  let text = `${m[1]}: ${usd(m[2])}`;
  if (m[3]) text += ` (${riel(m[3], w)})`;
  return m[4] ? `${text}, ${w.t("not_from_drawer")}` : text;
});

const holdDecision = form(/^(\d+) base units(?: \((.*)\))?$/s, (m, w) => {
  const qty = countText(w.t, Number(m[1]), "ad_base_unit_one", "ad_base_units");
  return m[2] === undefined ? qty : `${qty} (${reasons(m[2], w)})`;
});

const encryptedFiles = (key: string, pattern: RegExp) =>
  form(pattern, (m, w) => countSentence(w.tf, key, Number(m[1])) + (m[2] ? `; ${w.tf("ad_not_encrypted", { list: m[2] })}` : ""));

const READERS: Record<string, Reader> = {
  LOGIN: (d, w) => (d === "no PIN" ? w.t("ad_no_pin") : null),
  LOGOUT: (d, w) => (d === "manual" ? w.t("ad_signed_out") : null),
  LOGIN_FAILED: pinMiss,
  APPROVAL_FAILED: pinMiss,
  PIN_CONFIRM_FAILED: pinMiss,
  SETUP_OWNER: newUser,
  ADD_USER: newUser,
  // These write no detail; one found there is shown as it is.
  SET_PIN: asWritten,
  REMOVE_PIN: asWritten,
  ACTIVATE_USER: asWritten,
  DEACTIVATE_USER: asWritten,
  RENAME_USER: form(/^(.+) -> (.+)$/s, (m) => m[1] + ARROW + m[2]),
  CHANGE_ROLE: form(/^(.+): (\w+) -> (\w+)$/s, (m, w) =>
    ROLES.has(m[2]) && ROLES.has(m[3]) ? `${m[1]}: ${role(m[2], w)}${ARROW}${role(m[3], w)}` : null,
  ),
  RESET_REQUESTED: form(/^Forgot PIN was opened at the sign-in screen for (.+ \(#\d+\)): a new reset request was made$/s, (m, w) =>
    w.tf("ad_reset_requested", { name: m[1] }),
  ),
  RESET_PIN: form(/^owner PIN for (.+ \(#\d+\)) reset at the sign-in screen: support code, key (\S+), request (\S+)$/s, (m, w) =>
    w.tf("ad_reset_pin", { name: m[1], code: m[2], r: m[3] }),
  ),
  RESET_PIN_FAILED: sentence("a reset code that does not fit the open request was typed at the sign-in screen", "ad_reset_failed"),
  ADD_SUPPLIER: asWritten,
  EDIT_SUPPLIER: asWritten,
  ADD_CATEGORY: asWritten,
  EDIT_CATEGORY: asWritten,
  SET_BARCODE: asWritten,
  ADD_PRODUCT: asWritten,
  // The name leads; a change list follows ": " only when it reads as changes.
  EDIT_PRODUCT: (d, w) => {
    const at = d.search(/: (?:price|barcode|name|unit) /);
    if (at < 0) return d;
    const name = d.slice(0, at);
    return withChanges(name, d.slice(at + 2), (c) => productChange(c, w, name));
  },
  EDIT_PRODUCT_UOMS: form(/^(\d+) pack units(?:: (.*))?$/s, (m, w) =>
    withChanges(countText(w.t, Number(m[1]), "ad_pack_unit_one", "ad_pack_units"), m[2], (c) => packChange(c, w)),
  ),
  REBASE_PRODUCT: form(/^(1 .+ = \d+ .+); base price (\d+) cents$/s, (m, w) => `${m[1]}; ${w.tf("ad_base_price", { v: usd(m[2]) })}`),
  RECEIVE_DELIVERY: form(/^(\d+) lines, (-?\d+) cents$/, (m, w) =>
    `${countText(w.t, Number(m[1]), "ad_line_one", "lines")}, ${w.tf("ad_total", { v: usd(m[2]) })}`,
  ),
  SALE: form(
    /^(\d+) lines, (\d+) allocations, total (-?\d+) cents, ([A-Za-z+]*)(?:, discount (\d+) cents \(([\d.]+)%\))?(?:, approved by (.+ \(#\d+\)))?$/s,
    (m, w) => {
      const parts = [
        countText(w.t, Number(m[1]), "ad_line_one", "lines"),
        countText(w.t, Number(m[2]), "batch_one", "batches_word"),
        w.tf("ad_total", { v: usd(m[3]) }),
      ];
      if (m[4]) parts.push(m[4].split("+").map((x) => methodLabel(w.t, x)).join(" + "));
      if (m[5]) parts.push(w.tf("ad_discount", { v: usd(m[5]), p: m[6] }));
      if (m[7]) parts.push(w.tf("ad_approved_by", { name: m[7] }));
      return parts.join(", ");
    },
  ),
  RETURN: form(
    /^against sale (\d+), refund (\d+) cents \((.*)\), ([a-z+]+)(?:; approved by (.+ \(#\d+\)) \(([a-z_, ]+)\))?$/s,
    (m, w) => {
      const paid = tenders(m[3], w);
      const kept = every(m[4].split("+").map((x) => keyed(`disp_${x}`, w)));
      const why = m[6] === undefined ? [] : every(m[6].split(", ").map((x) => keyed(`appr_${x}`, w)));
      if (paid === null || kept === null || why === null) return null;
      const text = `${w.tf("ad_against_sale", { id: m[1] })}, ${w.tf("ad_refund", { v: usd(m[2]) })} (${paid}), ${kept.join(" + ")}`;
      return m[5] ? `${text}; ${w.tf("ad_approved_by", { name: m[5] })} (${why.join(", ")})` : text;
    },
  ),
  ADJUST_STOCK: form(/^(-?\d+) \((.*)\)$/s, (m, w) => `${signed(m[1])} (${reasons(m[2], w)})`),
  RETURN_RESTOCK: holdDecision,
  RETURN_DISPOSE: holdDecision,
  BLOCK_BATCH: asWritten,
  UNBLOCK_BATCH: asWritten,
  EXPENSE: expense,
  SUPPLIER_PAY: expense,
  WITHDRAWAL: expense,
  OPEN_DAY: (d, w) => {
    const drawer = /^drawer opened (\S+): (\d+)c \+ (\d+)r$/.exec(d);
    if (drawer) return `${w.tf("ad_drawer_opened", { when: dayTime(drawer[1], w.lang, true) })}: ${cashPair("ad_float", drawer[2], drawer[3], w)}`;
    const day = /^(\d{4}-\d{2}-\d{2}): opening (\d+)c \+ (\d+)r$/.exec(d);
    return day && `${sessionKey(day[1], w)}: ${cashPair("ad_float", day[2], day[3], w)}`;
  },
  REOPEN_DAY: floatChange,
  CHANGE_FLOAT: floatChange,
  CLOSE_DAY: form(/^counted (\d+)c \+ (\d+)r, expected (-?\d+)c \+ (-?\d+)r$/, (m, w) =>
    `${cashPair("ad_counted", m[1], m[2], w)}, ${cashPair("ad_expected", m[3], m[4], w)}`,
  ),
  RECOUNT: form(
    /^(\S+): was (\d+|-)c \+ (\d+|-)r, now counted (\d+)c \+ (\d+)r, expected (-?\d+)c \+ (-?\d+)r; approved by (.+)$/s,
    (m, w) =>
      `${sessionKey(m[1], w)}: ${cashPair("ad_first_counted", m[2], m[3], w)}, ${cashPair("ad_now_counted", m[4], m[5], w)}, ` +
      `${cashPair("ad_expected", m[6], m[7], w)}; ${w.tf("ad_approved_by", { name: m[8] })}`,
  ),
  EXPORT_CSV: form(/^(products|batches|sales|movements): (\d+) rows -> (.+)$/s, (m, w) =>
    `${w.t(`exp_${m[1]}`)}: ${countText(w.t, Number(m[2]), "ad_row_one", "ad_rows")}${ARROW}${m[3]}`,
  ),
  EDIT_SETTINGS: form(/^rate (\d+)$/, (m, w) => w.tf("ad_rate", { r: formatRiel(Number(m[1]), w.lang) })),
  SET_UPDATE_CHANNEL: (d, w) => (d === "beta" || d === "stable" ? w.t(`ad_channel_${d}`) : null),
  UPDATE_INSTALL: form(/^(\S+) -> (\S+)$/, (m) => m[1] + ARROW + m[2]),
  UPDATE_FAILED: form(/^(\S+) -> (\S+), (the backup before it|the download or install): (.*)$/s, (m, w) =>
    `${m[1]}${ARROW}${m[2]}, ${w.tf(m[3] === "the backup before it" ? "ad_update_backup_failed" : "ad_update_install_failed", { t: m[4] })}`,
  ),
  ADOPT_VELLMARK_DATA: form(/^copied from (.+) on the first start of Quenby; the old folder and its backups were left in place$/s, (m, w) =>
    w.tf("ad_adopted", { path: m[1] }),
  ),
  // Rows written by earlier versions read in the words they were written with.
  ENCRYPT_DATABASE: (d, w) =>
    sentence(ENCRYPTED_DETAIL.support, "ad_encrypted")(d, w) ??
    sentence(ENCRYPTED_DETAIL.sheet, "ad_encrypted_sheet")(d, w) ??
    sentence(
      "the database is now encrypted, with a key Windows keeps for this user; the state from just before is in backups (…-before-encryption.db), unencrypted until a second way into the key exists (support recovery copy or confirmed sheet)",
      "ad_encrypted_windows",
    )(d, w),
  RECOVERY_ESCROWED: form(
    /^a sealed recovery copy of the database key \(key (\S+)\) is kept in the key file( and the backups folder)?; only Quenby support can open it$/,
    (m, w) => w.tf(m[2] ? "ad_escrowed_both" : "ad_escrowed", { code: m[1] }),
  ),
  // The engine's own words about what went wrong, kept for support.
  RECOVERY_ESCROW_PROBLEM: () => null,
  ENCRYPT_OLD_BACKUPS: encryptedFiles("ad_old_backups", /^(\d+) older backup file\(s\) encrypted(?:; could not encrypt: (.*))?$/s),
  RESTORE_BACKUP: form(/^restored by (.+): (\d+) products, last activity (.+); the data from before is in (backups\/.+)$/s, (m, w) =>
    w.tf("ad_restored", {
      name: m[1],
      n: countText(w.t, Number(m[2]), "ad_product_one", "ad_products"),
      when: m[3] === "unknown" ? w.t("ad_unknown") : dayTime(m[3], w.lang, true),
      path: m[4],
    }),
  ),
  UNLOCK_WITH_RECOVERY_KEY: (d, w) =>
    sentence(
      "opened a database copied in from another computer with its recovery key; this computer keeps that key now",
      "ad_unlock_copied",
    )(d, w) ??
    sentence("this computer could not unlock the database by itself; opened with the recovery key, which it keeps now", "ad_unlock_here")(d, w),
  RECOVERY_KEY_SHOWN: sentence("the owner opened the recovery key to print or copy it", "ad_key_shown"),
  RECOVERY_KEY_SAVED: sentence("the owner typed three groups of the recovery key back from the sheet", "ad_key_saved"),
  RECOVERY_KEY_POSTPONED: sentence("the owner postponed saving the recovery key and accepted the risk", "ad_key_postponed"),
  ENCRYPT_VELLMARK_FOLDER: encryptedFiles(
    "ad_legacy_files",
    /^(\d+) file\(s\) in the old Vellmark folder encrypted(?:; could not encrypt: (.*))?$/s,
  ),
  EXPORT_UNENCRYPTED: form(/^the owner saved an unencrypted copy of the database: (.+)$/s, (m, w) => w.tf("ad_plain_copy", { path: m[1] })),
  BACKUP_AT_CLOSE_FAILED: (d, w) => {
    const failed = /^the backup at close failed: (.*)$/s.exec(d);
    if (failed) return w.tf("ad_close_backup_failed", { r: failed[1] });
    const cut = /^the backup at close \((.+)\) did not finish before the window closed$/s.exec(d);
    return cut && w.tf("ad_close_backup_cut", { name: cut[1] });
  },
};

/** The actions the card reads; any other action's detail is shown as stored. */
export const READ_ACTIONS: readonly string[] = Object.keys(READERS);

// What an entry is about, by its table; a return is a row of the sales table.
const SUBJECTS: Record<string, string> = {
  users: "user",
  suppliers: "supplier",
  categories: "category",
  products: "ae_product",
  product_batches: "batch",
  purchases: "delivery",
  sales: "sale",
  return_holds: "ae_held_return",
  expenses: "expense",
  cash_sessions: "ae_drawer",
  settings: "settings",
  database: "ae_database",
  app: "ae_app",
  export: "ae_export",
};
const BY_ACTION: Record<string, string> = { RETURN: "ae_return", SUPPLIER_PAY: "payment", WITHDRAWAL: "withdrawal" };

const wordsFor = (lang: Lang): Words => ({
  lang,
  t: (key) => translate(lang, key),
  tf: (key, values) => translateWith(lang, key, values),
});

/** What the entry is about: "Sale #421", "Settings"; a table the card does not know shows as stored. */
export function auditSubject(row: AuditRow, lang: Lang): string {
  const key = Object.hasOwn(BY_ACTION, row.action)
    ? BY_ACTION[row.action]
    : row.entity !== null && Object.hasOwn(SUBJECTS, row.entity)
      ? SUBJECTS[row.entity]
      : null;
  const id = row.entity_id === null || row.entity_id === "" ? null : String(row.entity_id);
  if (key === null) return `${row.entity ?? ""}#${id ?? ""}`;
  return id === null || id === "0" ? translate(lang, key) : `${translate(lang, key)} #${id}`;
}

/** The entry's detail in the screen's words; the stored text when it is not in its action's form; "" when empty. */
export function auditDetailText(row: AuditRow, lang: Lang): string {
  const detail = row.detail ?? "";
  if (detail === "") return "";
  const read = Object.hasOwn(READERS, row.action) ? READERS[row.action](detail, wordsFor(lang)) : null;
  return read ?? detail;
}
