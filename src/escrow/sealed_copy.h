#pragma once
// The support desk's way back to a database key: key ids, the configured
// support key and its checks, the deterministic sealing of a key into a
// 95-byte sealed copy, and that copy's "QNB2" text forms.
//
// Everything here is a pure function of its arguments and the installed key
// configuration (escrow/config.h); no files, no shared mutable state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/secret.h"

namespace quenby::escrow {

using KeyId = std::array<std::uint8_t, 5>;
using SupportKeyId = std::array<std::uint8_t, 4>;
using PublicKey = std::array<std::uint8_t, 32>;  // X25519, little-endian u

// Layout of the 95 bytes:
//   0 version (2) | 1..4 support key id | 5..9 key id | 10..14 zero |
//   15..46 ephemeral public key | 47..78 key XOR pad | 79..94 tag
struct SealedCopy {
  static constexpr std::size_t kSize = 95;
  static constexpr std::uint8_t kVersion = 2;
  std::array<std::uint8_t, kSize> bytes{};

  std::uint8_t version() const { return bytes[0]; }
  SupportKeyId support_key_id() const;
  KeyId key_id() const;
  std::span<const std::uint8_t, 32> ephemeral_public() const { return std::span(bytes).subspan<15, 32>(); }
  std::span<const std::uint8_t, 32> sealed_key() const { return std::span(bytes).subspan<47, 32>(); }
  std::span<const std::uint8_t, 16> tag() const { return std::span(bytes).subspan<79, 16>(); }

  bool operator==(const SealedCopy&) const = default;
};

// First 5 bytes of SHA-256 over the key-id label and the key.
KeyId key_id(const platform::SecretKey& key);
// "ABCD-EFGH": the 8 Crockford symbols of the id with "-" after the fourth.
std::string key_id_text(const KeyId& id);
// The same 8 symbols without the "-", as file names carry them.
std::string key_id_name(const KeyId& id);

// First 4 bytes of SHA-256 over the support-key-id label and the key.
SupportKeyId support_key_id(const PublicKey& key);
// 8 upper-case hexadecimal digits.
std::string support_key_id_text(const SupportKeyId& id);

// A 64-digit hex text as an X25519 public key; none when it is not exactly
// 64 hex digits (after trimming), has the top bit set, is not below the
// field prime, or is a point of small order.
std::optional<PublicKey> parse_support_key_hex(std::string_view text);

// The support key of the installed key configuration, or none when it is
// absent, does not parse, fails its check text or is one of the refused
// keys. None: the build seals nothing.
std::optional<PublicKey> usable_support_key();
// The same decision over the given texts (the configuration's fields).
std::optional<PublicKey> usable_support_key(std::string_view key_hex, std::string_view check_text);

// HMAC-SHA256 keyed with `key` (at most 64 bytes) over the parts in order.
// The caller wipes the answer when it is secret.
std::array<std::uint8_t, 32> hmac_sha256_parts(std::span<const std::uint8_t> key,
                                               std::initializer_list<std::span<const std::uint8_t>> parts);

// HKDF-SHA256 (RFC 5869), extract then expand, filling all of `out`
// (at least 32 bytes). Fails only when the crypto library does.
Result<void> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                         std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

inline constexpr const char* kWeakSupportKey = "the support key in this build cannot be used (a weak point)";

// Seals the key for the support key. Deterministic: the same key and
// support key always give the same 95 bytes.
Result<SealedCopy> seal_key(const platform::SecretKey& key, const PublicKey& support_key);

// "QNB2" and 38 groups of four symbols, each group after one blank (194).
std::string sealed_copy_text(const SealedCopy& copy);
// "QNB2" followed directly by the 152 symbols (156): the key file's form.
std::string sealed_copy_compact_text(const SealedCopy& copy);

// Reads either form (blanks, line ends, "-" and "." anywhere are skipped,
// case is ignored). Checks the tag, the characters, their count and the
// version byte, in that order; nothing else is verified.
Result<SealedCopy> parse_sealed_copy_text(std::string_view text);

}  // namespace quenby::escrow
