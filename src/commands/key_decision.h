#pragma once
// The opening's key decision: which key file's key opens the database in
// the data folder. db_open makes it, and the travelled-key re-keying makes
// it once more when it is cut short.
#include <filesystem>

#include "base/result.h"
#include "vault/connection.h"
#include "vault/key_file.h"

namespace quenby {

// "opening the database: " and what went wrong.
Failure opening_failed(const vault::OpenFailure& f);

// The key for a database that is missing, empty or still plain: the key
// file's, or a fresh one when there is none that reads.
Result<vault::KeyFile> choose_key_for_new_database(const std::filesystem::path& folder);

// The key file whose key opens the encrypted database at `database`:
// the key file's own, an orphan's (re-keyed to the key file's, or written
// as a new key file), or a "RECOVERY_NEEDED: ..." text.
Result<vault::KeyFile> open_database_core(const std::filesystem::path& folder, const std::filesystem::path& database);

}  // namespace quenby
