/*
 * Stores the database key as a small text file, protected for the current user account, with a
 * second copy beside it. The text is built once per change and written to both files; replacements
 * go to a temporary file first, are flushed, parsed back and compared with the key, and only then
 * moved into place. Files that hold another key or cannot be read are renamed aside before being
 * replaced, and a later search can collect keys from such files. Reading prefers the main file,
 * falls back to the copy and then tries to restore the main file from it.
 */
#include "base/utf8.h"
#include "vault/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <variant>

#include "escrow/labels.h"
#include "helpers/db_files.h"
#include "helpers/hex.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/random.h"

namespace quenby::vault {

namespace fs = std::filesystem;
using platform::SecretKey;

namespace {

// Written by key_file_text and demanded by parse_key_file, so a change here makes every existing
// key file unreadable. The same holds for the scheme below.
constexpr std::string_view kHeaderLine = "tillwright-key 1";
constexpr std::string_view kScheme = "dpapi-user";

// Bytes read from a file, wiped when they go (they may be a key file).
using FileBytes = platform::SecretBuffer;

// lstat does not follow links, so a link that points nowhere still counts as existing.
bool exists_at(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0;
}

// Reads a whole file; the error number on failure. Grows its buffer by
// hand so that no unwiped copy of key text is left behind in the heap.
std::variant<FileBytes, int> read_all(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st{};
  std::size_t cap = 4096;
  // The extra byte leaves room for the read that reports the end of the file: 300 bytes get a
  // buffer of 301, and no growing is needed.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) cap = static_cast<std::size_t>(st.st_size) + 1;
  FileBytes buf(cap);
  std::size_t used = 0;
  int err = 0;
  while (true) {
    // A full buffer must grow before the next read, since a read of length 0 returns 0 and would
    // look like the end of the file.
    if (used == buf.size()) {
      FileBytes bigger(buf.size() * 2);
      std::copy(buf.data(), buf.data() + used, bigger.data());
      buf = std::move(bigger);
    }
    ssize_t n = ::read(fd, buf.data() + used, buf.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved at once, because close may overwrite errno.
      err = errno;
      break;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (err != 0) return err;
  // Cut to the exact length, because callers take the buffer's size as the size of the file.
  FileBytes out(used);
  std::copy(buf.data(), buf.data() + used, out.data());
  return out;
}

// One code point at `pos` of valid-or-not UTF-8; `len` 0 for a bad byte.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[pos]);
  len = 0;
  if (b < 0x80) {
    len = 1;
    return b;
  }
  // The lead byte gives the length: 0xE3 shifted right by 4 is 14, so three bytes. With E3 80 80
  // the mask 0x0F leaves 3, and two shifts by 6 make 0x3000.
  std::size_t n = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || pos + n > s.size()) return 0;
  char32_t cp = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point that needs n bytes, which refuses overlong forms: C1 81 decodes to 0x41,
  // below 0x80. Surrogates and values above 0x10FFFF are refused too.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  len = n;
  return cp;
}

// The Unicode White_Space property.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// One forward pass; `end` moves only past characters that are kept, so trailing white space drops
// out. For " ab " `first` is 1 and `end` is 3, giving "ab". The result is a view into the input.
std::string_view trim(std::string_view s) {
  std::size_t first = s.size(), end = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t len;
    char32_t c = decode_at(s, pos, len);
    if (len == 0) len = 1;  // a bad byte is not white space
    else if (is_white(c)) {
      pos += len;
      continue;
    }
    if (first == s.size()) first = pos;
    end = pos + len;
    pos += len;
  }
  // `first` still at its starting value means nothing but white space, or an empty input.
  if (first == s.size()) return {};
  return s.substr(first, end - first);
}

// Lines at LF; a CR before the LF belongs to the line end; a last line
// without LF counts when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text`, whose buffer must outlive them. "a\r\nb" gives "a" and "b".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

// Counts code points by skipping UTF-8 continuation bytes, so a two-byte letter counts once.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::uint64_t nanos_since_epoch() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives 0 instead of wrapping round to a huge number.
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Keeps names apart within this process even when two calls read the same clock value.
std::atomic<std::uint64_t> aside_counter{0};

fs::path key_path(const fs::path& folder) { return folder / std::string(kKeyFileName); }
fs::path copy_path(const fs::path& folder) { return folder / std::string(kKeyCopyName); }

// Only a view: the string must outlive the write that uses it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

Result<std::vector<std::uint8_t>> dpapi_protect(std::span<const std::uint8_t> bytes) {
  auto r = platform::protect_for_user(bytes, labels::kKeyProtection);
  if (!r) return fail("this computer could not protect the database key: " + r.error());
  return std::move(r).take();
}

// Takes the same label as dpapi_protect, and the two must stay alike. The result is the bare key,
// hence a buffer that is wiped and not a plain vector.
Result<platform::SecretBuffer> dpapi_unprotect(std::span<const std::uint8_t> blob) {
  auto r = platform::unprotect_for_user(blob, labels::kKeyProtection);
  if (!r)
    return fail("this user account cannot unlock the key (it was made for another user, computer or system installation): " +
                r.error());
  return std::move(r).take();
}

Result<std::string> key_file_text(const SecretKey& key, bool recovery_saved) {
  TRY_ASSIGN(std::vector<std::uint8_t> blob, dpapi_protect(key.span()));
  std::string text;
  text.append(kHeaderLine).append("\n");
  text.append("scheme ").append(kScheme).append("\n");
  text.append(recovery_saved ? "recovery-saved yes\n" : "recovery-saved no\n");
  text.append("blob ");
  hex_upper(blob, text);
  text.append("\n");
  // The escrow line is optional: without a usable support key, or when sealing fails, it is left
  // out and the text is still a complete key file.
  if (auto support = escrow::usable_support_key()) {
    auto sealed = escrow::seal_key(key, *support);
    if (sealed) text.append("escrow ").append(escrow::sealed_copy_compact_text(*sealed)).append("\n");
  }
  return text;
}

// The first escrow line decides: if it does not parse, later ones are not tried. parse_key_file
// still accepts a file whose escrow line is absent or damaged.
std::optional<escrow::SealedCopy> parse_escrow_line(std::string_view text) {
  for (std::string_view raw : split_lines(text)) {
    std::string_view line = trim(raw);
    if (line.size() >= 7 && line.substr(0, 7) == "escrow ") {
      auto copy = escrow::parse_sealed_copy_text(trim(line.substr(7)));
      if (!copy) return std::nullopt;
      return *copy;
    }
  }
  return std::nullopt;
}

KeyFile parse_key_file(const fs::path& path) {
  auto read = read_all(path);
  if (auto* err = std::get_if<int>(&read)) {
    // Only ENOENT counts as missing. Any other error means a file may be there, and callers move
    // an unreadable file aside before they replace it.
    if (*err == ENOENT) return KeyFile::missing();
    return KeyFile::unreadable("reading " + path.string() + ": " + platform::os_error_text(*err));
  }
  const FileBytes& bytes = std::get<FileBytes>(read);
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!valid_utf8(text)) return KeyFile::unreadable("reading " + path.string() + ": stream did not contain valid UTF-8");

