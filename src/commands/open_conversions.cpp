/*
 * Gives the opening sequence one thin entry point per conversion and fixes the arguments that
 * opening uses, such as the age limit for plain copies. No state is kept here; results and errors
 * come straight from the called modules.
 */
#include "commands/open_conversions.h"

#include "commands/conversions.h"
#include "commands/encrypt_plain.h"
#include "commands/legacy.h"
#include "commands/plain_copy.h"
#include "commands/travelled_rekey.h"
#include "vault/key_file_escrow.h"

namespace quenby::conversions {

namespace fs = std::filesystem;

void remove_old_plain_copies_at_open(const fs::path& folder) { remove_old_plain_copies(folder, kPlainCopyDays); }

Result<std::optional<std::string>> adopt_old_database_at_open(App& app, const fs::path& folder) {
  return adopt_old_database(app, folder);
}

Result<bool> encrypt_plain_database_at_open(const fs::path& folder, const platform::SecretKey& key,
                                            const std::optional<std::string>& stamp) {
  // The null old key marks the database as plain, not encrypted under another key. TRY_VOID
  // returns on failure, so true is reached only after a finished conversion.
  TRY_VOID(encrypt_in_place(folder, nullptr, key, before_encryption_copy_name(stamp)));
  return true;
}

Result<vault::KeyFile> check_travelled_key_at_open(const fs::path& folder, const fs::path& database,
                                                   vault::KeyFile key_file) {
  return vault::check_travelled_key(folder, database, std::move(key_file));
}

escrow::EscrowStatus refresh_sealed_copy_at_open(const fs::path& folder, const vault::KeyFile& key_file) {
  return escrow::refresh_recovery_copy(folder, key_file);
}

}  // namespace quenby::conversions
