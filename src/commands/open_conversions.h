#pragma once
// The conversions db_open runs on what lies in the data folder, at six
// points of its flow. The fourth, re-keying from an orphan's key, is a step
// of the key decision (key_decision.h).
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/app.h"
#include "escrow/recovery_copy.h"
#include "platform/secret.h"
#include "vault/key_file.h"

namespace quenby::conversions {

// Point 1: old plain copies of the database. Never fails.
void remove_old_plain_copies_at_open(const std::filesystem::path& folder);

// Point 2: the earlier product's database; the adopted file's path, if any.
Result<std::optional<std::string>> adopt_old_database_at_open(App& app, const std::filesystem::path& folder);

// Point 3: a plain "quenby.db" encrypted under `key`; true when converted.
Result<bool> encrypt_plain_database_at_open(const std::filesystem::path& folder, const platform::SecretKey& key,
                                            const std::optional<std::string>& stamp);

// Point 5: the key file to go on with when the key has travelled.
Result<vault::KeyFile> check_travelled_key_at_open(const std::filesystem::path& folder,
                                                   const std::filesystem::path& database, vault::KeyFile key_file);

// Point 6: the sealed copy brought up to date. Never fails.
escrow::EscrowStatus refresh_sealed_copy_at_open(const std::filesystem::path& folder,
                                                 const vault::KeyFile& key_file);

}  // namespace quenby::conversions
