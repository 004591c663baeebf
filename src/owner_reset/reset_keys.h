#pragma once
// The support desk's reset keys (Ed25519 public keys read from the key
// configuration), their short ids, and the check of a reset signature.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "owner_reset/reset_code.h"

namespace quenby::owner_reset {

using ResetKey = std::array<std::uint8_t, 32>;

inline constexpr const char* kNoResetKey = "NO_RESET_KEY: this build cannot reset an owner PIN";

// The usable keys of a key-list text, in line order, without repeats.
std::vector<ResetKey> parse_reset_keys(std::string_view list_text);
// The same over the installed key configuration, read afresh each call.
std::vector<ResetKey> parse_reset_keys();

// 8 upper-case hex digits naming the key in the audit log.
std::string reset_key_id(const ResetKey& key);

// The 33-byte prefix and the request's payload: what the desk signs.
std::array<std::uint8_t, 53> signed_message(const PendingResetRequest& request);

// The first key under which `sig` is a strict Ed25519 signature of the
// request's message.
std::optional<ResetKey> verify_reset_signature(const std::vector<ResetKey>& keys,
                                               const PendingResetRequest& request, const Signature& sig);

}  // namespace quenby::owner_reset
