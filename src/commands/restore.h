#pragma once
// Restoring a backup the owner chose: staging and checking its bytes
// (vault/restore_check.h), throwing a staged restore away, and putting a
// checked one in place of the database.
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "commands/app.h"
#include "platform/secret.h"
#include "vault/restore_check.h"

namespace quenby {

inline constexpr const char* kExpectedFileBytes = "expected the file's bytes";
inline constexpr const char* kChooseFileAgain = "choose the file again";
inline constexpr const char* kNothingReady = "nothing is ready to restore; choose the file again";
inline constexpr const char* kNotClosedCleanly = "the database did not close cleanly; restart Quenby and try again";

// The restore check as the page reads it: the seven keys in their fixed
// order, compact.
std::string restore_check_text(const vault::RestoreCheck& check);

// The open database's key (none when it is plain), copied out under `Db`
// and the lock released at once; "database is not open" without one.
Result<std::optional<platform::SecretKey>> copy_current_key(App& app);

}  // namespace quenby
