#pragma once
// Small operations on database files: what kind of file lies at a path,
// removing SQLite's side files, flushing before a move, folder walks.
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"

namespace quenby {

enum class FileKind { Missing, Empty, Plain, Encrypted, NotADatabase };

// Reads at most the first 16 bytes; never writes, creates or locks.
Result<FileKind> file_kind(const std::filesystem::path& path);

// Deletes path+"-wal", "-shm", "-journal"; failures are ignored.
void remove_side_files(const std::filesystem::path& path);
// Deletes the file itself, then its side files; failures are ignored.
void remove_database_file(const std::filesystem::path& path);

// "flushing <path> to disk: <system text>" on failure; creates nothing.
[[nodiscard]] Result<void> flush_file(const std::filesystem::path& path);

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Walks a folder's entries in the order the system lists them, skipping
// entries that fail to read. A failure to open the folder is answered as
// the system's error text (the caller words it).
Result<void> read_dir_entries(const std::filesystem::path& folder,
                              const std::function<void(const std::filesystem::directory_entry&)>& each);

}  // namespace quenby
