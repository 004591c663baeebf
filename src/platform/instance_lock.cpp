#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/os_error.h"

namespace quenby::platform {

namespace {
constexpr int kTries = 9;
constexpr auto kWait = std::chrono::milliseconds(400);

constexpr const char* kHandedDown = "QUENBY_INSTANCE_LOCK_FD";

// The locked descriptor, kept open (and so locked) until the process ends.
std::mutex slot_mutex;
int slot_fd = -1;

std::filesystem::path lock_path(const std::filesystem::path& folder) { return folder / "quenby.lock"; }

// Whether `fd` itself holds the exclusive lock, taken by this process (the
// kernel lists a lock under the descriptor that holds it, with the pid that
// took it; an exec keeps the pid). A descriptor of the lock file opened
// afresh holds nothing, and one locked by another program (shared by two
// copies it starts) was not taken here.
bool holds_our_lock(int fd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
  const std::string ours = std::to_string(::getpid());
  for (std::string line; std::getline(info, line);) {
    // lock:\t1: FLOCK  ADVISORY  WRITE <pid> <dev>:<inode> 0 EOF
    std::istringstream words(line);
    std::string tag, id, kind, mode, access, pid;
    if (words >> tag >> id >> kind >> mode >> access >> pid && tag == "lock:" && kind == "FLOCK" &&
        access == "WRITE" && pid == ours)
      return true;
  }
  return false;
}

// The descriptor a restart handed down: our folder's lock file, holding the
// lock this process took before it ran itself afresh. Any other is refused
// as if the variable were absent. The variable goes either way, so it
// reaches no program we start.
int handed_down_lock(const std::filesystem::path& folder) {
  const char* text = std::getenv(kHandedDown);
  if (!text) return -1;
  std::string number(text);
  ::unsetenv(kHandedDown);
  char* end = nullptr;
  long fd = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || fd < 0 || fd > 65535) return -1;
  struct stat held{}, file{};
  if (::fstat(static_cast<int>(fd), &held) != 0 || ::stat(lock_path(folder).c_str(), &file) != 0) return -1;
  if (held.st_dev != file.st_dev || held.st_ino != file.st_ino) return -1;
  if (!holds_our_lock(static_cast<int>(fd))) return -1;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

}  // namespace

bool hold_instance_lock_at_start(const std::filesystem::path& folder) {
  std::lock_guard lk(slot_mutex);
  if (slot_fd >= 0) return true;
  if (int fd = handed_down_lock(folder); fd >= 0) {
    slot_fd = fd;
    return true;
  }
  int fd = ::open(lock_path(folder).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return false;
  }
  slot_fd = fd;
  return true;
}

void keep_instance_lock_across_exec() {
  std::lock_guard lk(slot_mutex);
  if (slot_fd < 0) return;
  ::fcntl(slot_fd, F_SETFD, 0);
  ::setenv(kHandedDown, std::to_string(slot_fd).c_str(), 1);
}

Result<void> acquire_instance_lock(const std::filesystem::path& folder) {
  {
    std::lock_guard lk(slot_mutex);
    if (slot_fd >= 0) return {};
  }
  int fd = ::open(lock_path(folder).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
