#include <sys/stat.h>

#include "commands/commands.h"

namespace quenby::commands {

Result<std::string> db_close(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  db->reset();  // connection closed, then key wiped
  return std::string("null");
}

Result<std::string> db_open_reported(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  if (db->has_value()) (*db)->report.reset();
  return std::string("null");
}

Result<std::string> test_channel_allowed(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto folder, ctx.app.data_folder());
  struct stat st{};
  bool is_file = ::stat((folder / "test-builds-allowed").c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return std::string(is_file ? "true" : "false");
}

}  // namespace quenby::commands
