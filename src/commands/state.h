#pragma once
// The state every command shares: the open database and the two gates.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/guarded.h"
#include "platform/clock.h"
#include "platform/secret.h"
#include "vault/connection.h"

namespace quenby {

// What one opening did, shown until the page confirms it.
struct OpenReport {
  std::optional<std::string> adopted;
  bool converted = false;
  bool escrow_made = false;
};

struct OpenDatabase {
  vault::Connection connection;
  std::optional<platform::SecretKey> db_key;
  bool recovery_saved = false;
  bool escrowed = false;
  bool escrow_full = false;
  std::optional<std::string> escrow_error;
  std::optional<OpenReport> report;

  OpenDatabase() = default;
  OpenDatabase(OpenDatabase&&) = default;
  OpenDatabase& operator=(OpenDatabase&&) = delete;
  // The connection is closed before the key is wiped, so nothing can still
  // be using the key while it is overwritten.
  ~OpenDatabase() {
    connection.close();
    db_key.reset();
  }
};

struct OwnerGateState {
  std::optional<platform::Instant> confirmed_until;
  std::optional<platform::Instant> lockout_until;
  std::uint32_t failures = 0;
};

struct ResetAttempts {
  std::uint32_t failures = 0;
  std::optional<platform::Instant> lockout_until;
};

struct ResetGateState {
  std::map<std::int64_t, ResetAttempts> attempts;
};

using Db = Guarded<std::optional<OpenDatabase>>;
using OwnerGate = Guarded<OwnerGateState>;
using ResetGate = Guarded<ResetGateState>;

inline constexpr const char* kDatabaseNotOpen = "database is not open";
// The owner PIN's gate and reset commands answer it with "the".
inline constexpr const char* kTheDatabaseNotOpen = "the database is not open";
// An export inside the page's open transaction cannot detach its copy again,
// so copies of the serving connection wait until no transaction is open.
inline constexpr const char* kDatabaseBusy = "the database is busy; try again in a moment";

// The open database in the value `Db` guards (the caller holds the lock), or
// `not_open` when none is open.
Result<OpenDatabase*> open_database(std::optional<OpenDatabase>& db, const char* not_open = kDatabaseNotOpen);

// The open database with no transaction of the page's open on it, for the
// steps that copy the serving connection.
Result<OpenDatabase*> idle_database(std::optional<OpenDatabase>& db);

// Registered in this order at start-up.
struct SharedState {
  Db db;
  OwnerGate owner_gate;
  ResetGate reset_gate;
};

}  // namespace quenby
