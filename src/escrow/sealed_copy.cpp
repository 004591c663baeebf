/*
 * Seals a database key for the support desk's X25519 public key and turns the sealed copy into
 * text and back. seal_key derives a scalar from the key, agrees a shared point with the support
 * key, stretches that into a pad, then hides the key under the pad and adds a tag. The ids tell
 * which key is inside and whom it is for. usable_support_key decides whether the configured key
 * may be used, and parse_sealed_copy_text undoes sealed_copy_text, allowing for typed input with
 * stray blanks and hyphens.
 */
#include "escrow/sealed_copy.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "escrow/config.h"
#include "escrow/labels.h"
#include "helpers/crockford.h"
#include "helpers/hex.h"

namespace quenby::escrow {

namespace {

constexpr std::string_view kTag = "QNB2";
// 95 bytes are 760 bits, and at 5 bits a symbol that is exactly 152 with none left over.
constexpr std::size_t kSymbols = 152;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Never sealed for: the two public keys of RFC 7748's X25519 test vectors
// (section 6.1), whose private halves are published, and the base point,
// for which the shared point would be the copy's own ephemeral key.
constexpr std::string_view kRefusedKeys[] = {
    "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
    "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
    "0900000000000000000000000000000000000000000000000000000000000000",
};

// Any scalar does: clamping makes it a multiple of 8, so every point of
// small order goes to the all-zero result.
constexpr std::uint8_t kSmallOrderProbe[32] = {
    0x51, 0x75, 0x65, 0x6e, 0x62, 0x79, 0x20, 0x73, 0x6d, 0x61, 0x6c, 0x6c, 0x2d, 0x6f, 0x72, 0x64,
    0x65, 0x72, 0x20, 0x70, 0x72, 0x6f, 0x62, 0x65, 0x20, 0x73, 0x63, 0x61, 0x6c, 0x61, 0x72, 0x21};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

// Unicode White_Space.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// One code point from the front of `s` with its UTF-8 bytes; a byte that
// does not start a valid sequence stands alone as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& len) {
  // `s` must not be empty. `len` stays 1 until the whole sequence has passed, so after a bad byte
  // the caller goes on at the very next one.
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  len = 1;
  if (c0 < 0x80) return c0;
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  // The lead byte gives the length, its own payload bits and the smallest value that length may
  // carry; `min` later refuses overlong forms such as C0 80.
  if ((c0 & 0xE0) == 0xC0) n = 2, cp = c0 & 0x1F, min = 0x80;
  else if ((c0 & 0xF0) == 0xE0) n = 3, cp = c0 & 0x0F, min = 0x800;
  else if ((c0 & 0xF8) == 0xF0) n = 4, cp = c0 & 0x07, min = 0x10000;
  else return 0xFFFD;
  if (s.size() < n) return 0xFFFD;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    // Six bits from each following byte: E1 9E 80 goes 1, 5E, 1780 in hex.
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  len = n;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Crockford symbol value, with I/L read as 1 and O as 0; -1 otherwise
// (U included). Takes upper-case input.
int symbol_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  switch (c) {
    case 'I': case 'L': return 1;
    case 'O': return 0;
    case 'U': return -1;
    default: break;
  }
  if (c >= 'A' && c <= 'Z') {
    auto pos = vault::kCrockfordAlphabet.find(static_cast<char>(c));
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
  }
  return -1;
}

std::array<std::uint8_t, 32> sha256_parts(std::string_view label, std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, bytes_of(label).data(), label.size());
  crypto_hash_sha256_update(&st, data.data(), data.size());
  crypto_hash_sha256_final(&st, out.data());
  sodium_memzero(&st, sizeof st);  // it has seen the database key
  return out;
}

}  // namespace

SupportKeyId SealedCopy::support_key_id() const {
  SupportKeyId id{};
  std::copy_n(bytes.begin() + 1, id.size(), id.begin());
  return id;
}

KeyId SealedCopy::key_id() const {
  KeyId id{};
  std::copy_n(bytes.begin() + 5, id.size(), id.begin());
  return id;
}

// One digest cut to the id's length. It names the key in file names and in the copy, so the same
// key must keep giving the same id.
KeyId key_id(const platform::SecretKey& key) {
  auto digest = sha256_parts(labels::kKeyId, key.span());
  KeyId id{};
  std::copy_n(digest.begin(), id.size(), id.begin());
  return id;
}

std::string key_id_name(const KeyId& id) { return vault::crockford_encode(id); }

