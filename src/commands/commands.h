#pragma once
// Command bodies; each is listed in the command table.
#include "commands/command.h"

namespace quenby::commands {

Result<std::string> db_open(CommandContext& ctx);
Result<std::string> db_unlock(CommandContext& ctx);
Result<std::string> db_execute(CommandContext& ctx);
Result<std::string> db_select(CommandContext& ctx);
Result<std::string> db_close(CommandContext& ctx);
Result<std::string> db_recovery_key(CommandContext& ctx);
Result<std::string> db_open_reported(CommandContext& ctx);
Result<std::string> db_recovery_saved(CommandContext& ctx);
Result<std::string> test_channel_allowed(CommandContext& ctx);
Result<std::string> db_recovery_requests(CommandContext& ctx);
Result<std::string> recovery_copy_refresh(CommandContext& ctx);
Result<std::string> restore_stage(CommandContext& ctx);
Result<std::string> restore_stage_key(CommandContext& ctx);
Result<std::string> restore_cancel(CommandContext& ctx);
Result<std::string> restore_apply(CommandContext& ctx);
Result<std::string> owner_confirm(CommandContext& ctx);
Result<std::string> owner_reset_available(CommandContext& ctx);
Result<std::string> owner_reset_request(CommandContext& ctx);
Result<std::string> owner_reset_apply(CommandContext& ctx);
Result<std::string> db_backup(CommandContext& ctx);
Result<std::string> backups_encrypt_old(CommandContext& ctx);
Result<std::string> legacy_status(CommandContext& ctx);
Result<std::string> legacy_encrypt(CommandContext& ctx);
Result<std::string> db_export_plain(CommandContext& ctx);

}  // namespace quenby::commands
