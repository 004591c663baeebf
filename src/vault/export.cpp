/*
 * Copies a live SQLite database into another file, either through an attached database under a key
 * of the caller's choice or with VACUUM INTO, and then checks the copy. One kind of check compares
 * the copy with the open source by integrity check and row counts; the other works without the
 * source, against a schema text taken beforehand. Low-level helpers return the engine's own text,
 * and the checks put the name of the failed step in front of it. Statements sit in small blocks so
 * that they are finalized before the next step touches the same connection.
 */
#include "vault/export.h"

#include <sodium.h>

#include <optional>

#include "base/utf8.h"
#include "helpers/db_files.h"
#include "helpers/hex.h"
#include "platform/beside.h"
#include "vault/page_macs.h"

namespace quenby::vault {

namespace fs = std::filesystem;

bool usable_by_sqlite(const fs::path& path) { return valid_utf8(path.native()); }

KeyText KeyText::of(const platform::SecretKey& key) { return KeyText(key_literal(key)); }

// sodium_memzero is not dropped as a dead store, as a plain memset just before the string is freed
// could be.
KeyText::~KeyText() { sodium_memzero(text_.data(), text_.size()); }

Result<Connection> open_plain(const fs::path& path, int flags) {
  sqlite3* raw = nullptr;
  // NOMUTEX leaves the connection without a lock of its own, so only one thread at a time may use
  // it.
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Taken over before `rc` is looked at: SQLite usually hands back a handle even when opening
  // fails, and that handle carries the error text and must still be closed.
  Connection conn(raw);
  if (rc != SQLITE_OK) return fail(sqlite_failure_text(raw, rc));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  return conn;
}

namespace {

// Pasted into SQL both as a bare name and inside a quoted string, so it must stay a plain
// identifier that needs no escaping.
constexpr const char* kExportSchema = "tw_export";

// Steps a statement to its end; the engine's text on failure.
Result<void> step_to_end(sqlite3* db, sqlite3_stmt* st) {
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) continue;
    if (rc == SQLITE_DONE) return {};
    return fail(sqlite_failure_text(db, rc));
  }
}

// Reads only the first column of the first row. SQLITE_DONE gets its own text, because to the
// engine an empty answer is no error and it would have nothing useful to say.
Result<std::int64_t> single_integer(sqlite3* db, const std::string& sql) {
  TRY_ASSIGN(Statement st, prepare(db, sql));
  int rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW) {
    if (rc == SQLITE_DONE) return fail("the query answered no row: " + sql);
    return fail(sqlite_failure_text(db, rc));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(st.get(), 0));
}

// The copy steps after the attach: the export, then the user version.
Result<void> fill_attached_copy(sqlite3* db) {
  {
    // The export does its work while the SELECT is stepped. The block finalizes the statement
    // before the caller's DETACH, which SQLite refuses while a statement is still running on the
    // attached database.
    TRY_ASSIGN(Statement st, prepare(db, std::string("SELECT sqlcipher_export('") + kExportSchema + "')"));
    TRY_VOID(step_to_end(db, st.get()));
  }
  // sqlcipher_export copies schema and rows but not the user version, so it is carried over by
  // hand.
  TRY_ASSIGN(std::int64_t version, single_integer(db, "PRAGMA main.user_version"));
  return run_statement(db, std::string("PRAGMA ") + kExportSchema + ".user_version = " + std::to_string(version));
}

}  // namespace

