#pragma once
// The page's file operations on paths the scopes already admitted. Every
// path is walked from the data folder one component at a time without
// following links, so a link swapped in after the scope check still cannot
// send a write (or a removal) out of the folder.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "base/result.h"

namespace quenby::shell {

struct OpenOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  bool truncate = true;
};

// `full` must lie inside `folder` (the data folder).
Result<bool> file_exists(const std::filesystem::path& folder, const std::filesystem::path& full);
Result<void> make_folder(const std::filesystem::path& folder, const std::filesystem::path& full, bool recursive);
// Entries as [{name, isDirectory, isFile, isSymlink}].
Result<nlohmann::json> list_folder(const std::filesystem::path& folder, const std::filesystem::path& full);
Result<void> remove_path(const std::filesystem::path& folder, const std::filesystem::path& full, bool recursive);
// Opens for writing; answers the descriptor (close-on-exec, never a link).
Result<int> open_for_write(const std::filesystem::path& folder, const std::filesystem::path& full,
                           const OpenOptions& options);
Result<void> write_all(int fd, const std::string& bytes, const std::string& what);
// Puts the regular file `from` at `to` in one step, replacing a file (or a
// link, never what it points to) already there. The file's bytes reach the
// disk first, so a crash leaves either the old file or the whole new one.
Result<void> rename_file(const std::filesystem::path& folder, const std::filesystem::path& from,
                         const std::filesystem::path& to);

// The bytes of a write's "data": a text (written as UTF-8) or an array of
// byte values.
Result<std::string> data_bytes(const nlohmann::json& args);

}  // namespace quenby::shell
