#pragma once
// Turning plain SQLite files into encrypted ones: the live database at
// opening, older backups, and the earlier product's files.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/secret.h"

namespace quenby {

struct EncryptOutcome {
  std::int64_t converted = 0;
  std::vector<std::string> failed;
};
// {"converted":n,"failed":[...]}
std::string encrypt_outcome_text(const EncryptOutcome& outcome);

// Only one command encrypts old files at a time.
extern std::atomic<bool> old_files_busy;

// Holds `old_files_busy` from a successful take to the end of its scope.
class OldFilesBusy {
 public:
  OldFilesBusy() : held_(!old_files_busy.exchange(true)) {}
  OldFilesBusy(const OldFilesBusy&) = delete;
  OldFilesBusy& operator=(const OldFilesBusy&) = delete;
  ~OldFilesBusy() {
    if (held_) old_files_busy.store(false);
  }
  // False when another run held the flag already.
  bool held() const { return held_; }

 private:
  bool held_;
};

// Encrypts "quenby.db" in `data_folder` under `new_key`: from plain when
// `old_key` is null (keeping a plain copy named `copy_name` in the backups
// folder when given), else re-encrypted from `old_key`. No connection of
// this process may be open on the database; callers hold `Db`.
Result<void> encrypt_in_place(const std::filesystem::path& data_folder, const platform::SecretKey* old_key,
                              const platform::SecretKey& new_key, const std::optional<std::string>& copy_name);

// Encrypts one plain database file in place through `temp`.
Result<void> encrypt_file_in_place(const std::filesystem::path& file, const platform::SecretKey& key,
                                   const std::filesystem::path& temp);

// Encrypts every plain "*.db" file directly in `folder`; a file that fails
// is listed in `outcome` and the walk goes on. Fails only when the folder
// cannot be listed.
Result<void> encrypt_old_backups(const std::filesystem::path& folder, const platform::SecretKey& key,
                                 const std::filesystem::path& temp, EncryptOutcome& outcome);

}  // namespace quenby
