#pragma once
// Writing a whole copy of a database under a key (or as plain SQLite) and
// checking a copy before anyone trusts it.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/secret.h"
#include "vault/connection.h"

namespace quenby::vault {

inline constexpr const char* kUnusablePath = "the folder name cannot be used by SQLite";

// SQLite is handed paths as UTF-8 text; a path that is not valid UTF-8 is
// refused with kUnusablePath rather than guessed at.
bool usable_by_sqlite(const std::filesystem::path& path);

// The text bound as an attached copy's key: the raw-key literal of a
// database key, or the empty text for a plain copy. Wiped when it goes.
class KeyText {
 public:
  static KeyText of(const platform::SecretKey& key);
  static KeyText plain() { return KeyText(std::string()); }
  KeyText(const KeyText&) = delete;
  KeyText& operator=(const KeyText&) = delete;
  ~KeyText();
  const std::string& get() const { return text_; }

 private:
  explicit KeyText(std::string t) : text_(std::move(t)) {}
  std::string text_;
};

// Opens a file without a key and without the serving connection's set-up,
// with the busy timeout every connection gets. Failure: the engine's text.
Result<Connection> open_plain(const std::filesystem::path& path, int flags);

// Copies the main database of `db` to `destination` (whatever lay there is
// deleted first) under `key_text`, with the same user version. On the
// serving connection the caller is inside internal mode.
Result<void> export_with_key(sqlite3* db, const std::filesystem::path& destination, const KeyText& key_text);

// SQLite's own copy of the main database to a new file at `destination`
// (plain when the database is plain), its path bound as a parameter, never
// pasted into the SQL. Failure: the engine's text.
Result<void> vacuum_into(sqlite3* db, const std::filesystem::path& destination);

struct TableCount {
  std::string name;
  std::int64_t rows = 0;
  bool operator==(const TableCount&) const = default;
};

// Every table of the main schema, by name, with its row count. Failure: the
// engine's text.
Result<std::vector<TableCount>> count_table_rows(sqlite3* db);

// The copy passes SQLite's integrity check and holds as many rows per table
// as the source.
Result<void> verify_copy(sqlite3* source, sqlite3* copy);

// The copy at `copy_path` is encrypted, opens with `key` and passes
// verify_copy. Its connection is closed on every way out.
Result<void> verify_encrypted_copy(sqlite3* source, const std::filesystem::path& copy_path,
                                   const platform::SecretKey& key);

// The main schema as one text: each entry's type, name, table and SQL, by
// type and name, then the user version. Failure: the engine's text.
Result<std::string> schema_text(sqlite3* db);

// A copy checked on its own, without reading the source again (the source's
// schema_text was taken when the copy was made). Encrypted under `key`, or
// plain without one: it is of that kind and opens; with a key, every page
// passes its HMAC check on several threads (check_page_macs) while its own
// census reads every table (without checking the HMACs of its pages again);
// its schema is `schema`. Its journal mode is then
// set to DELETE, so it stands alone without side files. The structure is left
// to the live file's own integrity check at each start: a copy of a sound
// file whose every page is authentic is sound. Failure texts name the step.
Result<void> check_copy_alone(const std::filesystem::path& copy_path, const platform::SecretKey* key,
                              std::string_view schema);

// The copy at `copy_path` is plain SQLite and passes verify_copy.
Result<void> check_plain_copy(sqlite3* source, const std::filesystem::path& copy_path);

}  // namespace quenby::vault
