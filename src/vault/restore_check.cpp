/*
 * Examines a staged database file and, when it passes, writes its content anew into the ready
 * file. check_restore_candidate opens the staged file according to its kind, hands the connection
 * to examine, then exports or vacuums what passed. examine goes from the file as a whole to its
 * details, and the first test that fails sets a refusal. A refusal is an answer for the owner,
 * carried inside a successful Result; a failed Result means the check itself could not be carried
 * through. Both the examination and the copy use the one open connection, which is closed before
 * the staged file is deleted.
 */
#include "base/utf8.h"
#include "vault/restore_check.h"


#include <array>
#include <utility>

#include "escrow/sealed_copy.h"
#include "escrow/text_file.h"
#include "helpers/db_files.h"
#include "vault/connection.h"
#include "vault/export.h"
#include "vault/key_file.h"

namespace quenby::vault {

namespace fs = std::filesystem;

namespace {

// ---- text helpers ----

// Decodes one code point of valid UTF-8 at `i`, moving `i` past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte alone decides the length, which holds only for valid UTF-8, and the caller must
  // keep `i` below the size. For "é", bytes C3 A9, C3 asks for one more byte, and (0x03 << 6) |
  // 0x29 gives 0xE9.
  int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  ++i;
  for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

bool is_unicode_space(char32_t c) {
  // The zero-width space U+200B is not in this set; is_unprintable covers it with a range of its
  // own.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Characters shown as an escape rather than as themselves: controls, blanks
// other than the space, invisible format marks (bidi controls among them),
// private-use and non-characters.
bool is_unprintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c != 0x20 && is_unicode_space(c)) return true;
  if (c == 0xAD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB))
    return true;
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  // The mask finds the last two code points of every plane: 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  return false;
}

std::string ascii_upper(std::string_view s) {
  std::string u(s);
  // Only ASCII letters change, so the bytes of multi-byte characters stay as they are and the
  // result is still valid UTF-8.
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Runs of white space joined to one blank, no blank at either end.
std::string join_white_space(std::string_view u) {
  std::string n;
  bool pending_blank = false;
  for (std::size_t i = 0; i < u.size();) {
    std::size_t start = i;
    char32_t cp = next_code_point(u, i);
    if (is_unicode_space(cp)) {
      // A blank is only noted here and written when the next visible character arrives, so a
      // trailing run never reaches `n`; a leading run is dropped because `n` is still empty.
      pending_blank = !n.empty();
      continue;
    }
    if (pending_blank) n.push_back(' ');
    pending_blank = false;
    n.append(u.substr(start, i - start));
  }
  return n;
}

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool has_word(std::string_view text, std::string_view word) {
  // The search resumes one byte after a failed hit, since a later hit may stand alone. In
  // "REGENERATED GENERATED" the hit at 2 fails on its left side and the one at 12 passes.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    bool left = at == 0 || !is_word_char(text[at - 1]);
    std::size_t end = at + word.size();
    bool right = end == text.size() || !is_word_char(text[end]);
    if (left && right) return true;
  }
  return false;
}

// Such a name can stand between double quotes in SQL without escaping, which unique_index_finding
// relies on.
bool is_plain_identifier(std::string_view name) {
  if (name.empty()) return false;
  char first = name[0];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
  for (char c : name)
    if (!is_word_char(c)) return false;
  return true;
}

// ---- reading the candidate ----

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_BLOB: return "a blob";
    case SQLITE_NULL: return "null";
    default: return "text";
  }
}

// Rows are read with their types checked: a hostile file may store any
// value in any column, and nothing is converted silently.
Result<std::string> text_column(sqlite3* db, sqlite3_stmt* st, int col, std::string_view what) {
  // The type is read before the text, because sqlite3_column_text may convert the value and the
  // type is then no longer meaningful.
  int type = sqlite3_column_type(st, col);
  if (type != SQLITE_TEXT) return step_failed(what, std::string(type_name(type)) + " where text belongs");
  const unsigned char* p = sqlite3_column_text(st, col);
  // The column is known to hold text, so a null pointer here means SQLite ran out of memory.
  if (!p) return fail(sqlite_failure_text(db, SQLITE_NOMEM));
  // The length comes from SQLite, not from a terminator, so a zero byte inside the text is kept.
  std::string s(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
  if (!valid_utf8(s)) return step_failed(what, "text that is not valid UTF-8");
  return s;
}

// True for a row, false at the end. Anything else is a failure, so a loop over rows cannot take a
// read error for the end of the table.
Result<bool> step_row(sqlite3* db, sqlite3_stmt* st) {
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sqlite_failure_text(db, rc));
}

