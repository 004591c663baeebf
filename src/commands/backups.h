#pragma once
// Backups of the open database in the "backups" folder, under names the
// page chooses.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/state.h"

namespace quenby {

// Where a backup is copied and checked before it is moved to its name, in
// the data folder; a leftover is removed at the next opening.
inline constexpr const char* kBackupTempName = "backup-copy.partial";

// "quenby-backup-" or "vellmark-backup-", ".db", at most 120 bytes of ASCII
// letters, digits, "-" and ".", never "..".
bool is_backup_name(std::string_view name);

// <data folder>/backups, created with its parents when missing.
Result<std::filesystem::path> backups_folder(const std::filesystem::path& data_folder);

// A backup copied but not yet checked or in place: its temporary file is
// removed when it goes unfinished.
class PendingBackup {
 public:
  PendingBackup() = default;
  PendingBackup(PendingBackup&& o) noexcept;
  PendingBackup& operator=(PendingBackup&&) = delete;
  ~PendingBackup();

 private:
  friend Result<PendingBackup> start_backup(OpenDatabase&, const std::filesystem::path&, std::string_view,
                                            std::unique_lock<std::mutex>);
  friend Result<void> finish_backup(PendingBackup);
  std::unique_lock<std::mutex> turn_;  // released last, after the file is gone
  std::filesystem::path temp_;
  std::filesystem::path target_;
  std::optional<platform::SecretKey> key_;
  std::string schema_;
};

// The backups' own turn, owned when no other backup is being copied, checked
// or moved; not owned (and not waited for) otherwise.
std::unique_lock<std::mutex> try_backup_turn();

// The part under the `Db` mutex: the name's checks, then the database copied
// to a temporary file (its log folded in, or exported through the
// connection when a reader keeps the log out). `turn` is the backups' own
// turn, held until the backup is finished or dropped.
Result<PendingBackup> start_backup(OpenDatabase& open, const std::filesystem::path& data_folder, std::string_view name,
                                   std::unique_lock<std::mutex> turn);

// The part without `Db`: the copy checked on its own (every page's HMAC on
// several threads, its own census and schema) while it is flushed, then moved
// to its name, never over an existing file. On failure nothing is left at
// the name and the text names the step.
Result<void> finish_backup(PendingBackup pending);

// Both parts, for a caller that holds the `Db` mutex throughout.
Result<void> write_backup(OpenDatabase& open, const std::filesystem::path& data_folder, std::string_view name);

}  // namespace quenby