std::string key_id_text(const KeyId& id) {
  // Eight symbols become two groups of four, as in 0123-4567.
  std::string s = key_id_name(id);
  s.insert(4, 1, '-');
  return s;
}

SupportKeyId support_key_id(const PublicKey& key) {
  auto digest = sha256_parts(labels::kSupportKeyId, key);
  SupportKeyId id{};
  std::copy_n(digest.begin(), id.size(), id.begin());
  return id;
}

std::string support_key_id_text(const SupportKeyId& id) { return vault::hex_upper(id); }

std::optional<PublicKey> parse_support_key_hex(std::string_view text) {
  text = trim_ascii(text);
  if (text.size() != 64) return std::nullopt;
  auto raw = vault::hex_decode(text);
  if (!raw || raw->size() != 32) return std::nullopt;
  PublicKey key{};
  std::copy(raw->begin(), raw->end(), key.begin());
  // X25519 ignores the top bit, so a key with it set would be a second spelling of the same point
  // with another id.
  if (key[31] & 0x80) return std::nullopt;
  // At or above 2^255 - 19: 7F, thirty FFs, then a last digit of at least ED.
  if (key[31] == 0x7F && key[0] >= 0xED && std::all_of(key.begin() + 1, key.begin() + 31, [](auto b) {
        return b == 0xFF;
      }))
    return std::nullopt;
  std::array<std::uint8_t, 32> q{};
  // libsodium answers an all-zero result with -1; such a key would give every sealing the same
  // shared point.
  int rc = crypto_scalarmult(q.data(), kSmallOrderProbe, key.data());
  if (rc != 0 || sodium_is_zero(q.data(), q.size())) return std::nullopt;
  return key;
}

std::optional<PublicKey> usable_support_key(std::string_view key_hex, std::string_view check_text) {
  auto key = parse_support_key_hex(key_hex);
  if (!key) return std::nullopt;
  // The check text is the key's own id, so a mistyped digit in the key, or a check belonging to
  // another key, almost surely shows as a mismatch.
  std::string expected = support_key_id_text(support_key_id(*key));
  std::string check(trim_ascii(check_text));
  for (char& c : check)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (check != expected) return std::nullopt;
  for (auto refused : kRefusedKeys) {
    auto r = parse_support_key_hex(refused);
    if (r && *r == *key) return std::nullopt;
  }
  return key;
}

std::optional<PublicKey> usable_support_key() {
  KeyConfig cfg = key_config();
  if (!cfg.support_key || !cfg.support_key_check) return std::nullopt;
  return usable_support_key(*cfg.support_key, *cfg.support_key_check);
}

std::array<std::uint8_t, 32> hmac_sha256_parts(std::span<const std::uint8_t> key,
                                               std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::array<std::uint8_t, 32> out{};
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  // Parts run together with no lengths between them, so the tag is over their joined bytes;
  // seal_key's label and 79 bytes are both of fixed size.
  for (auto p : parts) crypto_auth_hmacsha256_update(&st, p.data(), p.size());
  crypto_auth_hmacsha256_final(&st, out.data());
  sodium_memzero(&st, sizeof st);
  return out;
}

Result<void> hkdf_sha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
                         std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  // OpenSSL wipes its PRK and output blocks when the context is freed.
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) return fail("HKDF-SHA256 is not available in this crypto library");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  EVP_KDF_free(kdf);
  if (!ctx) return fail("HKDF-SHA256 could not be set up");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(ikm.data()), ikm.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size()),
      OSSL_PARAM_construct_end(),
  };
  int rc = EVP_KDF_derive(ctx, out.data(), out.size(), params);
  EVP_KDF_CTX_free(ctx);
  if (rc != 1) {
    // A failed derivation may have filled part of the output; the caller gets zeros and the
    // failure.
    sodium_memzero(out.data(), out.size());
    return fail("HKDF-SHA256 failed");
  }
  return {};
}

