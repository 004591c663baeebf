#pragma once
// File steps that must not leave a half-written file behind.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quenby::platform {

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
