#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/os_error.h"

namespace quenby::platform {

namespace {
constexpr int kTries = 9;
constexpr auto kWait = std::chrono::milliseconds(400);

// The locked descriptor, kept open (and so locked) until the process ends.
std::mutex slot_mutex;
int slot_fd = -1;
}  // namespace

Result<void> acquire_instance_lock(const std::filesystem::path& folder) {
  {
    std::lock_guard lk(slot_mutex);
    if (slot_fd >= 0) return {};
  }
  std::filesystem::path path = folder / "quenby.lock";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail("opening the lock file: " + os_error_text(errno));
  for (int attempt = 1;; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return fail("locking the data folder: " + os_error_text(err));
    }
    if (attempt == kTries) {
      ::close(fd);
      return fail(kAlreadyOpen);
    }
    std::this_thread::sleep_for(kWait);
  }
  std::lock_guard lk(slot_mutex);
  if (slot_fd >= 0) ::close(fd);
  else slot_fd = fd;
  return {};
}

}  // namespace quenby::platform
