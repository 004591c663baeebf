// The shell's context file wants the configuration the shell build embeds;
// the updater's parsers never read it, so the fuzz build carries none.
#include "shell/asset_table.h"

namespace quenby::shell {
ConfigTexts embedded_config_texts() { return {}; }
}  // namespace quenby::shell
