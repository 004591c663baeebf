#pragma once
// The updater's pure logic: endpoint templates, release descriptions,
// version order and minisign signatures. No network, no GTK.
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenby::shell {

// What the placeholders of an endpoint stand for on this machine.
struct UpdateTarget {
  std::string target;           // the operating system, e.g. "linux"
  std::string arch;             // e.g. "x86_64"
  std::string current_version;  // the program's version, e.g. "2.1.5"
  std::string bundle_type;
};
// This machine's target and architecture with the given version.
UpdateTarget this_platform(std::string current_version);

// Fills "{{target}}", "{{arch}}", "{{current_version}}" and
// "{{bundle_type}}", also in their URL-escaped form ("%7B%7Btarget%7D%7D").
std::string fill_endpoint(std::string_view endpoint, const UpdateTarget& t);

// Orders two version texts (semantic versions, one leading "v" allowed):
// <0, 0 or >0. Fails when either is not a version.
Result<int> compare_versions(std::string_view a, std::string_view b);

// One release as a release description offers it for this platform.
struct Release {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the minisign signature file, as text or base64
  nlohmann::json raw;     // the description as received
};

// Reads a release description: either the dynamic form (version, url,
// signature at the top) or the static one (a "platforms" map keyed
// "<target>-<arch>"). The download address must be https unless
// `allow_http` (never set by the program).
Result<Release> parse_release(std::string_view body, const UpdateTarget& t, bool allow_http = false);

// A minisign public key: its 8-byte id and the Ed25519 key.
struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};
// The configured form: base64 of the two-line public key file.
Result<MinisignKey> parse_minisign_pubkey(std::string_view base64_file);

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature is over BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};
};
// The signature file, given as its text or as base64 of its text.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key must be the signature's key and the global signature must cover
// the trusted comment. Needs no file, so a check can answer it early.
Result<void> verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig);
// The full check: the trusted comment, then the file's own signature.
Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view file);

}  // namespace quenby::shell
