#pragma once
// The forgotten-PIN exchange: making (or showing again) the owner's reset
// request and applying a typed reset code. The throttle on wrong codes
// keeps its count in the shared state: commands/reset_throttle.h.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "owner_reset/reset_code.h"
#include "owner_reset/reset_keys.h"
#include "platform/secret.h"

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

}  // namespace quenby::owner_reset
