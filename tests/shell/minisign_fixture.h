/*
 * Generates an Ed25519 key pair under a chosen id, then derives both texts from it: setting()
 * writes the public half as configuration, sign() uses the secret half for a signature file. Both
 * embed the same id, so texts from two keys differ in id as well as in key. Binary fields are
 * joined first and encoded as one base64 line.
 */
#pragma once
// Makes minisign keys and signature files with libsodium, for the updater's
// tests: what our release signing produces, so the updater can be checked
// against it.
#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

namespace quenby::shell::testing {

inline std::string b64(const void* data, size_t n) {
  // The length macro counts the closing NUL: 3 bytes ask for 5 chars while the text fills 4, so
  // the resize below cuts the string at the NUL.
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), n,
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}
inline std::string b64(const std::string& s) { return b64(s.data(), s.size()); }

struct TestKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> pk{};
  std::array<unsigned char, 64> sk{};

  static TestKey make(unsigned char id_byte) {
    if (sodium_init() < 0) std::abort();
    TestKey k;
    // Eight equal bytes: make(1) gives the id 0101010101010101, which setting() prints in its
    // comment line whatever the id is.
    k.id.fill(id_byte);
    crypto_sign_keypair(k.pk.data(), k.sk.data());
    return k;
  }

  // The updater setting: base64 of the two-line public key file.
  std::string setting() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), 8);
    raw.append(reinterpret_cast<const char*>(pk.data()), 32);
    return b64("untrusted comment: minisign public key 0101010101010101\n" + b64(raw) + "\n");
  }

  // The signature file's text. `prehashed`: "ED" over BLAKE2b-512.
  std::string sign(const std::string& file, const std::string& trusted, bool prehashed = true) const {
    std::array<unsigned char, 64> sig{};
    if (prehashed) {
      unsigned char digest[64];
      crypto_generichash(digest, 64, reinterpret_cast<const unsigned char*>(file.data()), file.size(), nullptr, 0);
      crypto_sign_detached(sig.data(), nullptr, digest, 64, sk.data());
    } else {
      crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                           sk.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(id.data()), 8);
    line.append(reinterpret_cast<const char*>(sig.data()), 64);
    // The second signature covers the first one's 64 raw bytes followed by the trusted text,
    // without its label or newline, so neither can be exchanged alone.
    std::string covered(reinterpret_cast<const char*>(sig.data()), 64);
    covered += trusted;
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(covered.data()),
                         covered.size(), sk.data());
    return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " + trusted +
           "\n" + b64(global.data(), 64) + "\n";
  }
};

}  // namespace quenby::shell::testing