Result<void> export_with_key(sqlite3* db, const fs::path& destination, const KeyText& key_text) {
  remove_database_file(destination);
  if (!usable_by_sqlite(destination)) return fail(kUnusablePath);
  const std::string dest = destination.string();

  {
    // Path and key are bound, so neither needs quoting and the key does not become part of the SQL
    // text.
    auto st = prepare(db, std::string("ATTACH DATABASE ?1 AS ") + kExportSchema + " KEY ?2");
    if (!st) return fail("preparing the copy failed");
    // Bound below as SQLITE_STATIC, so SQLite reads these very bytes; `key_text` must outlive the
    // statement, which ends with this block.
    const std::string& key = key_text.get();
    sqlite3_bind_text(st->get(), 1, dest.data(), static_cast<int>(dest.size()), SQLITE_TRANSIENT);
    // Always TEXT, never NULL: with a NULL key SQLCipher attaches under the
    // main database's key, and the "plain" copy would come out encrypted.
    sqlite3_bind_text(st->get(), 2, key.empty() ? "" : key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (!step_to_end(db, st->get())) return fail("preparing the copy failed");
  }

  Result<void> copied = fill_attached_copy(db);
  // Runs whether or not the copy succeeded, so that the schema name is free for the next export.
  // When both fail, the copy's error is the one reported.
  Result<void> detached = run_statement(db, std::string("DETACH DATABASE ") + kExportSchema);
  if (!copied) return step_failed("writing the copy", copied.error());
  if (!detached) return step_failed("finishing the copy", detached.error());
  return {};
}

Result<void> vacuum_into(sqlite3* db, const fs::path& destination) {
  const std::string& path = destination.native();
  // Nothing is deleted first, unlike in export_with_key: SQLite itself refuses a destination that
  // exists and is not empty. It also refuses to run inside an open transaction.
  TRY_ASSIGN(Statement st, prepare(db, "VACUUM INTO ?1"));
  int rc = sqlite3_bind_text64(st.get(), 1, path.data(), path.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(sqlite_failure_text(db, rc));
  return step_to_end(db, st.get());
}

Result<std::vector<TableCount>> count_table_rows(sqlite3* db) {
  std::vector<TableCount> census;
  {
    // The fixed order lets two censuses be compared position by position. All names are collected
    // before the first count starts.
    TRY_ASSIGN(Statement st, prepare(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' ORDER BY name"));
    for (;;) {
      int rc = sqlite3_step(st.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return fail(sqlite_failure_text(db, rc));
      const unsigned char* text = sqlite3_column_text(st.get(), 0);
      // A null pointer can mean a NULL value or a failed allocation; only the error code tells
      // them apart.
      if (!text) {
        if (sqlite3_errcode(db) == SQLITE_NOMEM) return fail(sqlite_failure_text(db, SQLITE_NOMEM));
        text = reinterpret_cast<const unsigned char*>("");
      }
      census.push_back({std::string(reinterpret_cast<const char*>(text),
                                    static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 0))),
                        0});
    }
  }
  for (TableCount& t : census) {
    // The `main.` prefix keeps a temporary table of the same name from being counted instead. A
    // name such as a"b goes in as "a""b".
    TRY_ASSIGN(t.rows, single_integer(db, "SELECT count(*) FROM main." + quoted_identifier(t.name)));
  }
  return census;
}

namespace {

// Steps 2 to 4 of a copy's check: the same tables with as many rows.
Result<void> same_censuses(sqlite3* source, sqlite3* copy) {
  auto original = count_table_rows(source);
  if (!original) return step_failed("counting the original", original.error());
  auto copied = count_table_rows(copy);
  if (!copied) return step_failed("counting the copy", copied.error());
  // A missing table, an extra one or a differing count all end here. Names and counts are
  // compared, not contents, so rows added to or deleted from the source since the copy was made
  // also make it fail.
  if (*original != *copied) return fail("the copy does not hold the same rows as the original");
  return {};
}

// The first row of a check's report; no row at all is std::nullopt.
Result<std::optional<std::string>> first_report_row(sqlite3* db, const char* sql) {
  auto st = prepare(db, sql);
  if (!st) return step_failed("checking the copy", st.error());
  int rc = sqlite3_step(st->get());
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return step_failed("checking the copy", sqlite_failure_text(db, rc));
  const unsigned char* text = sqlite3_column_text(st->get(), 0);
  // A row holding NULL becomes an empty text, which stays distinct from no row at all.
  return std::optional<std::string>(text ? reinterpret_cast<const char*>(text) : "");
}

}  // namespace

Result<void> verify_copy(sqlite3* source, sqlite3* copy) {
  {
    // A sound database answers the single row "ok"; otherwise the first row already describes a
    // problem, and that row becomes the failure text.
    auto st = prepare(copy, "PRAGMA integrity_check");
    if (!st) return step_failed("checking the copy", st.error());
    int rc = sqlite3_step(st->get());
    if (rc != SQLITE_ROW) {
      std::string why = rc == SQLITE_DONE ? std::string("no report") : sqlite_failure_text(copy, rc);
      return step_failed("checking the copy", why);
    }
    const unsigned char* text = sqlite3_column_text(st->get(), 0);
    std::string report = text ? reinterpret_cast<const char*>(text) : "";
    if (report != "ok") return step_failed("the copy failed its integrity check", report);
  }
  return same_censuses(source, copy);
}

Result<std::string> schema_text(sqlite3* db) {
  std::string text;
  {
    // Automatic indexes have no SQL, and quote() turns that NULL into the word NULL. Root pages
    // are left out, since a copy may place the same tables on other pages.
    TRY_ASSIGN(Statement st,
               prepare(db, "SELECT type, name, tbl_name, quote(sql) FROM main.sqlite_master ORDER BY type, name"));
    for (;;) {
      int rc = sqlite3_step(st.get());
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return fail(sqlite_failure_text(db, rc));
      for (int c = 0; c < 4; ++c) {
        const unsigned char* t = sqlite3_column_text(st.get(), c);
        // Tabs between the four columns and a newline after the last: a table t gives "table",
        // "t", "t" and its quoted SQL on one line.
        text.append(t ? reinterpret_cast<const char*>(t) : "").push_back(c == 3 ? '\n' : '\t');
      }
    }
  }
  TRY_ASSIGN(std::int64_t version, single_integer(db, "PRAGMA main.user_version"));
  return text + "user_version " + std::to_string(version);
}

Result<void> check_copy_alone(const fs::path& copy_path, const platform::SecretKey* key, std::string_view schema) {
  TRY_ASSIGN(FileKind kind, file_kind(copy_path));
  if (key && kind != FileKind::Encrypted) return fail("the copy came out unencrypted");
  if (!key && kind != FileKind::Plain) return fail("the copy did not come out as a plain database");
  // Declared before `damaged`, so on an early return that object is destroyed first, while the
  // connections its task uses still exist.
  Connection rows_conn;
  Connection pages_conn;
  if (key) {
    // One connection checks every page's HMAC (on threads of its own) while
    // the other counts every table.
    OpenOutcome pages = open_with_key(copy_path, *key, false);
    if (!pages.ok()) return step_failed("the encrypted copy does not open", open_failure_text(*pages.failure));
    // Opened for writing, because the journal mode is changed through this connection at the end.
    OpenOutcome rows = open_with_key(copy_path, *key, false);
    if (!rows.ok()) return step_failed("the encrypted copy does not open", open_failure_text(*rows.failure));
    pages_conn = std::move(pages.connection);
    rows_conn = std::move(rows.connection);
    // The key is proven (the opening read the schema with every HMAC
    // checked); the pass beside the count checks every page of the copy, so
    // the count does not check the pages it reads a second time.
    auto unchecked = read_without_page_macs(rows_conn.get());
    if (!unchecked) return step_failed("checking the copy", unchecked.error());
  } else {
    auto plain = open_plain(copy_path, SQLITE_OPEN_READWRITE);
    if (!plain) return step_failed("the copy does not open", plain.error());
    rows_conn = std::move(plain).take();
  }
  sqlite3* copy = rows_conn.get();
  std::optional<platform::Beside<Result<std::optional<std::string>>>> damaged;
  if (key) {
    sqlite3* pages_db = pages_conn.get();
    // The task holds the raw handle, a reference to the path and the key's pointer, so all three
    // must outlive it. It has a connection to itself, apart from the one counting here.
    damaged.emplace([pages_db, &copy_path, key] { return check_page_macs(pages_db, copy_path, *key); });
  }
  // Both results are kept unexamined until the page check has answered, so a damaged page is
  // reported as such and not as a failed count.
  Result<std::string> copied_schema = schema_text(copy);
  auto census = count_table_rows(copy);
  if (damaged) {
    auto damaged_page = damaged->get();
    // SQLite cannot leave WAL mode while another connection has the file open, so this one must be
    // closed before the journal mode changes.
    pages_conn.close();
    // Each row of the report names a page that failed; none means all passed.
    if (!damaged_page) return step_failed("checking the copy", damaged_page.error());
    if (*damaged_page) return step_failed("the copy failed its integrity check", **damaged_page);
  }
  if (!census) return step_failed("counting the copy", census.error());
  if (!copied_schema) return step_failed("reading the copy's schema", copied_schema.error());
  if (*copied_schema != schema) return fail("the copy's schema differs from the database's");
  TRY_ASSIGN(std::optional<std::string> mode, first_report_row(copy, "PRAGMA journal_mode = DELETE"));
  if (mode != std::optional<std::string>("delete")) return step_failed("finishing the copy", mode.value_or("no answer"));
  return {};
}

Result<void> verify_encrypted_copy(sqlite3* source, const fs::path& copy_path, const platform::SecretKey& key) {
  TRY_ASSIGN(FileKind kind, file_kind(copy_path));
  if (kind != FileKind::Encrypted) return fail("the copy came out unencrypted");
  // Read-only, so unlike check_copy_alone this leaves the copy's journal mode as it is.
  OpenOutcome opened = open_with_key(copy_path, key, true);
  if (!opened.ok()) return step_failed("the encrypted copy does not open", open_failure_text(*opened.failure));
  return verify_copy(source, opened.connection.get());
}

Result<void> check_plain_copy(sqlite3* source, const fs::path& copy_path) {
  TRY_ASSIGN(FileKind kind, file_kind(copy_path));
  if (kind != FileKind::Plain) return fail("the copy did not come out as a plain database");
  // SQLite reads little or nothing of a file while opening it, so damage tends to show only in
  // verify_copy's integrity check.
  auto copy = open_plain(copy_path, SQLITE_OPEN_READONLY);
  if (!copy) return step_failed("the copy does not open", copy.error());
  return verify_copy(source, copy->get());
}

}  // namespace quenby::vault