  auto lines = split_lines(text);
  if (lines.empty() || trim(lines[0]) != kHeaderLine) return KeyFile::unreadable("not an Quenby key file");

  std::string_view scheme, blob_text;
  bool recovery_saved = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Lines with unknown names are passed over, and of a repeated name the last one wins. A line
    // without a blank is all name and has an empty value.
    std::string_view line = trim(lines[i]);
    std::size_t blank = line.find(' ');
    std::string_view name = line.substr(0, blank);
    std::string_view value = blank == std::string_view::npos ? std::string_view() : trim(line.substr(blank + 1));
    // A missing scheme line leaves this empty, which is refused below. For recovery-saved only the
    // exact word "yes" counts; anything else, or no such line, means no.
    if (name == "scheme") scheme = value;
    else if (name == "recovery-saved") recovery_saved = value == "yes";
    else if (name == "blob") blob_text = value;
  }
  if (scheme != kScheme) return KeyFile::unreadable("unknown key scheme \"" + std::string(scheme) + "\"");
  if (blob_text.empty()) return KeyFile::unreadable("the key file has no key in it");
  if (char_count(blob_text) % 2 != 0) return KeyFile::unreadable("the key file is damaged (odd-length hex)");
  auto blob = hex_decode(blob_text);
  if (!blob) return KeyFile::unreadable("the key file is damaged (not hex)");

  auto plain = dpapi_unprotect(*blob);
  if (!plain) return KeyFile::unreadable(plain.error());
  // Must come before the copy below, which takes a fixed 32 bytes.
  if (plain->size() != SecretKey::size()) return KeyFile::unreadable("the key file holds a key of the wrong size");

  KeyFile kf;
  kf.state = KeyFile::State::Ok;
  std::copy(plain->data(), plain->data() + 32, kf.key.data());
  // Wiped as soon as it is copied, so the bare key does not linger while the escrow line is
  // parsed.
  plain->wipe();
  kf.recovery_saved = recovery_saved;
  kf.sealed_copy = parse_escrow_line(text);
  return kf;
}

