#pragma once
// HMAC-SHA256 and PBKDF2-HMAC-SHA256: the keyed hashes of PIN checks, new
// PIN hashes and the seal of pending reset files. No state.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace quenby::owner_reset {

using Digest = std::array<std::uint8_t, 32>;

// HMAC-SHA256 over the pieces in order, as if they were one string; a key
// of any length (one over 64 bytes is hashed first).
Digest hmac_sha256(std::span<const std::uint8_t> key,
                   std::initializer_list<std::span<const std::uint8_t>> pieces);

// PBKDF2 with HMAC-SHA256, one 32-byte block. 0 iterations count as 1.
Digest pbkdf2_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                     std::uint32_t iterations);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace quenby::owner_reset
