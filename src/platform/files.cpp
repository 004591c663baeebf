/*
 * Flushes, writes and renames files through plain system calls, turning errno into the system's
 * text. The flushes here go through flush_open_file, and so through the one pointer a test can
 * set. write_private_file truncates its target in place; only replace_move swaps a finished file
 * in whole.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/os_error.h"

namespace quenby::platform {

namespace {

// Points into the living FsyncStandIn, not at a copy, so that object must outlive any flush that
// has loaded it.
std::atomic<const std::function<int(int)>*> fsync_stand_in{nullptr};

int system_fsync(int fd) {
  if (const auto* instead = fsync_stand_in.load()) return (*instead)(fd);
  return ::fsync(fd);
}

}  // namespace

std::error_code flush_open_file(int fd) {
  if (system_fsync(fd) != 0) return std::error_code(errno, std::system_category());
  return {};
}

FsyncStandIn::FsyncStandIn(std::function<int(int fd)> instead) : instead_(std::move(instead)) {
  fsync_stand_in.store(&instead_);
}

FsyncStandIn::~FsyncStandIn() { fsync_stand_in.store(nullptr); }

Result<void> sync_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  const std::error_code flushed = flush_open_file(fd);
  ::close(fd);
  if (flushed) return fail(os_error_text(flushed));
  return {};
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view text, bool flush) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  // Takes the error as an argument, since close may change errno before the text is made.
  auto failed = [fd](int err) {
    ::close(fd);
    return fail(os_error_text(err));
  };
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    // write may take fewer bytes than asked; the next round goes on from there.
    done += static_cast<std::size_t>(n);
  }
  if (flush) {
    if (const std::error_code flushed = flush_open_file(fd)) return failed(flushed.value());
  }
  // close can report a write error held back until now, so its answer counts too.
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

Result<void> replace_move(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace quenby::platform
