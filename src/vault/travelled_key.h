#pragma once
// A key that has been outside the computer (typed back in after the support
// desk opened its sealed copy) is not kept: the database is re-encrypted
// under a fresh key. "quenby-travelled-key.txt" names the travelled key
// until that is done, so a re-keying cut short is finished at the next
// opening. The re-keying itself: commands/travelled_rekey.h.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/secret.h"

namespace quenby::vault {

inline constexpr std::string_view kTravelledKeyName = "quenby-travelled-key.txt";

// Writes the id text of `key` and a line feed as the only line of the
// travelled-key file. Failure: "writing quenby-travelled-key.txt: ...".
Result<void> note_travelled_key(const std::filesystem::path& folder, const platform::SecretKey& key);

}  // namespace quenby::vault
