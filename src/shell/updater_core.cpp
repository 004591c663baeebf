/*
 * Does the updater's work that needs no network: filling endpoint templates, ranking versions,
 * reading a release description and checking minisign signatures. Text from outside is parsed into
 * Release, MinisignKey and MinisignSignature values, with lengths and markers tested before bytes
 * are copied. The verify functions then work on those values alone. Nothing is kept between calls,
 * and bad input comes back as a failure with a message for the user.
 */
#include "shell/updater_core.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "commands/json_read.h"
#include "shell/context.h"

namespace quenby::shell {

namespace {

using Json = nlohmann::json;

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Four characters give three bytes, and the extra 3 leave room for a tail: 56 characters get 45
// bytes of space for the 42 they can hold. Characters in `ignore` are skipped; null skips none.
std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text, const char* ignore) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  // Given an end pointer, sodium stops at the first foreign character and still reports success.
  // Comparing `end` with the end of the text is what rejects trailing rubbish.
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), ignore, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The lines of a text file; a CR before the LF is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // The views point into `text`. A final newline adds no empty line: "a\n\nb\n" gives "a", "" and
  // "b".
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return out;
}

// The untrusted prefix is only a marker, but the trusted one is cut off to get the signed text, so
// its space belongs to it. With the space left in, " v1" would be checked instead of "v1" and
// fail.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The search goes on behind the inserted text, so a value that contains `from` is not replaced
// again. `from` must not be empty, as an empty one is found everywhere.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// Replaces `name` given as "{{name}}" or URL-escaped, in either hex case.
std::string fill(std::string s, std::string_view name, std::string_view value) {
  const std::string plain = "{{" + std::string(name) + "}}";
  s = replace_all(std::move(s), plain, value);
  const std::string escaped = "%7B%7B" + std::string(name) + "%7D%7D";
  // The search runs on the lower-case copy and the edits on both strings, which keeps their
  // offsets equal. This finds mixed forms such as "%7b%7Btarget%7D%7d".
  std::string lower = s;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string escaped_lower = escaped;
  std::transform(escaped_lower.begin(), escaped_lower.end(), escaped_lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (size_t at = 0; (at = lower.find(escaped_lower, at)) != std::string::npos;) {
    s.replace(at, escaped.size(), value);
    lower.replace(at, escaped.size(), value);
    at += value.size();
  }
  return s;
}

int compare_identifiers(std::string_view a, std::string_view b) {
  auto numeric = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Comparing lengths first ranks numbers of any size without conversion or overflow: "9" is
    // below "10" because it is shorter. This relies on there being no leading zeros.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers rank lower
  // Byte order, so capitals come before small letters: "Beta" is below "alpha".
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Drops one leading "v", so "v1.2.3" reads as 1.2.3, and turns the parser's exception into a
// failure that quotes the text as given.
Result<SemVer> version_of(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s[0] == 'v') s.erase(0, 1);
  try {
    return parse_semver(s);
  } catch (const std::exception&) {
    return fail("\"" + std::string(text) + "\" is not a version");
  }
}

bool is_https(const std::string& url) { return url.rfind("https://", 0) == 0; }

}  // namespace

// Chosen when the program is built, so it names the build and not the machine: an i686 build on a
// 64-bit system still asks for i686 packages.
UpdateTarget this_platform(std::string current_version) {
  UpdateTarget t;
#if defined(_WIN32)
  t.target = "windows";
#elif defined(__APPLE__)
  t.target = "darwin";
#else
  t.target = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  t.arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  t.arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  t.arch = "i686";
#else
  t.arch = "unknown";
#endif
  t.current_version = std::move(current_version);
  // This platform has no installer format of ours.
  t.bundle_type = "unknown";
  return t;
}

// For example, "{{target}}/{{arch}}?v={{current_version}}" becomes "linux/x86_64?v=1.4.0". Unknown
// placeholders stay as they are.
std::string fill_endpoint(std::string_view endpoint, const UpdateTarget& t) {
  std::string s(endpoint);
  s = fill(std::move(s), "current_version", t.current_version);
  s = fill(std::move(s), "target", t.target);
  s = fill(std::move(s), "arch", t.arch);
  s = fill(std::move(s), "bundle_type", t.bundle_type);
  return s;
}

Result<int> compare_versions(std::string_view a, std::string_view b) {
  TRY_ASSIGN(SemVer x, version_of(a));
  TRY_ASSIGN(SemVer y, version_of(b));
  // The first differing number decides: 1.10.0 against 1.9.3 gives 1, as 10 is above 9.
  for (auto [p, q] : {std::pair{x.major, y.major}, {x.minor, y.minor}, {x.patch, y.patch}})
    if (p != q) return p < q ? -1 : 1;
  // A pre-release ranks below its release; build metadata does not count.
  if (x.pre_release.empty() || y.pre_release.empty())
    return x.pre_release.empty() == y.pre_release.empty() ? 0 : (x.pre_release.empty() ? 1 : -1);
  std::string_view pa = x.pre_release, pb = y.pre_release;
  for (;;) {
    size_t da = pa.find('.'), db = pb.find('.');
    // Identifiers are compared pair by pair: for "beta.2" and "beta.11" the first pair ties, then
    // 2 ranks below 11.
    if (int c = compare_identifiers(pa.substr(0, da), pb.substr(0, db))) return c;
    // When one side runs out first it ranks lower, so "beta" is below "beta.1". Both running out
    // together means equal.
    if (da == std::string_view::npos || db == std::string_view::npos)
      return da == db ? 0 : (da == std::string_view::npos ? -1 : 1);
    pa = pa.substr(da + 1);
    pb = pb.substr(db + 1);
  }
}

