// The escrow's commands: refreshing the sealed copy of the open database's
// key, and listing the copies and saying whether the support desk's key is
// configured, for the recovery screen.
#include "commands/commands.h"
#include "escrow/recovery_copy.h"
#include "escrow/sealed_copy.h"
#include "vault/key_file_escrow.h"

namespace quenby::commands {

Result<std::string> recovery_copy_refresh(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  TRY_ASSIGN(OpenDatabase* open, open_database(*db));
  if (!open->db_key) return std::string("false");
  TRY_ASSIGN(auto folder, ctx.app.data_folder());
  // Only the key of the open database may be sealed: a key file holding
  // another key is left alone, and so are the flags.
  vault::KeyFile key_file = vault::read_key_file(folder);
  if (!key_file.holds(*open->db_key)) return std::string("false");
  escrow::EscrowStatus status = escrow::refresh_recovery_copy(folder, key_file);
  open->escrowed = status.escrowed;
  open->escrow_full = status.escrow_full;
  open->escrow_error = status.escrow_error;
  return std::string(status.escrow_made ? "true" : "false");
}

Result<std::string> db_recovery_requests(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto folder, ctx.app.data_folder());
  OrderedJson list = OrderedJson::array();
  for (const auto& found : escrow::list_recovery_requests(folder, folder / std::string(escrow::kBackupsFolderName))) {
    escrow::RecoveryRequestEntry e = escrow::recovery_request_entry(found);
    OrderedJson o = OrderedJson::object();
    o["keyId"] = e.key_id;
    o["supportKey"] = e.support_key;
    o["text"] = e.text;
    o["current"] = e.current;
    list.push_back(std::move(o));
  }
  return json_text(list);
}

// The recovery screen runs before any database is open, so it cannot read
// db_open's supportBuild: this is the same answer, asked on its own.
Result<std::string> db_recovery_support(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  return std::string(escrow::usable_support_key() ? "true" : "false");
}

}  // namespace quenby::commands
