#pragma once
// Crockford base32 text, CRC-32 check symbols and the recovery key: the
// text forms in which keys are shown, stored and typed back.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/secret.h"

namespace quenby::vault {

inline constexpr std::string_view kCrockfordAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// 5-bit groups, most significant bit first; no padding, no check symbol.
std::string crockford_encode(std::span<const std::uint8_t> bytes);

// CRC-32 (IEEE 802.3 / zlib).
std::uint32_t crc32_ieee(std::span<const std::uint8_t> bytes);

// The four check symbols of a recovery key: the top 20 bits of the CRC-32.
std::string check_symbols(const platform::SecretKey& key);

// 14 groups of four symbols joined by single blanks (69 characters).
std::string format_recovery_key(const platform::SecretKey& key);

// The key back from what the owner typed, or one of the three error texts.
Result<platform::SecretKey> parse_recovery_key(std::string_view text);

}  // namespace quenby::vault
