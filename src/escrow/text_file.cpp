/*
 * Reads a file to its end into one string and hands it back only if the bytes together form valid
 * UTF-8.
 */
#include "escrow/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace quenby::escrow {

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(platform::os_error_text(errno));
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(platform::os_error_text(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, since a character may straddle two 8192-byte reads.
  if (!valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

}  // namespace quenby::escrow
