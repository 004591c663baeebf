#include "lib/command.h"
#include "lib/commands.h"

namespace quenby {

namespace {
constexpr CommandEntry kTable[] = {
    {"db_execute", commands::db_execute},
    {"db_select", commands::db_select},
    {"db_close", commands::db_close},
    {"db_open_reported", commands::db_open_reported},
    {"test_channel_allowed", commands::test_channel_allowed},
};
}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

}  // namespace quenby
