// What a person reads when an operation fails. The ledger refuses with short
// English sentences, written for the log and for support; a screen never
// shows one as it stands. `errorText` turns any caught error into a text in
// the person's language: a refusal listed here by its own dictionary entry,
// anything else as a general note that keeps the engine's text as its details.
import { diskErrorKey } from "../data/diskErrors";
import { errText } from "../data/errText";
import { TRANSACTION_BUSY } from "../data/transactions";
import { translate, translateWith, type DictKey, type Lang } from "../i18n";
import { ApprovalFailed } from "./approvals";
import { InsufficientStock } from "./sales";
import { StockMovedWhileCounting } from "./stockCounts";

/**
 * Every refusal text the ledger throws, and the backend's own that reach a
 * screen, with "{name}" where it puts a value, and the entry that says it to
 * a person, whose text may use those values.
 * null marks a refusal that a screen's own checks keep away (a wrong kind, a
 * row that cannot be missing): it shows the general note. A test holds this
 * list to the ledger's sources, so a new refusal needs its line here.
 */
export const REFUSALS: readonly (readonly [text: string, key: DictKey | null])[] = [
  // sales
  ["line price must be a whole, non-negative number of cents", "err_line_price"],
  ["batch {b} is blocked (off sale)", "err_batch_blocked"],
  ["batch {b} has expired", "err_batch_expired"],
  ["batch {b} has none left: an earlier line of this sale may already use it up. Pick another batch on one of the lines", "err_batch_used"],
  ["batch {b} is not a batch of this product", null],
  ["payment amounts must be positive", "err_pay_positive"],
  ["a riel payment is at least one 100-riel note", "riel_leg_min"],
  ["the amount tendered is beyond any real amount of cash", "amount_too_big"],
  ["payments fall short of the total", "err_pay_short"],
  ["tendered amount is less than the total", "err_pay_short"],
  ["overpayment needs a cash leg to give change from", "change_needs_cash"],
  ["the cash leg is smaller than the change owed", "err_change_too_big"],
  ["transfer reference is too long", "err_ref_long"],
  ["{name} payments need the transfer reference (at least its last 4 characters)", "err_ref_short"],
  ["sale qty must be a positive integer", "qty_whole"],
  ["sale needs a known seller", "err_known_user"],
  ["sale has no lines", null],
  ["sale needs a payment method", null],
  ["discount must be a whole, non-negative number of cents", null],
  ["discount cannot be more than the subtotal", null],
  ["cashKHR is a riel method", null],
  ["cashUSD is a USD method", null],
  ["{m} is a USD method", null],
  ["{m} payments take no tender", null],
  // returns
  ["return needs a known user", "err_known_user"],
  ["cannot return {n} of sale line {id}: sold {s}, already returned {r}", "err_return_too_many"],
  ["original sale not found", null],
  ["return has no lines", null],
  ["sale line {id} appears twice in this return", null],
  ["sale line {id} not on sale {s}", null],
  ["sale line {id} has no room to restock {n} base units", null],
  // the drawer and expenses
  ["{a} is beyond any real amount of cash ($100,000 or 400,000,000 riel)", "amount_too_big"],
  ["{a} is beyond any real amount ($100,000)", "amount_too_big"],
  ["{a} is beyond any real quantity (1,000,000 units)", "amount_too_big"],
  ["a drawer is already open: close it before opening another", "err_drawer_open"],
  ["no drawer is open", "err_no_drawer"],
  ["that drawer is still open: close it first", "err_drawer_still_open"],
  ["that drawer does not exist", null],
  ["expense amount must be positive", "err_expense_zero"],
  ["expense amount must be a whole, non-negative amount", "err_amount_whole"],
  ["expense riel must be a whole, non-negative amount", "err_amount_whole"],
  ["{a} must be a whole, non-negative amount", "err_amount_whole"],
  // stock: adjustments, blocks, held returns, counts, deliveries
  ["adjustment would make batch {b} negative", "err_batch_negative"],
  ["blocking a batch needs a reason", "err_block_reason"],
  ["return hold {id} was already {s}", "err_hold_decided"],
  ["return hold {id} not found", null],
  ["a held return can only be restocked or disposed", null],
  ["batch {id} not found", null],
  ["counted quantity must be a whole number", "err_count_whole"],
  ["count is not open", "err_count_closed"],
  ["batch {id} is not a batch of this count's product", null],
  ["delivery has no lines", "recv_no_lines"],
  ["line qty must be a positive integer", "recv_bad_qty"],
  ["line needs an expiry date", "recv_bad_expiry"],
  ["line expiry must be a date written YYYY-MM-DD", "recv_bad_expiry"],
  ["line cost must be a whole, non-negative number of cents", "recv_bad_cost"],
  // products, pack sizes, base units, barcodes
  ["product needs a name and a positive price", "err_product_basics"],
  ["pack unit needs a name", "err_pack_name"],
  ["pack size must be a whole number of at least 2 base units", "err_pack_factor"],
  ["pack unit needs a positive price", "err_pack_price"],
  ['two pack sizes are both called "{name}"; give each its own name', "err_pack_twice"],
  ["unit {name} is not {u}", "err_pack_changed"],
  ["stock quantity must be a positive whole number", "qty_whole"],
  ["the new base unit needs a label", "err_rebase_label"],
  ["rebase factor must be a whole number of at least 2", "err_rebase_factor"],
  ["the new base unit needs a positive price", "err_rebase_price"],
  ["decide the held returns for this product before changing its base unit", "err_rebase_held"],
  ["close or cancel the open stock count for this product before changing its base unit", "err_rebase_count"],
  ['a pack unit of this product is already called "{u}"; rename or remove it before changing the base unit', "err_rebase_name"],
  ["barcode already used by another product", "err_barcode_taken"],
  ["barcode already used by a pack unit", "err_barcode_taken"],
  ["barcode already used by another pack unit", "err_barcode_taken"],
  ["barcode {c} already used by another product", "err_barcode_taken"],
  ["barcode {c} already used by a pack unit", "err_barcode_taken"],
  ["barcode {c} already used by a product", "err_barcode_taken"],
  ["barcode is empty", null],
  ["product {id} not found", null],
  ["unit {id} does not belong to product {p}", null],
  ["unit {name} was not saved", null],
  ["need exactly 12 digits", null],
  ["bad product id", null],
  ["not a valid EAN-13: {c}", null],
  // users
  ["owner needs a name", "name_needed_user"],
  ["user needs a name", "name_needed_user"],
  ["there is already a user with this name", "user_name_taken"],
  ["the last active owner cannot be given another role", "last_owner_note"],
  ["the last active owner cannot be deactivated", null],
  ["only an owner can change a user", null],
  ["unknown role", null],
  ["setup already completed", null],
  ["user {id} not found", null],
  // names, exports, the database's turn
  ["supplier needs a name", "err_name_needed"],
  ["category needs a name", "err_name_needed"],
  ['there is no export of kind "{name}"', null],
  ["the rows changed while they were exported; export again", "export_changed"],
  ["the export read the rows after row {n} again; it stopped", "export_stuck"],
  ["the export was stopped", "export_stopped"],
  [TRANSACTION_BUSY, "err_busy"],
  // the backend's own refusals that a person can meet on the backup and vault screens
  ["That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check that the printed recovery sheet is the one made for this data, or with Quenby support that their key was made from this computer's request.", "err_key_other_db"],
  ["That recovery key is valid, but it is not this file's: the backup came from another computer's data. Type the key from the recovery sheet printed for that computer's data, or check with Quenby support that their key was made from that computer's recovery file.", "err_key_other_file"],
  // The same two where no support desk's key is configured: the printed sheet is where keys come from.
  ["That recovery key is valid, but it is not this database's: it belongs to another computer's data. Check that the printed recovery sheet is the one made for this data.", "err_key_other_db_sheet"],
  ["That recovery key is valid, but it is not this file's: the backup came from another computer's data. Type the key from the recovery sheet printed for that computer's data.", "err_key_other_file_sheet"],
  ["OWNER_PIN_NEEDED: the owner's PIN is needed again", "err_owner_pin_again"],
  ["nothing is ready to restore; choose the file again", "err_nothing_staged"],
  ["old backups are being encrypted right now; try again in a minute", "err_old_encrypting"],
  ["that copy already exists", "err_copy_exists"],
  ["a backup called {n} already exists", "err_backup_exists"],
  // why a picked file cannot be restored (the demo's check is put in the same words)
  ["the file is empty", "restore_empty"],
  ["the file is too small to be a database", "restore_not_db"],
  ["the file is damaged or is not a database", "restore_not_db"],
  ["it does not open as a database ({d})", "restore_not_db"],
  ["it failed the integrity check (the file is damaged)", "restore_damaged"],
  ["it is not an Quenby database", "restore_not_ours"],
  ["it has no products table", "restore_not_ours"],
  ["it contains triggers or views Quenby never makes, so it may have been tampered with", "restore_tampered"],
  ["it contains {x}, which Quenby never makes, so it may have been tampered with", "restore_tampered"],
  // The backend's own words still name another build; the entry says where to restore here.
  ["this file is encrypted; restore it in Quenby for Windows", "restore_encrypted_elsewhere"],
];