Result<std::int64_t> single_count(sqlite3* db, const std::string& sql) {
  TRY_ASSIGN(Statement st, prepare(db, sql));
  TRY_ASSIGN(bool row, step_row(db, st.get()));
  if (!row) return fail("the query answered no row: " + sql);
  if (sqlite3_column_type(st.get(), 0) != SQLITE_INTEGER) return fail("the query answered no count: " + sql);
  return static_cast<std::int64_t>(sqlite3_column_int64(st.get(), 0));
}

// Owns its strings, because SQLite's column pointers do not outlive the step that gave them.
struct TableDefinition {
  std::string name;
  std::string sql;
};

// Written exactly as unique_index_finding builds its text: the table, then the columns joined by
// commas without blanks. A unique index the program newly starts to make needs an entry here, or
// files that hold it are refused.
constexpr std::array<std::string_view, 3> kAllowedUniqueIndexes = {"settings(key)", "categories(code)",
                                                                   "cash_sessions(day)"};

// index_list also reports the automatic indexes behind UNIQUE constraints and non-integer primary
// keys, so those are compared with the allowed list as well. An INTEGER PRIMARY KEY has no such
// index.
Result<std::optional<std::string>> unique_index_finding(sqlite3* db, const std::string& table) {
  std::vector<std::string> unique_indexes;
  {
    // The name passed the plain-identifier check before it gets here.
    TRY_ASSIGN(Statement st, prepare(db, "PRAGMA index_list(\"" + table + "\")"));
    for (;;) {
      TRY_ASSIGN(bool row, step_row(db, st.get()));
      if (!row) break;
      if (sqlite3_column_type(st.get(), 2) != SQLITE_INTEGER)
        return step_failed("reading the indexes", "a unique flag that is not an integer");
      if (sqlite3_column_int64(st.get(), 2) == 0) continue;
      TRY_ASSIGN(std::string name, text_column(db, st.get(), 1, "reading the indexes"));
      unique_indexes.push_back(std::move(name));
    }
  }
  // An index name has passed no identifier check, unlike the table's, so it goes through
  // quoted_identifier.
  for (const std::string& index : unique_indexes) {
    std::string columns;
    TRY_ASSIGN(Statement st, prepare(db, "PRAGMA index_info(" + quoted_identifier(index) + ")"));
    for (bool first = true;; first = false) {
      TRY_ASSIGN(bool row, step_row(db, st.get()));
      if (!row) break;
      if (!first) columns.push_back(',');
      // SQLite gives no name for an expression. The placeholder makes a text that matches no
      // allowed entry, so a unique index on an expression is always a finding.
      if (sqlite3_column_type(st.get(), 2) == SQLITE_NULL) {
        columns += "<expr>";
      } else {
        TRY_ASSIGN(std::string column, text_column(db, st.get(), 2, "reading an index's columns"));
        columns += column;
      }
    }
    // A unique index over a and b of table t gives "t(a,b)"; column order and letter case count in
    // the comparison.
    std::string text = table + "(" + columns + ")";
    bool allowed = false;
    for (std::string_view a : kAllowedUniqueIndexes) allowed = allowed || a == text;
    if (!allowed) return std::optional<std::string>("a unique index " + text);
  }
  return std::optional<std::string>();
}

}  // namespace

