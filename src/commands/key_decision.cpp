#include "commands/key_decision.h"

#include <optional>

#include "commands/encrypt_plain.h"

namespace quenby {

namespace fs = std::filesystem;
using vault::KeyFile;

namespace {

// Opens read-only with `key` and closes again: true when the key opens it.
Result<bool> try_key(const fs::path& database, const platform::SecretKey& key) {
  vault::OpenOutcome out = vault::open_with_key(database, key, true);
  if (out.ok()) return true;  // the connection closes as `out` goes
  if (std::holds_alternative<vault::WrongKey>(*out.failure)) return false;
  return opening_failed(*out.failure);
}

}  // namespace

Failure opening_failed(const vault::OpenFailure& f) {
  return fail("opening the database: " + vault::open_failure_text(f));
}

Result<KeyFile> choose_key_for_new_database(const fs::path& folder) {
  KeyFile kf = vault::read_key_file(folder);
  if (kf.is_ok()) return kf;
  if (kf.is_unreadable()) TRY_VOID(vault::move_key_file_aside(folder, "unreadable", true));
  return vault::create_key(folder);
}

Result<KeyFile> open_database_core(const fs::path& folder, const fs::path& database) {
  KeyFile kf = vault::read_key_file(folder);
  if (kf.is_ok()) {
    TRY_ASSIGN(bool opens, try_key(database, kf.key));
    if (opens) return kf;
    for (const platform::SecretKey& orphan : vault::find_orphan_keys(folder)) {
      if (orphan.equals(kf.key)) continue;
      TRY_ASSIGN(bool orphan_opens, try_key(database, orphan));
      if (!orphan_opens) continue;
      // The database is brought back under the key file's key, so the
      // record, the key file and the database agree again.
      TRY_VOID(encrypt_in_place(folder, &orphan, kf.key, std::nullopt));
      return kf;
    }
    return fail("RECOVERY_NEEDED: key-mismatch");
  }
  for (platform::SecretKey& orphan : vault::find_orphan_keys(folder)) {
    TRY_ASSIGN(bool opens, try_key(database, orphan));
    if (opens) return vault::install_new_key_file(folder, std::move(orphan), false);
  }
  if (kf.is_missing()) return fail("RECOVERY_NEEDED: no-key");
  return fail("RECOVERY_NEEDED: key-unreadable: " + kf.error);
}

}  // namespace quenby
