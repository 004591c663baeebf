#pragma once
// Checking a file the owner chose to restore: it is hostile until proven
// otherwise. It is only ever opened as our private copy
// "restore-staging.db", examined, and copied clean to "restore-ready.db"
// under the open database's key.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/secret.h"

namespace quenby::vault {

inline constexpr std::string_view kStagingName = "restore-staging.db";
inline constexpr std::string_view kReadyName = "restore-ready.db";

inline constexpr const char* kTooSmall = "the file is too small to be a database";
// A typed key that does not open the file. An encrypted backup tells nothing
// of where it came from before it opens, so the sheet printed for that
// computer's data is always named; support's key too where the support
// desk's key is configured here (the second text is for where it is not).
inline constexpr const char* kOtherFilesKey =
    "That recovery key is valid, but it is not this file's: the backup came from another computer's data. "
    "Type the key from the recovery sheet printed for that computer's data, or check with Quenby support that "
    "their key was made from that computer's recovery file.";
inline constexpr const char* kOtherFilesKeySheet =
    "That recovery key is valid, but it is not this file's: the backup came from another computer's data. "
    "Type the key from the recovery sheet printed for that computer's data.";

struct RestoreCheck {
  bool ok = false;
  bool needs_key = false;
  std::optional<std::string> reason;
  std::int64_t products = 0;
  std::optional<std::string> last_activity;
  std::vector<std::int64_t> migrations;
  bool encrypted_source = false;

  static RestoreCheck refusal(std::string why, bool encrypted_source) {
    RestoreCheck c;
    c.reason = std::move(why);
    c.encrypted_source = encrypted_source;
    return c;
  }
};

// A table name in double quotes with its awkward characters escaped, as the
// refusal shows it.
std::string quoted_table_name(std::string_view name);

// The first thing in the tables' definitions that this program never makes,
// as a short phrase; none when the schema is clean. Failure: the engine's text.
Result<std::optional<std::string>> scan_schema(sqlite3* db);

// Checks "restore-staging.db" in `folder` and, when it passes, writes
// "restore-ready.db" under `current_key` (plain without one). Runs without
// the `Db` lock.
Result<RestoreCheck> check_restore_candidate(const std::filesystem::path& folder,
                                             const platform::SecretKey* current_key,
                                             const platform::SecretKey* typed_key);

}  // namespace quenby::vault
