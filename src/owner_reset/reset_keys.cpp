#include "owner_reset/reset_keys.h"

#include <sodium.h>

#include <algorithm>

#include "escrow/config.h"
#include "escrow/labels.h"
#include "helpers/hex.h"

namespace quenby::owner_reset {

namespace {

// The public half of the well-known test key pair of RFC 8032 (test 1):
// its private half is published, so a list carrying it is never trusted.
constexpr std::string_view kRefusedKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

bool lower_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::vector<ResetKey> parse_reset_keys(std::string_view text) {
  std::vector<ResetKey> keys;
  while (true) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.size() == 68 && line.starts_with("key ") && lower_hex(line.substr(4)) &&
        line.substr(4) != kRefusedKey) {
      auto bytes = vault::hex_decode(line.substr(4));
      ResetKey key;
      std::copy(bytes->begin(), bytes->end(), key.begin());
      // A valid point, not of small order (libsodium also asks for the
      // main subgroup, which every real public key is in).
      if (crypto_core_ed25519_is_valid_point(key.data()) == 1 &&
          std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
    }
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return keys;
}

std::vector<ResetKey> parse_reset_keys() { return parse_reset_keys(escrow::key_config().reset_key_list); }

std::string reset_key_id(const ResetKey& key) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(labels::kResetKeyId.data()),
                            labels::kResetKeyId.size());
  crypto_hash_sha256_update(&st, key.data(), key.size());
  std::array<std::uint8_t, 32> digest;
  crypto_hash_sha256_final(&st, digest.data());
  return vault::hex_upper(std::span(digest).first(4));
}

std::array<std::uint8_t, 53> signed_message(const PendingResetRequest& request) {
  static_assert(labels::kResetMessagePrefix.size() == 33);
  std::array<std::uint8_t, 53> m{};
  std::copy(labels::kResetMessagePrefix.begin(), labels::kResetMessagePrefix.end(), m.begin());
  Payload p = request_payload(request);
  std::copy(p.begin(), p.end(), m.begin() + 33);
  return m;
}

std::optional<ResetKey> verify_reset_signature(const std::vector<ResetKey>& keys,
                                               const PendingResetRequest& request, const Signature& sig) {
  auto m = signed_message(request);
  // libsodium's verification is the strict form: canonical S, no
  // small-order R or key, and R compared by its encoding.
  for (const auto& key : keys)
    if (crypto_sign_verify_detached(sig.data(), m.data(), m.size(), key.data()) == 0) return key;
  return std::nullopt;
}

}  // namespace quenby::owner_reset
