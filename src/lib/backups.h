#pragma once
// Backups of the open database in the "backups" folder, under names the
// page chooses.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "lib/state.h"

namespace quenby {

inline constexpr const char* kDatabaseNotOpen = "database is not open";
// An export inside the page's open transaction cannot detach its copy again,
// so copies of the serving connection wait until no transaction is open.
inline constexpr const char* kDatabaseBusy = "the database is busy; try again in a moment";

// "quenby-backup-" or "vellmark-backup-", ".db", at most 120 bytes of ASCII
// letters, digits, "-" and ".", never "..".
bool is_backup_name(std::string_view name);

// <data folder>/backups, created with its parents when missing.
Result<std::filesystem::path> backups_folder(const std::filesystem::path& data_folder);

// Writes a backup of the open database under `name`; never over an existing
// file. The caller holds the `Db` mutex.
Result<void> write_backup(OpenDatabase& open, const std::filesystem::path& data_folder, std::string_view name);

}  // namespace quenby
