// Whether this computer may be offered the program's test builds: the
// marker file "test-builds-allowed" in the data folder says so.
#include <sys/stat.h>

#include "commands/commands.h"

namespace quenby::commands {

Result<std::string> test_channel_allowed(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto folder, ctx.app.data_folder());
  struct stat st{};
  bool is_file = ::stat((folder / "test-builds-allowed").c_str(), &st) == 0 && S_ISREG(st.st_mode);
  return std::string(is_file ? "true" : "false");
}

}  // namespace quenby::commands
