#pragma once
// The owner's unencrypted copy of the database, rolled back to the schema an
// older version of the program can open, and the clean-up of old copies.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quenby {

// 1 to 20 bytes, each an ASCII digit or "-".
bool is_time_stamp(std::string_view stamp);

// Takes migration 9 out of the plain database at `path` and checks its
// integrity, on a connection of its own.
Result<void> rollback_copy(const std::filesystem::path& path);

// Deletes "quenby-UNENCRYPTED-*.db" entries of `folder` (with their side
// files) last written more than `days` days ago. Never fails.
void remove_old_plain_copies(const std::filesystem::path& folder, int days);

}  // namespace quenby