Result<SecretKey> fresh_key() {
  SecretKey key;
  auto r = platform::secure_random(key.span());
  if (!r) return fail("the computer gave no secure random numbers: " + r.error());
  return key;
}

Result<void> write_file_flushed(const fs::path& path, std::span<const std::uint8_t> bytes, bool create_new) {
  // With O_EXCL an existing file, even a link, makes the open fail; with O_TRUNC its content is
  // replaced. The mode 0600 applies only to a file created here.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (create_new ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return fail(platform::os_error_text(errno));
  std::size_t done = 0;
  // Doubles as the success flag: while it is empty, nothing has failed.
  std::string failure;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = platform::os_error_text(errno);
      break;
    }
    // Without this a write that makes no progress would loop for ever.
    if (n == 0) {
      failure = "failed to write whole buffer";
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (failure.empty()) {
    // Flushed before the caller renames the file, so that the new name cannot reach the disk ahead
    // of its content.
    if (const std::error_code flushed = platform::flush_open_file(fd)) failure = platform::os_error_text(flushed);
  }
  ::close(fd);
  if (!failure.empty()) return fail(failure);
  return {};
}

Result<void> move_file_aside(const fs::path& folder, const fs::path& path, std::string_view tag,
                             std::string_view suffix) {
  if (!exists_at(path)) return {};
  fs::path aside;
  // With tag "other" and suffix "-bak" the name is the key file's name, then ".other-bak-", the
  // time, "-" and the counter. The leading key file name and dot are what find_orphan_keys looks
  // for.
  do {
    std::string name = std::string(kKeyFileName) + "." + std::string(tag) + std::string(suffix) + "-" +
                       std::to_string(nanos_since_epoch()) + "-" + std::to_string(aside_counter.fetch_add(1));
    aside = folder / name;
  } while (exists_at(aside));
  if (::rename(path.c_str(), aside.c_str()) != 0)
    return fail("moving the old key file aside: " + platform::os_error_text(errno));
  return {};
}

Result<void> move_key_file_aside(const fs::path& folder, std::string_view tag, bool with_copy) {
  // The main file goes first; if that fails, the copy is not touched.
  TRY_VOID(move_file_aside(folder, key_path(folder), tag, ""));
  if (with_copy) return move_file_aside(folder, copy_path(folder), tag, "-bak");
  return {};
}

Result<KeyFile> replace_key_file(const fs::path& folder, const fs::path& target, std::string_view suffix,
                                 const std::string& text, const SecretKey& key) {
  std::string name = target.filename().string();
  if (name.empty()) name = std::string(kKeyFileName);
  // Ends in ".tmp", which find_orphan_keys skips, so a leftover from an interrupted write is not
  // taken for an old key.
  fs::path tmp = folder / (name + ".tmp");
  // A temporary copy that did not reach the disk whole is never left behind.
  if (auto w = write_file_flushed(tmp, bytes_of(text), false); !w) {
    ::unlink(tmp.c_str());
    return fail("writing " + name + ": " + w.error());
  }

  // Reads back from the file through the same parser a later start uses, so protection, format and
  // key are proven before the old file is touched.
  KeyFile fresh = parse_key_file(tmp);
  if (!fresh.holds(key)) {
    ::unlink(tmp.c_str());
    if (fresh.is_unreadable())
      return fail("the new " + name + " did not read back, so nothing was replaced: " + fresh.error);
    return fail("the new " + name + " did not read back the same key, so nothing was replaced");
  }
  // A missing file, or one with the same key, is simply replaced. An unreadable one or one with
  // another key might be the last trace of that key, so it is moved aside first.
  KeyFile old = parse_key_file(target);
  if (old.is_unreadable() || (old.is_ok() && !old.key.equals(key)))
    TRY_VOID(move_file_aside(folder, target, "other", suffix));
  if (auto m = platform::replace_move(tmp, target); !m) return fail("saving " + name + ": " + m.error());
  return fresh;
}

Result<KeyFile> write_key_file(const fs::path& folder, const SecretKey& key, bool recovery_saved, bool fresh) {
  // The same text goes into both files, so they hold the same protected blob.
  TRY_ASSIGN(std::string text, key_file_text(key, recovery_saved));
  // A fresh key file is created exclusively: if one already exists the write fails and that file
  // stays as it was.
  if (fresh) {
    if (auto w = write_file_flushed(key_path(folder), bytes_of(text), true); !w)
      return fail("writing the key file: " + w.error());
  } else {
    auto r = replace_key_file(folder, key_path(folder), "", text, key);
    if (!r) return r.failure();
  }
  if (auto c = replace_key_file(folder, copy_path(folder), "-bak", text, key); !c)
    return fail("writing the key file's copy: " + c.error());

  // The main file is read once more under its final name, and this reading is what the caller
  // gets.
  KeyFile back = parse_key_file(key_path(folder));
  if (back.holds(key)) return back;
  if (back.is_ok()) return fail("the key file did not read back the same key");
  if (back.is_unreadable()) return fail("the key file did not read back: " + back.error);
  return fail("the key file vanished right after it was written");
}

