#pragma once
// Opening the database: the key decision and the answer that tells the
// page what the opening found and did.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "commands/state.h"
#include "escrow/recovery_copy.h"
#include "platform/secret.h"
#include "vault/connection.h"
#include "vault/key_file.h"

namespace quenby {

// The key file whose key opens the encrypted database at `database`:
// the key file's own, an orphan's (re-keyed to the key file's, or written
// as a new key file), or a "RECOVERY_NEEDED: ..." text.
Result<vault::KeyFile> open_database_core(const std::filesystem::path& folder, const std::filesystem::path& database);

// Opens read-only with `key` and closes again: true when the key opens it.
Result<bool> try_key(const std::filesystem::path& database, const platform::SecretKey& key);

// The OpenInfo of an open record: ten keys in a fixed order, compact.
std::string open_info_text(const OpenDatabase& open);

// Stores the record of a newly opened database in `db` (which holds none)
// and answers its OpenInfo.
std::string store_open_record(std::optional<OpenDatabase>& db, vault::Connection conn,
                              const vault::KeyFile& key_file, const escrow::EscrowStatus& escrow,
                              std::optional<std::string> adopted, bool converted);

}  // namespace quenby
