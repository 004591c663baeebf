#pragma once
// Fixed labels mixed into hashes, derivations and the key protection.
// Every file this program has written depends on these exact bytes: they
// must never change once files exist. A new format gets a new label.
#include <string_view>

namespace quenby::labels {

// SHA-256(label || database key)[0..5]: the key id.
inline constexpr std::string_view kKeyId = "Quenby database key id 1";
// SHA-256(label || support public key)[0..4]: the support key id.
inline constexpr std::string_view kSupportKeyId = "Quenby support key id, version 1";
// HKDF info for the sealed copy's ephemeral scalar.
inline constexpr std::string_view kEphemeral = "Quenby sealed copy: ephemeral key v2";
// HKDF info for the sealed copy's pad, and the first part of its tag.
inline constexpr std::string_view kSealing = "Quenby sealed copy: pad v2";
// Associated data (the optional entropy of the Windows form) of the
// protection of the key file's key for the current user.
inline constexpr std::string_view kKeyProtection = "Quenby key file, user scope, v1";
// SHA-256(label || reset public key)[0..4]: the reset key id.
inline constexpr std::string_view kResetKeyId = "Quenby owner reset signing key id v1";
// Prefix of the message the support desk signs for an owner PIN reset; the
// desk's signing tool uses the same bytes.
inline constexpr std::string_view kResetMessagePrefix = "Quenby owner PIN reset request v1";

static_assert(kKeyId.size() == 24);
static_assert(kSupportKeyId.size() == 32);
static_assert(kEphemeral.size() == 36);
static_assert(kSealing.size() == 26);
static_assert(kKeyProtection.size() == 31);
static_assert(kResetKeyId.size() == 36);
static_assert(kResetMessagePrefix.size() == 33);

}  // namespace quenby::labels