Result<KeyFile> install_new_key_file(const fs::path& folder, SecretKey key, bool recovery_saved) {
  // `key` is ours now; its destructor wipes it on every way out.
  TRY_ASSIGN(std::string text, key_file_text(key, recovery_saved));
  fs::path tmp = folder / std::string(kKeyTempName);
  if (auto w = write_file_flushed(tmp, bytes_of(text), false); !w) {
    ::unlink(tmp.c_str());
    return fail("writing the key file: " + w.error());
  }
  {
    // Nothing under the real names has changed so far, so a failure here leaves the old files in
    // force.
    KeyFile fresh = parse_key_file(tmp);
    if (!fresh.holds(key)) {
      ::unlink(tmp.c_str());
      return fail("the new key file did not read back, so nothing was changed");
    }
  }
  // Both old files go aside whatever key they hold. Until the move below the folder has no main
  // key file; the old keys stay under the "replaced" names, where find_orphan_keys can read them.
  TRY_VOID(move_key_file_aside(folder, "replaced", true));
  if (auto m = platform::replace_move(tmp, key_path(folder)); !m) return fail("saving the key file: " + m.error());
  if (auto c = replace_key_file(folder, copy_path(folder), "-bak", text, key); !c)
    return fail("writing the key file's copy: " + c.error());
  KeyFile back = parse_key_file(key_path(folder));
  // The flag is compared as well as the key, so a file with the right key but a stale recovery
  // mark does not pass.
  if (back.holds(key) && back.recovery_saved == recovery_saved) return back;
  return fail("the new key file did not read back");
}

KeyFile read_key_file(const fs::path& folder) {
  KeyFile kf = parse_key_file(key_path(folder));
  // Up to three readings in all, 250 ms apart, so a passing read error is not taken for damage. A
  // missing file is not retried.
  for (int retry = 0; retry < 2 && kf.is_unreadable(); ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    kf = parse_key_file(key_path(folder));
  }
  if (kf.is_ok()) return kf;

  KeyFile kb = parse_key_file(copy_path(folder));
  // With no usable copy either, the caller gets the main file's own state, missing or unreadable
  // with its reason.
  if (!kb.is_ok()) return kf;

  // The copy's raw bytes are reused, not a newly built text, so the restored file keeps its
  // recovery mark and escrow line.
  auto copy_bytes = read_all(copy_path(folder));
  if (auto* bytes = std::get_if<FileBytes>(&copy_bytes)) {
    // An unreadable main file may be the only copy of some key: it is
    // rewritten only once it has been moved aside.
    bool main_free = kf.is_missing() || move_key_file_aside(folder, "damaged", false).ok();
    // The result is ignored on purpose: the key from the copy is good whether or not the main file
    // could be restored.
    if (main_free) (void)write_file_flushed(key_path(folder), bytes->span(), false);
  }
  return kb;
}

Result<KeyFile> create_key(const fs::path& folder) {
  // A copy without a main file belongs to some earlier key. It is moved aside so that the new
  // key's copy can take its name.
  if (exists_at(copy_path(folder)) && !exists_at(key_path(folder))) {
    fs::path orphan;
    do {
      orphan = folder / ("quenby.key.orphan-bak-" + std::to_string(nanos_since_epoch()));
    } while (exists_at(orphan));
    if (::rename(copy_path(folder).c_str(), orphan.c_str()) != 0)
      return fail("moving an old key copy aside: " + platform::os_error_text(errno));
  }
  TRY_ASSIGN(SecretKey key, fresh_key());
  // Starts as not saved for recovery, and as fresh, so a main key file that already exists makes
  // this fail and is kept.
  return write_key_file(folder, key, false, true);
}

std::vector<SecretKey> find_orphan_keys(const fs::path& folder) {
  std::vector<SecretKey> keys;
  const std::string prefix = std::string(kKeyFileName) + ".";
  (void)read_dir_entries(folder, [&](const fs::directory_entry& entry) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) return;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return;
    // Files that this user account cannot unlock, or that are no key files, are passed over
    // silently.
    KeyFile kf = parse_key_file(entry.path());
    if (!kf.is_ok()) return;
    // The same key may lie in several files moved aside; it is listed once.
    for (const auto& k : keys)
      if (k.equals(kf.key)) return;
    keys.push_back(kf.key.clone());
  });
  return keys;
}

}  // namespace quenby::vault
