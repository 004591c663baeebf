#pragma once
// File steps that must not leave a half-written file behind.
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "base/result.h"

namespace quenby::platform {

// Writes an open file's buffers through to the disk (fsync). Answers the
// system's error, or none.
[[nodiscard]] std::error_code flush_open_file(int fd);

// For tests: while one lives, flush_open_file calls `instead` (on whichever
// thread flushes) in place of the fsync system call, so a test can refuse a
// flush (answer -1 with errno set, as fsync does) or hold it, and the real
// handling of the answer still runs. Only ever made by a test; one at a time.
class FsyncStandIn {
 public:
  explicit FsyncStandIn(std::function<int(int fd)> instead);
  ~FsyncStandIn();
  FsyncStandIn(const FsyncStandIn&) = delete;
  FsyncStandIn& operator=(const FsyncStandIn&) = delete;

 private:
  std::function<int(int fd)> instead_;
};

// Writes the file's buffers through to the disk (fsync). The file is
// neither created nor truncated. Failure text: the system's own.
[[nodiscard]] Result<void> sync_file(const std::filesystem::path& path);

// Creates or truncates `path` for the user only (0600) and writes `text`;
// with `flush`, the bytes reach the disk before it closes. Failure text:
// the system's own.
[[nodiscard]] Result<void> write_private_file(const std::filesystem::path& path, std::string_view text, bool flush);

// Puts `from` at `to` in one step, replacing what is there (rename(2)).
[[nodiscard]] Result<void> replace_move(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace quenby::platform
