// The other way into the encrypted database: the owner's recovery key,
// typed in when db_open could not find a key that opens it.
#include <sodium.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/db_open.h"
#include "commands/sql_bridge.h"
#include "commands/travelled_rekey.h"
#include "escrow/recovery_copy.h"
#include "escrow/sealed_copy.h"
#include "helpers/crockford.h"
#include "helpers/db_files.h"
#include "platform/instance_lock.h"
#include "vault/connection.h"
#include "vault/key_file.h"
#include "vault/key_file_escrow.h"
#include "vault/travelled_key.h"

namespace quenby::commands {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAlreadyOpen = "the database is already open";
constexpr const char* kNothingToUnlock = "there is no locked database to unlock";
// The owner's sheet can always hold the key; support's only where the
// support desk's key is configured, so without it the refusal names the
// sheet alone.
constexpr const char* kNotThisDatabase =
    "That recovery key is valid, but it is not this database's: it belongs to another computer's data. "
    "Check that the printed recovery sheet is the one made for this data, or with Quenby support that their key "
    "was made from this computer's request.";
constexpr const char* kNotThisDatabaseSheet =
    "That recovery key is valid, but it is not this database's: it belongs to another computer's data. "
    "Check that the printed recovery sheet is the one made for this data.";

Failure opening_failed(const vault::OpenFailure& f) {
  return step_failed("opening the database", vault::open_failure_text(f));
}

}  // namespace

Result<std::string> db_unlock(CommandContext& ctx) {
  TRY_ASSIGN(std::string code, ctx.args.text("code"));
  // The typed text is the key in other letters: wiped on every way out.
  struct WipeText {
    std::string& s;
    ~WipeText() { sodium_memzero(s.data(), s.size()); }
  } wipe_code{code};
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  if (db->has_value()) return fail(kAlreadyOpen);

  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  TRY_VOID(platform::acquire_instance_lock(folder));
  const fs::path database = folder / "quenby.db";
  TRY_ASSIGN(FileKind kind, file_kind(database));
  // A plain or missing file is not locked: nothing the owner types can help.
  if (kind != FileKind::Encrypted) return fail(kNothingToUnlock);

  TRY_ASSIGN(platform::SecretKey typed, vault::parse_recovery_key(code));
  vault::OpenOutcome out = vault::open_with_key(database, typed, false);
  if (!out.ok()) {
    if (std::holds_alternative<vault::WrongKey>(*out.failure))
      return fail(escrow::usable_support_key() ? kNotThisDatabase : kNotThisDatabaseSheet);
    return opening_failed(*out.failure);
  }

  // A key the support desk sent from outside is replaced at once; without a
  // support key the owner typed it from the sheet, so it counts as saved.
  const bool travelled = escrow::usable_support_key().has_value();
  if (travelled) TRY_VOID(vault::note_travelled_key(folder, typed));
  TRY_ASSIGN(vault::KeyFile key_file, vault::install_new_key_file(folder, std::move(typed), !travelled));

  if (travelled) {
    out.connection.close();
    TRY_ASSIGN(vault::KeyFile rotated, vault::rotate_key(folder, key_file));
    key_file = std::move(rotated);  // the move leaves zeros in the old record's key
    out = vault::open_with_key(database, key_file.key, false);
    if (!out.ok()) return opening_failed(*out.failure);
  }
  TRY_ASSIGN(vault::Connection conn, vault::harden_connection(std::move(out.connection)));
  TRY_VOID(add_page_functions(conn.get()));

  escrow::EscrowStatus escrow = escrow::refresh_recovery_copy(folder, key_file);

  return store_open_record(*db, std::move(conn), key_file, escrow, std::nullopt, false);
}

}  // namespace quenby::commands