std::string quoted_table_name(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string q = "\"";
  for (std::size_t i = 0; i < name.size();) {
    std::size_t start = i;
    char32_t cp = next_code_point(name, i);
    // Each `continue` belongs to the loop, not the switch, so an escaped character skips the tests
    // below.
    switch (cp) {
      case '"': q += "\\\""; continue;
      case '\\': q += "\\\\"; continue;
      case '\t': q += "\\t"; continue;
      case '\r': q += "\\r"; continue;
      case '\n': q += "\\n"; continue;
      case 0: q += "\\0"; continue;
      default: break;
    }
    if (is_unprintable(cp)) {
      std::string digits;
      for (char32_t v = cp; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
      q += "\\u{" + digits + "}";
      continue;
    }
    q.append(name.substr(start, i - start));
  }
  q.push_back('"');
  return q;
}

Result<std::optional<std::string>> scan_schema(sqlite3* db) {
  std::vector<TableDefinition> tables;
  {
    // Sorting by name makes the reported finding the same on each run when several tables have
    // one.
    TRY_ASSIGN(Statement st, prepare(db,
                                     "SELECT name, COALESCE(sql, '') FROM sqlite_master WHERE type = 'table' "
                                     "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (;;) {
      TRY_ASSIGN(bool row, step_row(db, st.get()));
      if (!row) break;
      TRY_ASSIGN(std::string name, text_column(db, st.get(), 0, "reading the table definitions"));
      TRY_ASSIGN(std::string sql, text_column(db, st.get(), 1, "reading the table definitions"));
      tables.push_back({std::move(name), std::move(sql)});
    }
  }
  for (const TableDefinition& t : tables) {
    const std::string u = ascii_upper(t.sql);
    const std::string n = join_white_space(u);
    // Folding case and blanks first lets one search find "on conflict" even when a line break
    // parts the words.
    if (n.find("ON CONFLICT") != std::string::npos)
      return std::optional<std::string>("an ON CONFLICT clause in table " + t.name);
    // SQLite also accepts a generated column without the keyword, as in `b AS (a + 1)`, so that
    // short form is sought too. `CAST(a AS INT)` has no parenthesis after AS and passes.
    if (has_word(u, "GENERATED") || n.find(" AS (") != std::string::npos || n.find(" AS(") != std::string::npos)
      return std::optional<std::string>("a generated column in table " + t.name);
    // Must precede unique_index_finding, which puts the name into its SQL unescaped.
    if (!is_plain_identifier(t.name)) return std::optional<std::string>("an odd table name " + quoted_table_name(t.name));
    TRY_ASSIGN(std::optional<std::string> finding, unique_index_finding(db, t.name));
    if (finding) return finding;
  }
  return std::optional<std::string>();
}

namespace {

// ---- the check ----

// What the examination of an opened candidate ends in.
struct Examined {
  std::optional<std::string> refusal;  // set: refuse with this reason
  // Filled once no refusal is left; its `ok` stays false until check_restore_candidate has written
  // the ready file.
  RestoreCheck facts;
};

// trusted_schema goes off before the first query because even the integrity check can evaluate
// expressions stored in the file's schema.
Result<Examined> examine(sqlite3* db) {
  Examined out;
  (void)run_statement(db, "PRAGMA trusted_schema = OFF");

  {
    auto st = prepare(db, "PRAGMA integrity_check");
    // `broken` means the check could not run, `report` what it said; the two lead to different
    // refusals.
    std::optional<std::string> broken;
    std::string report;
    if (!st) {
      broken = st.error();
    } else {
      // One step is enough: a sound database answers the single row "ok", and a damaged one starts
      // with a problem. A null text leaves `report` empty, which also refuses.
      int rc = sqlite3_step(st->get());
      if (rc != SQLITE_ROW) {
        broken = rc == SQLITE_DONE ? std::string("no report") : sqlite_failure_text(db, rc);
      } else if (const unsigned char* p = sqlite3_column_text(st->get(), 0)) {
        report.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(st->get(), 0)));
      }
    }
    if (broken) {
      out.refusal = "it does not open as a database (" + *broken + ")";
      return out;
    }
    if (report != "ok") {
      out.refusal = "it failed the integrity check (the file is damaged)";
      return out;
    }
  }

  // Asking sqlite_master gives 0 for a missing table, where selecting from the table itself would
  // be an SQL error.
  TRY_ASSIGN(std::int64_t registries,
             single_count(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_migrations'"));
  if (registries != 1) {
    out.refusal = "it is not an Quenby database";
    return out;
  }
  // Comes before the count of products, so that name cannot stand for a view by then.
  TRY_ASSIGN(std::int64_t hidden_code, single_count(db, "SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"));
  if (hidden_code > 0) {
    out.refusal = "it contains triggers or views Quenby never makes, so it may have been tampered with";
    return out;
  }
  TRY_ASSIGN(std::optional<std::string> finding, scan_schema(db));
  if (finding) {
    out.refusal = "it contains " + *finding + ", which Quenby never makes, so it may have been tampered with";
    return out;
  }

  std::vector<std::int64_t> migrations;
  {
    TRY_ASSIGN(Statement st, prepare(db, "SELECT id FROM schema_migrations ORDER BY id"));
    for (;;) {
      TRY_ASSIGN(bool row, step_row(db, st.get()));
      if (!row) break;
      // A foreign file may declare this column with any type, so each id's type is checked before
      // it is read as an integer.
      int type = sqlite3_column_type(st.get(), 0);
      if (type != SQLITE_INTEGER)
        return step_failed("reading the migration ids", std::string("an id is ") + type_name(type) + ", not an integer");
      migrations.push_back(static_cast<std::int64_t>(sqlite3_column_int64(st.get(), 0)));
    }
  }

  auto products = single_count(db, "SELECT count(*) FROM products");
  // An empty table passes with a count of 0; only a count that fails refuses.
  if (!products) {
    out.refusal = "it has no products table";
    return out;
  }

  out.facts.migrations = std::move(migrations);
  out.facts.products = *products;
  // Missing, empty or odd: the last activity is simply unknown.
  if (auto st = prepare(db, "SELECT MAX(at) FROM audit_log");
      st && sqlite3_step(st->get()) == SQLITE_ROW && sqlite3_column_type(st->get(), 0) == SQLITE_TEXT) {
    // MAX over an empty table still answers one row, holding null; the type test above keeps it
    // out and last_activity stays unset.
    if (const unsigned char* p = sqlite3_column_text(st->get(), 0))
      out.facts.last_activity.emplace(reinterpret_cast<const char*>(p),
                                      static_cast<std::size_t>(sqlite3_column_bytes(st->get(), 0)));
  }
  return out;
}

// The candidate copied to the ready file under the current key, and verified.
Result<void> write_ready_copy(sqlite3* db, const fs::path& ready, const platform::SecretKey& key) {
  TRY_VOID(export_with_key(db, ready, KeyText::of(key)));
  // The copy is compared with `db`, so the source connection must still be open here.
  return verify_encrypted_copy(db, ready, key);
}

}  // namespace

Result<RestoreCheck> check_restore_candidate(const fs::path& folder, const platform::SecretKey* current_key,
                                             const platform::SecretKey* typed_key) {
  const fs::path staged = folder / kStagingName;
  const fs::path ready = folder / kReadyName;
  // Deleted before anything can fail, so a ready file found after this call was written by it.
  remove_database_file(ready);

  TRY_ASSIGN(FileKind kind, file_kind(staged));
  Connection conn;
  bool encrypted = false;
  switch (kind) {
    case FileKind::Missing:
    case FileKind::Empty:
      remove_database_file(staged);
      return RestoreCheck::refusal("the file is empty", false);
    case FileKind::NotADatabase:
      remove_database_file(staged);
      return RestoreCheck::refusal("the file is damaged or is not a database", false);
    case FileKind::Plain: {
      // No URI flag: the path is ours and never meant as a URI.
      TRY_ASSIGN(conn, open_plain(staged, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
      break;
    }
    case FileKind::Encrypted: {
      // This test must come first: `current_key` is dereferenced below when no key was typed.
      if (!current_key) return RestoreCheck::refusal("this file is encrypted; restore it in Quenby for Windows", false);
      std::vector<platform::SecretKey> keys;
      // A typed key is tried alone, so the outcome speaks for that key and not for one already
      // held here.
      if (typed_key) {
        keys.push_back(typed_key->clone());
      } else {
        keys.push_back(current_key->clone());
        for (platform::SecretKey& k : find_orphan_keys(folder)) keys.push_back(std::move(k));
      }
      for (const platform::SecretKey& key : keys) {
        OpenOutcome opened = open_with_key(staged, key, false);
        if (opened.ok()) {
          conn = std::move(opened.connection);
          break;
        }
        // Only a wrong key is worth another try; any other failure would meet the next key too.
        if (!std::holds_alternative<WrongKey>(*opened.failure))
          return step_failed("opening the file", open_failure_text(*opened.failure));
      }
      if (!conn) {
        if (typed_key) return fail(escrow::usable_support_key() ? kOtherFilesKey : kOtherFilesKeySheet);
        // Neither `ok` nor a reason is set, which tells this answer from a refusal. The staged
        // file stays, so a second call with a typed key can open it.
        RestoreCheck c;
        c.needs_key = true;
        c.encrypted_source = true;
        return c;
      }
      encrypted = true;
      break;
    }
  }

  // Borrowed from `conn`, so it must not be used after the close below.
  sqlite3* db = conn.get();
  TRY_ASSIGN(Examined examined, examine(db));
  if (examined.refusal) {
    // Closed first, since Windows does not delete a database file that SQLite still holds open.
    conn.close();
    remove_database_file(staged);
    return RestoreCheck::refusal(std::move(*examined.refusal), encrypted);
  }

  RestoreCheck check = std::move(examined.facts);
  check.encrypted_source = encrypted;
  Result<void> written;
  if (current_key) {
    // The ready file gets the current key whatever the candidate had: plain, an orphan key or a
    // typed one.
    written = write_ready_copy(db, ready, *current_key);
  } else {
    // The open database is plain: SQLite's own copy, plain too.
    if (!usable_by_sqlite(ready)) return fail(kUnusablePath);
    // VACUUM INTO refuses a destination that already has content; the removal at the start clears
    // it.
    written = vacuum_into(db, ready);
  }
  conn.close();
  remove_database_file(staged);
  // A partly written ready file must not remain. The facts stay in `check` beside the reason, with
  // `ok` still false.
  if (!written) {
    remove_database_file(ready);
    check.reason = "preparing it failed: " + written.error();
    return check;
  }
  check.ok = true;
  return check;
}

}  // namespace quenby::vault
