#pragma once
// Command bodies, each listed in the command table (command_table.cpp) and
// written in the file of its family, named here above it.
#include "commands/command.h"

namespace quenby::commands {

// db_open.cpp: the open database's record.
Result<std::string> db_open(CommandContext& ctx);
Result<std::string> db_open_reported(CommandContext& ctx);
Result<std::string> db_close(CommandContext& ctx);

// db_unlock.cpp: the way in with the recovery key.
Result<std::string> db_unlock(CommandContext& ctx);

// sql_bridge.cpp: the page's SQL.
Result<std::string> db_execute(CommandContext& ctx);
Result<std::string> db_select(CommandContext& ctx);

// backups.cpp
Result<std::string> db_backup(CommandContext& ctx);

// encrypt_plain.cpp: older plain backups encrypted.
Result<std::string> backups_encrypt_old(CommandContext& ctx);

// legacy.cpp: the earlier product's files.
Result<std::string> legacy_status(CommandContext& ctx);
Result<std::string> legacy_encrypt(CommandContext& ctx);

// plain_copy.cpp: the owner's unencrypted copy.
Result<std::string> db_export_plain(CommandContext& ctx);

// restore.cpp
Result<std::string> restore_stage(CommandContext& ctx);
Result<std::string> restore_stage_key(CommandContext& ctx);
Result<std::string> restore_cancel(CommandContext& ctx);
Result<std::string> restore_apply(CommandContext& ctx);

// recovery_key.cpp
Result<std::string> db_recovery_key(CommandContext& ctx);
Result<std::string> db_recovery_saved(CommandContext& ctx);

// recovery_copy.cpp: the support desk's sealed copy and the request files.
Result<std::string> recovery_copy_refresh(CommandContext& ctx);
Result<std::string> db_recovery_requests(CommandContext& ctx);
Result<std::string> db_recovery_support(CommandContext& ctx);

// owner_gate.cpp
Result<std::string> owner_confirm(CommandContext& ctx);

// owner_reset.cpp
Result<std::string> owner_reset_available(CommandContext& ctx);
Result<std::string> owner_reset_request(CommandContext& ctx);
Result<std::string> owner_reset_apply(CommandContext& ctx);

// update_channel.cpp
Result<std::string> test_channel_allowed(CommandContext& ctx);

}  // namespace quenby::commands