interface Matcher {
  pattern: RegExp;
  key: DictKey | null;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// "{b}" becomes a named group; a value may hold anything, even line breaks.
const MATCHERS: readonly Matcher[] = REFUSALS.map(([text, key]) => ({
  pattern: new RegExp(
    "^" + text.split(/(\{[a-z]+\})/).map((part, i) => (i % 2 === 1 ? `(?<${part.slice(1, -1)}>[\\s\\S]*?)` : escape(part))).join("") + "$",
  ),
  key,
}));

/** The listed refusal a message is, with the values it carries; undefined when it is none of them. */
export function findRefusal(message: string): { key: DictKey | null; values: Record<string, string> } | undefined {
  for (const m of MATCHERS) {
    const hit = m.pattern.exec(message);
    if (hit) return { key: m.key, values: { ...hit.groups } };
  }
  return undefined;
}

/** A caught error as the text to show, in the person's language. */
export function errorText(e: unknown, lang: Lang): string {
  if (e instanceof InsufficientStock) return translate(lang, "out_of_stock");
  if (e instanceof StockMovedWhileCounting) return translateWith(lang, "count_moved", { b: e.batchNos.join(", ") });
  if (e instanceof ApprovalFailed && e.reason === "wrong") return translate(lang, "wrong_pin");
  const disk = diskErrorKey(e);
  if (disk !== null) return translate(lang, disk);
  const message = errText(e);
  const refusal = findRefusal(message);
  if (refusal?.key) return translateWith(lang, refusal.key, refusal.values);
  return translateWith(lang, "err_general", { d: message });
}