Result<SealedCopy> seal_key(const platform::SecretKey& key, const PublicKey& support_key) {
  auto info_eph = bytes_of(labels::kEphemeral);
  auto info_seal = bytes_of(labels::kSealing);

  platform::SecretBytes<32> scalar;
  // No random numbers: the scalar comes from the database key and the support key, so sealing the
  // same pair again gives the same bytes. write_recovery_request relies on this to leave an
  // up-to-date file as it is.
  TRY_VOID(hkdf_sha256(key.span(), support_key, info_eph, scalar.span()));

  PublicKey eph_public{};
  crypto_scalarmult_base(eph_public.data(), scalar.data());

  platform::SecretBytes<32> shared;
  // The desk reaches the same point from its private key and the ephemeral public key stored in
  // the copy.
  int rc = crypto_scalarmult(shared.data(), scalar.data(), support_key.data());
  scalar.wipe();
  // libsodium answers -1 exactly when the result is the all-zero point.
  if (rc != 0 || sodium_is_zero(shared.data(), shared.size())) return fail(kWeakSupportKey);

  // The ephemeral key first, then the support key, 32 bytes each. Whoever opens the copy must
  // build the same salt in this order, or the pad comes out different.
  std::array<std::uint8_t, 64> salt{};
  std::copy(eph_public.begin(), eph_public.end(), salt.begin());
  std::copy(support_key.begin(), support_key.end(), salt.begin() + 32);
  // The first half of the pad hides the key, the second half is the tag's HMAC key.
  platform::SecretBytes<64> pad;
  TRY_VOID(hkdf_sha256(shared.span(), salt, info_seal, pad.span()));
  shared.wipe();

  SealedCopy copy;
  auto& b = copy.bytes;
  b[0] = SealedCopy::kVersion;
  auto sid = support_key_id(support_key);
  std::copy(sid.begin(), sid.end(), b.begin() + 1);
  auto kid = key_id(key);
  std::copy(kid.begin(), kid.end(), b.begin() + 5);
  std::copy(eph_public.begin(), eph_public.end(), b.begin() + 15);
  // Bytes 47 to 78. XOR with the same pad bytes gives the key back. The pad depends on the key
  // through the scalar, so another key gets another pad.
  for (std::size_t i = 0; i < 32; ++i) b[47 + i] = key.data()[i] ^ pad.data()[i];

  // Taken after the bytes before it are filled, since it covers them: version, ids, ephemeral key
  // and hidden key. The first 16 of its 32 bytes fill 79 to 94.
  auto tag = hmac_sha256_parts(pad.span().subspan<32, 32>(), {info_seal, std::span(b).first(79)});
  std::copy_n(tag.begin(), 16, b.begin() + 79);
  pad.wipe();
  return copy;
}

std::string sealed_copy_compact_text(const SealedCopy& copy) {
  std::string out(kTag);
  out += vault::crockford_encode(copy.bytes);
  return out;
}

std::string sealed_copy_text(const SealedCopy& copy) {
  std::string symbols = vault::crockford_encode(copy.bytes);
  std::string out(kTag);
  out.reserve(kTag.size() + symbols.size() + symbols.size() / 4);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (i % 4 == 0) out += ' ';
    out += symbols[i];
  }
  return out;
}

Result<SealedCopy> parse_sealed_copy_text(std::string_view text) {
  // Keep every code point but white space, "-" and "."; upper-case ASCII.
  std::u32string kept;
  // Code points, not bytes, are kept, so that an error can quote a whole character and the count
  // is of characters. One byte yields at most one code point, so this is enough room.
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    char32_t cp = next_code_point(text.substr(i), len);
    i += len;
    if (is_unicode_space(cp) || cp == '-' || cp == '.') continue;
    if (cp >= 'a' && cp <= 'z') cp = cp - 'a' + 'A';
    kept.push_back(cp);
  }
  // Checked after upper-casing and dropping separators, so "qnb-2" passes too.
  if (kept.size() < kTag.size() || !std::equal(kTag.begin(), kTag.end(), kept.begin()))
    return fail("a recovery request starts with QNB2");

  std::u32string_view rest(kept);
  rest.remove_prefix(kTag.size());
  for (char32_t c : rest) {
    if (symbol_value(c) < 0) {
      std::string t = "\"";
      append_utf8(t, c);
      t += "\" is not a character used in recovery requests";
      return fail(std::move(t));
    }
  }
  if (rest.size() != kSymbols)
    return fail("a recovery request has 152 letters and digits after QNB2; this has " + std::to_string(rest.size()));

  SealedCopy copy;
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t n = 0;
  for (char32_t c : rest) {
    // Symbols worth 1 and 18 make 50 in ten bits: byte 12 goes out and the low two bits, value 2,
    // wait for the next symbol.
    acc = (acc << 5) | static_cast<std::uint32_t>(symbol_value(c));
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      copy.bytes[n++] = static_cast<std::uint8_t>(acc >> bits);
      acc &= (1u << bits) - 1;
    }
  }
  // Of the decoded bytes only the version is judged here; checking the tag takes the pad, which
  // comes from the shared point.
  if (copy.bytes[0] != SealedCopy::kVersion)
    return fail("this recovery request is damaged (check the first groups), or comes from a newer Quenby");
  return copy;
}

}  // namespace quenby::escrow
