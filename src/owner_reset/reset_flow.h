#pragma once
// The forgotten-PIN exchange: making (or showing again) the owner's reset
// request, applying a typed reset code, and the throttle on wrong codes.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "lib/state.h"
#include "owner_reset/reset_code.h"
#include "owner_reset/reset_keys.h"

namespace quenby::owner_reset {

Result<PendingResetRequest> make_reset_request(const std::filesystem::path& folder,
                                               const platform::SecretKey* sealing_key, sqlite3* db,
                                               std::int64_t user, std::string_view made, std::string_view at);

Result<void> apply_owner_reset(const std::filesystem::path& folder, const platform::SecretKey* sealing_key,
                               sqlite3* db, const std::vector<ResetKey>& keys, std::int64_t user,
                               std::string_view code, std::string_view new_pin, std::string_view at);

// True also when the audit log cannot be read: such a request is never used.
bool request_already_used(sqlite3* db, const Nonce& nonce);
void log_reset_failure(sqlite3* db, std::int64_t user, std::string_view at);

// Whole seconds left of the user's lockout, at least 1; none when free.
std::optional<std::int64_t> reset_lock_remaining(const ResetGateState& gate, std::int64_t user,
                                                 platform::Instant now);
void record_reset_attempt(ResetGateState& gate, std::int64_t user, platform::Instant now,
                          const Result<void>& outcome);

}  // namespace quenby::owner_reset
