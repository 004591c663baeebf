// The owner's recovery key: shown once the owner's PIN is fresh, and marked
// as saved once the owner typed part of it back from the printed sheet.
#include <sodium.h>

#include <filesystem>
#include <string>

#include "commands/commands.h"
#include "commands/owner_gate.h"
#include "helpers/crockford.h"
#include "vault/key_file.h"

namespace quenby::commands {

namespace fs = std::filesystem;

namespace {

// Rewrites the key file and its copy with the recovery-saved flag set,
// keeping the key they hold.
Result<void> mark_recovery_saved(const fs::path& folder) {
  vault::KeyFile kf = vault::read_key_file(folder);
  if (kf.is_missing()) return fail("the key file is missing");
  if (kf.is_unreadable()) return fail(kf.error);
  TRY_VOID(vault::write_key_file(folder, kf.key, true, false));
  return {};  // kf wipes its key on every way out
}

}  // namespace

Result<std::string> db_recovery_key(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  // The gate is asked, and let go, before the database lock is taken.
  TRY_VOID(require_owner(ctx.app));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  TRY_ASSIGN(const OpenDatabase* open, open_database(*db));
  if (!open->db_key) return fail("this database is not encrypted");
  // The text holds the key: its working copy is wiped once it is quoted.
  std::string text = vault::format_recovery_key(*open->db_key);
  std::string answer = json_text(Json(text));
  sodium_memzero(text.data(), text.size());
  return answer;
}

Result<std::string> db_recovery_saved(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  TRY_ASSIGN(OpenDatabase* open, open_database(*db));
  if (!open->db_key) return std::string("null");
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  TRY_VOID(mark_recovery_saved(folder));
  open->recovery_saved = true;
  return std::string("null");
}

}  // namespace quenby::commands
