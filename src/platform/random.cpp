/*
 * Fills a buffer from getrandom, going on after a short read or a signal until it is full.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/os_error.h"

namespace quenby::platform {

Result<void> secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The front of out may be filled by now, so a caller must not use it after a failure.
      return fail("reading the secure random source: " + os_error_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace quenby::platform
