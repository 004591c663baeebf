#pragma once
// The owner PIN rule and the storing of a new owner PIN after a reset, with
// the two checks and the audit row the reset commands share.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenby::owner_reset {

inline constexpr const char* kBadPin =
    "BAD_PIN: an owner PIN is 6 to 8 digits, not one digit repeated and not a straight run";
inline constexpr const char* kNotAnOwner = "NOT_AN_OWNER: this is not an active owner with a PIN";

// 6 to 8 ASCII digits, not all alike, not a straight run up or down
// (wrapping 9 to 0 and 0 to 9).
bool owner_pin_ok(std::string_view pin);

// The name of an active owner who has a PIN.
std::optional<std::string> active_owner_name(sqlite3* db, std::int64_t user);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" by shape only.
bool is_iso_timestamp(std::string_view text);

// The page's PIN hash: "v1:" salt hex ":" PBKDF2 hex (60000 iterations).
Result<std::string> make_pin_hash(std::string_view pin);

// One audit row of the reset for the owner `user`: no signed-in user, the
// entity 'users', and no hash yet (the page seals it later).
Result<void> write_reset_audit_row(sqlite3* db, std::string_view action, std::int64_t user, std::string_view at,
                                   std::string_view detail);

// Stores the new PIN, lifts the owner's lockouts and writes the audit row,
// in one transaction.
Result<void> set_owner_pin(sqlite3* db, std::int64_t user, std::string_view pin, std::string_view at,
                           std::string_view note);

}  // namespace quenby::owner_reset
