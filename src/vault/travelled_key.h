#pragma once
// A key that has been outside the computer (typed back in after the support
// desk opened its sealed copy) is not kept: the database is re-encrypted
// under a fresh key. "quenby-travelled-key.txt" names the travelled key
// until that is done, so a re-keying cut short is finished at the next
// opening.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/secret.h"
#include "vault/key_file.h"

namespace quenby::vault {

inline constexpr std::string_view kTravelledKeyName = "quenby-travelled-key.txt";

// Writes the id text of `key` and a line feed as the only line of the
// travelled-key file. Failure: "writing quenby-travelled-key.txt: ...".
Result<void> note_travelled_key(const std::filesystem::path& folder, const platform::SecretKey& key);

// A fresh key in a new key file (the old one moved aside as "replaced"),
// the database re-encrypted from the key of `key_file` to it, and the
// travelled-key file removed. Answers the new ok key file.
Result<KeyFile> rotate_key(const std::filesystem::path& folder, const KeyFile& key_file);

// At opening, for an encrypted database and the key file whose key opens
// it: re-keys when the travelled-key file names that key and the build has
// a usable support key; a file that names another key, or cannot be read,
// is removed. Answers the key file to go on with; when the re-keying
// fails, the key decision made afresh (open_database_core). The key of
// `key_file` is wiped either way.
Result<KeyFile> check_travelled_key(const std::filesystem::path& folder, const std::filesystem::path& database,
                                    KeyFile key_file);

}  // namespace quenby::vault
