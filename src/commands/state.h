#pragma once
// The state every command shares: the open database and the two gates.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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

// Registered in this order at start-up.
struct SharedState {
  Db db;
  OwnerGate owner_gate;
  ResetGate reset_gate;
};

}  // namespace quenby
