#pragma once
// The owner PIN gate: a right owner PIN opens a 120-second window in which
// the owner-only commands pass; wrong PINs are counted and locked out.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/app.h"

namespace quenby {

inline constexpr const char* kOwnerPinNeeded = "OWNER_PIN_NEEDED: the owner's PIN is needed again";
inline constexpr const char* kWrongOwnerPin = "wrong owner PIN";
inline constexpr const char* kTooManyWrongPins = "too many wrong PINs; wait a little and try again";

// Passes while a confirmation runs. Only reads the gate: every guarded
// command calls it right after its window check, before taking `Db`.
Result<void> require_owner(OwnerGate& gate);
Result<void> require_owner(App& app);

// Checks the PIN against the stored hash of the active owner `user` and
// records the outcome in the gate.
Result<void> confirm_owner(App& app, std::int64_t user, std::string_view pin);

// The stored PIN hash of an active owner: empty text for NULL; a failure for
// no such owner or a database error.
Result<std::string> owner_pin_hash(sqlite3* db, std::int64_t user);

// Hex of either case, two digits per byte.
std::optional<std::vector<std::uint8_t>> decode_pin_hash(std::string_view text);

enum class PinCheck { wrong, right_without_hash, right_by_hash };
// The PIN against a stored "v1:<32 hex>:<64 hex>" text in lower case (empty:
// the user has no PIN); any other text matches no PIN.
PinCheck check_pin(std::string_view stored, std::string_view pin);

}  // namespace quenby
