/*
 * Classifies database files by their first bytes and size, and removes, flushes and lists files
 * for callers. The classification never opens a database: a full SQLite header means plain, and
 * otherwise a non-zero multiple of 4096 bytes counts as encrypted, which is a guess from size and
 * proves nothing about the content. Failures come back as text built from the system error, except
 * in the removals, which report nothing.
 */
#include "helpers/db_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/os_error.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {
constexpr char kPlainHeader[16] = "SQLite format 3";  // with its zero byte

Failure reading_failed(const fs::path& path, int err) {
  return fail("reading " + path.string() + ": " + platform::os_error_text(err));
}
}  // namespace

Result<FileKind> file_kind(const fs::path& path) {
  // O_NONBLOCK so that a FIFO at the path cannot hang the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int err = errno;
    // ENOTDIR means a parent in the path is not a folder, so nothing can lie there either.
    if (err == ENOENT || err == ENOTDIR) return FileKind::Missing;
    return reading_failed(path, err);
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return reading_failed(path, err);
  }
  char head[16];
  std::size_t got = 0;
  // A read may return fewer bytes than asked; loop until 16 or the end of the file.
  while (got < sizeof head) {
    ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return reading_failed(path, err);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  auto size = static_cast<std::uint64_t>(st.st_size);
  // Must precede the 4096 test, because 0 % 4096 is also 0.
  if (size == 0) return FileKind::Empty;
  // With fewer than 16 bytes read, the rest of `head` is uninitialised, so `got` is tested first.
  if (got == sizeof head && std::memcmp(head, kPlainHeader, sizeof head) == 0) return FileKind::Plain;
  if (size % 4096 == 0) return FileKind::Encrypted;
  return FileKind::NotADatabase;
}

void remove_side_files(const fs::path& path) {
  for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink(path_with_suffix(path, suffix).c_str());
}

void remove_database_file(const fs::path& path) {
  ::unlink(path.c_str());
  remove_side_files(path);
}

Result<void> flush_file(const fs::path& path) {
  auto r = platform::sync_file(path);
  if (!r) return fail("flushing " + path.string() + " to disk: " + r.error());
  return {};
}

// Appends to the text, not as a path component: "a.db" with "-wal" gives "a.db-wal", not
// "a.db/-wal".
fs::path path_with_suffix(const fs::path& path, std::string_view suffix) {
  std::string s = path.string();
  s.append(suffix);
  return fs::path(std::move(s));
}

Result<void> read_dir_entries(const fs::path& folder, const std::function<void(const fs::directory_entry&)>& each) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return fail(platform::os_error_text(errno));
  while (true) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    std::error_code ec;
    fs::directory_entry entry(folder / std::string(name), ec);
    // An entry gone or unreadable since the listing is skipped.
    if (ec) continue;
    each(entry);
  }
  ::closedir(dir);
  return {};
}

}  // namespace quenby
