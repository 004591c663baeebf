#pragma once
// Command bodies; each is listed in the command table.
#include "lib/command.h"

namespace quenby::commands {

Result<std::string> db_execute(CommandContext& ctx);
Result<std::string> db_select(CommandContext& ctx);
Result<std::string> db_close(CommandContext& ctx);
Result<std::string> db_open_reported(CommandContext& ctx);
Result<std::string> test_channel_allowed(CommandContext& ctx);

}  // namespace quenby::commands
