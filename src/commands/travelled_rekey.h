#pragma once
// Re-keying the database after its key has travelled (vault/travelled_key.h
// names such a key). It re-encrypts the live database and, when cut short,
// makes the opening's key decision afresh (key_decision.h): both are steps
// of db_open, so this half sits above the vault.
#include <filesystem>

#include "base/result.h"
#include "vault/key_file.h"

namespace quenby::vault {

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