Result<Release> parse_release(std::string_view body, const UpdateTarget& t, bool allow_http) {
  Release r;
  if (read_json(body, r.raw) == JsonRead::too_deep) return fail(too_deep_text("the release description"));
  const Json& j = r.raw;
  if (j.is_discarded() || !j.is_object()) return fail("the release description is not a JSON object");
  // A value of the wrong type counts as missing: numeric notes become empty, while a numeric
  // version is refused.
  auto text = [](const Json& o, const char* key) -> std::optional<std::string> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text(j, "version");
  if (!version) return fail("the release description names no version");
  // Checked already here so that Updater::check can move on to its next endpoint; a failure in its
  // later comparison would end the check. The text is stored as written, with any "v".
  TRY_VOID(version_of(*version));
  r.version = *version;
  r.notes = text(j, "notes").value_or("");
  r.pub_date = text(j, "pub_date");

  // The top level serves as the entry only if it has both a url and a signature as strings.
  // Otherwise both come from the platform's entry, such as "linux-x86_64", and are never mixed.
  const Json* entry = &j;
  if (!text(j, "url") || !text(j, "signature")) {
    const std::string key = t.target + "-" + t.arch;
    auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object() || !platforms->contains(key))
      return fail("the release description has no package for " + key);
    // Indexing a const object needs an existing key, which the contains() test above ensures.
    entry = &(*platforms)[key];
    if (!entry->is_object()) return fail("the release description's entry for " + key + " is not an object");
  }
  auto url = text(*entry, "url");
  auto signature = text(*entry, "signature");
  if (!url || url->empty()) return fail("the release description names no download address");
  if (!signature || signature->empty()) return fail("the release description carries no signature");
  if (!is_https(*url) && !(allow_http && url->rfind("http://", 0) == 0))
    return fail("the download address is not https: " + *url);
  r.url = *url;
  r.signature = *signature;
  return r;
}

// There are two layers of base64: the configured text encodes the whole key file, and that file's
// second line encodes the key itself.
Result<MinisignKey> parse_minisign_pubkey(std::string_view base64_file) {
  if (sodium_init() < 0) return fail("the cryptography library did not start");
  std::string_view given = trim(base64_file);
  if (given.empty()) return fail("no updater public key is configured");
  auto file = from_base64(given, " \t\r\n");
  if (!file) return fail("the updater public key is not base64");
  std::string text(file->begin(), file->end());
  auto lines = lines_of(text);
  if (lines.size() < 2 || lines[0].rfind(kUntrusted, 0) != 0)
    return fail("the updater public key is not a minisign public key file");
  // The 42 bytes are the "Ed" mark (2), the key id (8) and the Ed25519 key (32), hence the offsets
  // 2 and 10 below.
  auto raw = from_base64(trim(lines[1]), nullptr);
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail("the updater public key is not a minisign Ed25519 key");
  MinisignKey k;
  std::memcpy(k.id.data(), raw->data() + 2, 8);
  std::memcpy(k.key.data(), raw->data() + 10, 32);
  return k;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view given) {
  if (sodium_init() < 0) return fail("the cryptography library did not start");
  std::string_view trimmed = trim(given);
  std::string text;
  // The plain file can't be mistaken for base64, because the colon in its prefix is not a base64
  // character.
  if (trimmed.rfind(kUntrusted, 0) == 0) {
    text = std::string(trimmed);
  } else {
    auto decoded = from_base64(trimmed, " \t\r\n");
    if (!decoded) return fail("the signature is neither a minisign signature nor base64");
    text.assign(decoded->begin(), decoded->end());
  }
  auto lines = lines_of(text);
  if (lines.size() < 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
    return fail("the signature is not a minisign signature file");
  auto sig = from_base64(trim(lines[1]), nullptr);
  // The 74 bytes are the mark (2), the key id (8) and the signature (64). "Ed" signs the file
  // itself, "ED" its hash.
  if (!sig || sig->size() != 74 || (*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D'))
    return fail("the signature is not a minisign Ed25519 signature");
  auto global = from_base64(trim(lines[3]), nullptr);
  if (!global || global->size() != 64) return fail("the signature's global signature is malformed");
  MinisignSignature s;
  s.prehashed = (*sig)[1] == 'D';
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

// The global signature covers the file signature followed by the trusted comment, so a comment
// moved over from another release fails. The key id is only compared to give a clearer message;
// the proof is the signature.
Result<void> verify_trusted_comment(const MinisignKey& key, const MinisignSignature& sig) {
  if (sodium_init() < 0) return fail("the cryptography library did not start");
  if (key.id != sig.key_id) return fail("the update was signed with another key than the configured one");
  std::string covered(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  covered += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<const unsigned char*>(covered.data()),
                                  covered.size(), key.key.data()) != 0)
    return fail("the signature's trusted comment does not verify");
  return {};
}

Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& sig, std::string_view file) {
  TRY_VOID(verify_trusted_comment(key, sig));
  const auto* data = reinterpret_cast<const unsigned char*>(file.data());
  int rc;
  if (sig.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];  // BLAKE2b-512
    // The digest's full 64 bytes are both the hash length asked for and the message verified;
    // another length would give a different hash and fail.
    crypto_generichash(digest, sizeof digest, data, file.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data, file.size(), key.key.data());
  }
  if (rc != 0) return fail("the update's signature does not verify");
  return {};
}

}  // namespace quenby::shell
