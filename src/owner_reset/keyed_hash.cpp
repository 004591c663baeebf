/*
 * Computes HMAC-SHA256 with libsodium and PBKDF2 with OpenSSL. hmac_sha256 has no failure path,
 * while pbkdf2_sha256 throws when OpenSSL reports failure, so its callers meet an exception and
 * not a Result.
 */
#include "owner_reset/keyed_hash.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <climits>
#include <stdexcept>

namespace quenby::owner_reset {

Digest hmac_sha256(std::span<const std::uint8_t> key,
                   std::initializer_list<std::span<const std::uint8_t>> pieces) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  // Borders between pieces leave no trace in the hash: "ab", "c" gives the same as "a", "bc". A
  // caller that needs them kept apart must add a separator of its own.
  for (auto p : pieces) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
  Digest out;
  crypto_auth_hmacsha256_final(&st, out.data());
  // The state holds values derived from the key, so it is wiped before its stack space is reused.
  sodium_memzero(&st, sizeof st);
  return out;
}

Digest pbkdf2_sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                     std::uint32_t iterations) {
  // OpenSSL refuses 0 iterations; the first block alone is what 1 gives.
  int iter = iterations == 0 ? 1 : iterations > INT_MAX ? INT_MAX : static_cast<int>(iterations);
  // OpenSSL wants a non-null pointer even for an empty password or salt.
  static const unsigned char kEmpty[1] = {0};
  const char* pass = password.empty() ? reinterpret_cast<const char*>(kEmpty)
                                      : reinterpret_cast<const char*>(password.data());
  const unsigned char* s = salt.empty() ? kEmpty : salt.data();
  Digest out;
  if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(password.size()), s, static_cast<int>(salt.size()), iter,
                        EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    throw std::runtime_error("PBKDF2 failed in the crypto library");
  return out;
}

}  // namespace quenby::owner_reset
