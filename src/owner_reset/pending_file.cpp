/*
 * Keeps one open reset request per owner as a text file, from writing to erasing.
 * write_pending_request builds the lines and seals them with a MAC line when there is a key;
 * load_pending_request opens the seal, splits the lines and checks them against the user asked
 * for. Both sides need the same file name and the same key from reset_sealing_key, so a request
 * sealed under one database key does not load under another. Damage is answered with nullopt, not
 * with an error text.
 */
#include "base/utf8.h"
#include "owner_reset/pending_file.h"
#include "platform/files.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "helpers/hex.h"
#include "owner_reset/keyed_hash.h"
#include "platform/os_error.h"

namespace quenby::owner_reset {

namespace fs = std::filesystem;

namespace {

// Both must stay the same between the version that writes a file and the
// one that reads it.
constexpr std::string_view kHeader = "Quenby pending owner PIN reset request, version 1";
constexpr std::string_view kSealingLabel = "Quenby owner PIN reset file seal v1";
static_assert(kSealingLabel.size() == 35);

constexpr std::string_view kPrefix = "owner-reset-";
constexpr std::string_view kSuffix = ".pending";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// "+"? digits, 0 to 4294967295.
std::optional<std::uint32_t> read_user(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps v far below the 64-bit limit however long the text is:
    // 4294967295 passes, 4294967296 stops here.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<platform::SecretKey> reset_sealing_key(const platform::SecretKey* db_key) {
  if (!db_key) return std::nullopt;
  Digest d = hmac_sha256(db_key->span(), {as_bytes(kSealingLabel)});
  std::optional<platform::SecretKey> key(std::in_place, std::span<const std::uint8_t, 32>(d));
  sodium_memzero(d.data(), d.size());
  return key;
}

std::string pending_file_name(std::uint32_t user) {
  return std::string(kPrefix) + std::to_string(user) + std::string(kSuffix);
}

std::string local_file_mac(const platform::SecretKey& key, std::string_view name, std::string_view body) {
  static const std::uint8_t kZero[1] = {0};
  // The name under the MAC ties a file to its user: renamed from owner-reset-7.pending to
  // owner-reset-8.pending, it no longer verifies. The zero byte marks where the name ends, so
  // characters cannot move between name and body under the same MAC.
  Digest d = hmac_sha256(key.span(), {as_bytes(name), std::span(kZero), as_bytes(body)});
  std::string line = "mac ";
  vault::hex_lower(d, line);
  line.push_back('\n');
  return line;
}

std::string seal_local_file(const platform::SecretKey* key, std::string_view name, std::string_view body) {
  std::string out(body);
  if (key) out += local_file_mac(*key, name, body);
  return out;
}

std::optional<std::string> open_sealed_file(const platform::SecretKey* key, std::string_view name,
                                            std::string_view text) {
  std::optional<std::string_view> body, mac;
  if (text.starts_with("mac ")) {
    body = text.substr(0, 0);
    mac = text;
  } else if (auto at = text.rfind("\nmac "); at != std::string_view::npos) {
    // rfind takes the last MAC line, so an earlier one stays part of the body. The + 1 keeps the
    // body's final LF, which the MAC covers: with one letter, an LF and then the MAC line, at is 1
    // and the body is the first 2 characters.
    body = text.substr(0, at + 1);
    mac = text.substr(at + 1);
  }
  if (!mac) {
    // With a key in hand an unsealed text is refused, even a file written while the database was
    // still plain.
    if (key) return std::nullopt;
    return std::string(text);
  }
  if (!key) return std::string(*body);
  std::string_view got = *mac;
  while (!got.empty() && (got.back() == '\r' || got.back() == '\n')) got.remove_suffix(1);
  std::string want = local_file_mac(*key, name, *body);
  // got has lost its line end, so want drops its LF too. The sizes are compared first because
  // sodium_memcmp reads the same number of bytes from both.
  want.pop_back();
  if (got.size() != want.size()) return std::nullopt;
  if (sodium_memcmp(got.data(), want.data(), want.size()) != 0) return std::nullopt;
  return std::string(*body);
}

Result<void> write_pending_request(const fs::path& folder, const platform::SecretKey* key,
                                   const PendingResetRequest& request) {
  std::string name = pending_file_name(request.user);
  std::string body;
  body.append(kHeader).append("\n");
  body.append("user ").append(std::to_string(request.user)).append("\n");
  body.append("nonce ").append(vault::hex_lower(request.nonce)).append("\n");
  body.append("made ").append(request.made).append("\n");
  std::string text = seal_local_file(key, name, body);

  if (auto w = platform::write_private_file(folder / name, text, false); !w)
    return fail("could not keep the reset request: " + w.error());
  return {};
}

std::optional<PendingResetRequest> load_pending_request(const fs::path& folder, const platform::SecretKey* key,
                                                        std::uint32_t user) {
  std::string name = pending_file_name(user);
  std::ifstream in(folder / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = ss.str();
  if (!valid_utf8(text)) return std::nullopt;
  auto body = open_sealed_file(key, name, text);
  if (!body) return std::nullopt;

  std::vector<std::string_view> lines;
  std::string_view rest = *body;
  // The piece after the last LF is kept as well, even when empty, so lines[0] exists for an empty
  // body too. The views point into body, which must outlive them.
  while (true) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (trim(lines[0]) != kHeader) return std::nullopt;

  std::optional<std::uint32_t> read_id;
  std::optional<Nonce> nonce;
  std::string made;
  // Unknown lines are skipped. A bad user line ends the reading at once, while a bad nonce line
  // only leaves nonce as it was; a missing made line is accepted and gives an empty text.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("user ")) {
      read_id = read_user(trim(line.substr(5)));
      if (!read_id) return std::nullopt;
    } else if (line.starts_with("nonce ")) {
      if (auto b = hex_decode_exact(trim(line.substr(6)), 10)) std::copy(b->begin(), b->end(), nonce.emplace().begin());
    } else if (line.starts_with("made ")) {
      made = reduce_made_text(line.substr(5));
    }
  }
  if (!read_id || !nonce || *read_id != user) return std::nullopt;
  return PendingResetRequest{std::move(made), user, *nonce};
}

// The limit counts kept characters, not typed ones: "10/20 am" becomes "1020 am". Line ends are
// dropped, so the text cannot add a line to the request file. Reducing a reduced text changes
// nothing, so it reads back as it was written.
std::string reduce_made_text(std::string_view text) {
  std::string kept;
  for (char c : text) {
    if (kept.size() == 32) break;
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '-' ||
              c == '.' || c == ':';
    if (ok) kept.push_back(c);
  }
  return std::string(trim(kept));
}

std::optional<std::vector<std::uint8_t>> hex_decode_exact(std::string_view text, std::size_t n) {
  if (text.size() != 2 * n) return std::nullopt;
  return vault::hex_decode(text);
}

void erase_file(const fs::path& path) {
  struct stat st{};
  // lstat looks at a link itself, so a link whose target is missing is still found and unlinked.
  if (::lstat(path.c_str(), &st) != 0) return;
  if (::unlink(path.c_str()) == 0) return;
  // An empty file is no request: it has no header line. Never follow a
  // link here, so nothing outside the folder is emptied.
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) ::close(fd);
}

void erase_pending_request(const fs::path& folder, std::uint32_t user) {
  erase_file(folder / pending_file_name(user));
}

void sweep_pending_requests(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::string name = it->path().filename().string();
    if (name.starts_with(kPrefix) && name.ends_with(kSuffix)) erase_file(it->path());
  }
}

}  // namespace quenby::owner_reset
