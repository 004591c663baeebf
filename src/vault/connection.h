#pragma once
// The keyed SQLCipher connection: opening with a raw key, the serving
// connection's hardening and authorizer, internal mode, and the wording of
// SQLite's failures.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/result.h"
#include "platform/secret.h"

namespace quenby::vault {

// One SQLite handle; closing finalizes whatever is still prepared on it.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept {
    if (this != &o) {
      close();
      db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
  }
  ~Connection() { close(); }

  void close();
  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* s) : s_(s) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept {
    if (this != &o) {
      finalize();
      s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
  }
  ~Statement() { finalize(); }
  void finalize() {
    if (s_) sqlite3_finalize(std::exchange(s_, nullptr));
  }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// The text of a failure SQLite reported on `db` with result code `rc`.
// `sql` is given for failures while preparing, so that a fault SQLite can
// place is named with its offset.
std::string sqlite_failure_text(sqlite3* db, int rc, const std::string* sql = nullptr);
// "Wrong number of parameters passed to query. Got G, needed N"
std::string param_count_text(long long got, long long needed);

// Prepares the first statement of `sql` (the rest is ignored).
Result<Statement> prepare(sqlite3* db, const std::string& sql);

// An identifier for SQL text: in double quotes, inner quotes doubled.
std::string quoted_identifier(std::string_view name);

// Runs a parameterless statement to its end, discarding rows.
Result<void> run_statement(sqlite3* db, const std::string& sql);

struct WrongKey {};
struct NoCipher {};
struct OpenFailed {
  std::string text;
};
using OpenFailure = std::variant<WrongKey, NoCipher, OpenFailed>;
std::string open_failure_text(const OpenFailure& f);

struct OpenOutcome {
  Connection connection;
  std::optional<OpenFailure> failure;
  bool ok() const { return !failure.has_value(); }
};

// Opens `path` with the raw 32-byte key and proves that the library
// encrypts and that the key opens the file.
OpenOutcome open_with_key(const std::filesystem::path& path, const platform::SecretKey& key,
                          bool read_only);

// The serving connection's page cache, in KiB. Every page that misses it is
// decrypted and its HMAC checked again.
inline constexpr int kServingCacheKiB = 64 * 1024;

// Busy timeout, WAL, synchronous NORMAL, untrusted schema, the serving cache,
// the authorizer and no attached databases. On failure the connection is closed.
Result<Connection> harden_connection(Connection conn);

int sql_authorizer(void* user, int action, const char* arg1, const char* arg2, const char* db_name,
                   const char* trigger);

// While true, the authorizer lets everything pass (the backend's own
// backup and export steps).
extern std::atomic<bool> internal_mode;

// Lifts the authorizer and allows two attached databases until it ends.
class InternalMode {
 public:
  explicit InternalMode(sqlite3* db);
  InternalMode(const InternalMode&) = delete;
  InternalMode& operator=(const InternalMode&) = delete;
  ~InternalMode();

 private:
  sqlite3* db_;
};

}  // namespace quenby::vault
