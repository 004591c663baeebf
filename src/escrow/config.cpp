/*
 * Reads the public keys the program works with from a text file and holds them for the whole
 * process. read_checked vets and loads the file, parse_text lays it over the default KeyConfig,
 * and install_key_config swaps the result in behind a mutex for key_config to copy out. A problem
 * with the file is answered as text beside the default configuration, so load_key_config installs
 * a configuration either way.
 */
#include "escrow/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>

#include "escrow/text_file.h"
#include "platform/os_error.h"

#ifndef QUENBY_KEYS_CONFIG
#define QUENBY_KEYS_CONFIG "/etc/quenby/keys.conf"
#endif

namespace quenby::escrow {

namespace fs = std::filesystem;

const char* const kResetKeyListHeader =
    "# Quenby owner PIN reset keys.\r\n"
    "# The public halves of the owner reset keys, accepted only as signers\r\n"
    "# of reset codes and for nothing else.\r\n"
    "# One line each: the word \"key\", one blank and 64 hex digits.\r\n"
    "# No private key belongs here.\r\n"
    "# With no key the program offers no \"Forgot PIN?\".\r\n"
    "# The keys come from the installed key configuration.\r\n";

namespace {

constexpr std::size_t kMaxConfigBytes = 64 * 1024;

std::mutex g_mu;
// Null until the first install; key_config answers the default until then. The object behind it is
// const and replaced whole, never edited.
std::shared_ptr<const KeyConfig> g_config;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

KeyConfig parse_text(std::string_view text) {
  KeyConfig cfg = default_key_config();
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    // With no LF left the rest becomes empty and ends the loop, so a last line without a line end
    // still counts.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    auto sep = line.find_first_of(" \t");
    std::string_view name = line.substr(0, sep);
    // For "support-key  ab" the separator is at 11 and the value trims to "ab"; a name standing
    // alone gets an empty value, which still replaces an earlier one.
    std::string_view value = sep == std::string_view::npos ? std::string_view{} : trim(line.substr(sep));
    if (name == "key") {
      // Handed on as it stands: the reset-key reader has its own rules.
      cfg.reset_key_list.append(raw).append("\n");
    } else if (name == "support-key") {
      cfg.support_key = std::string(value);
    } else if (name == "support-key-check") {
      cfg.support_key_check = std::string(value);
    } else if (name == "updater-key") {
      cfg.updater_key = std::string(value);
    }
  }
  return cfg;
}

// Reads the file through one descriptor so the checks and the text are of
// the same file.
std::optional<std::string> read_checked(const fs::path& path, std::string& text, bool& missing) {
  // No problem text can mean two things: the file was read, or it does not exist and `missing` is
  // set; the caller must look at both.
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) {
      missing = true;
      return std::nullopt;
    }
    return "reading " + path.string() + ": " + platform::os_error_text(err);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0) return "reading " + path.string() + ": " + platform::os_error_text(errno);
  if (!S_ISREG(st.st_mode)) return path.string() + " is not a file";
  // Whoever may write this file chooses whom database keys are sealed for.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid()))
    return path.string() + " may be changed by other users; its keys are not used";
  if (st.st_size > static_cast<off_t>(kMaxConfigBytes)) return path.string() + " is too large for a key configuration";
  text.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return "reading " + path.string() + ": " + platform::os_error_text(errno);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked again on the bytes read, for the file may have grown since fstat gave its size.
    if (text.size() > kMaxConfigBytes) return path.string() + " is too large for a key configuration";
  }
  if (!valid_utf8(text)) return path.string() + " is not UTF-8 text";
  return std::nullopt;
}

}  // namespace

KeyConfig default_key_config() {
  KeyConfig cfg;
  cfg.reset_key_list = kResetKeyListHeader;
  return cfg;
}

fs::path key_config_path() { return fs::path(QUENBY_KEYS_CONFIG); }

LoadedKeyConfig read_key_config(const fs::path& path) {
  LoadedKeyConfig out{default_key_config(), path, std::nullopt};
  std::string text;
  bool missing = false;
  if (auto problem = read_checked(path, text, missing)) {
    out.problem = std::move(problem);
    return out;
  }
  // An absent file is no problem: the default stays and `problem` stays empty.
  if (!missing) out.config = parse_text(text);
  return out;
}

void install_key_config(KeyConfig config) {
  // Built before the lock is taken, so the mutex covers no more than the pointer swap.
  auto p = std::make_shared<const KeyConfig>(std::move(config));
  std::lock_guard lk(g_mu);
  g_config = std::move(p);
}

LoadedKeyConfig load_key_config(const fs::path& path) {
  LoadedKeyConfig loaded = read_key_config(path);
  install_key_config(loaded.config);
  return loaded;
}

KeyConfig key_config() {
  std::shared_ptr<const KeyConfig> p;
  {
    std::lock_guard lk(g_mu);
    // Sharing the pointer keeps this configuration alive if another is installed while it is being
    // copied below, outside the lock.
    p = g_config;
  }
  return p ? *p : default_key_config();
}

}  // namespace quenby::escrow
