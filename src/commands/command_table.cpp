/*
 * Binds each command name the page can call to the function that runs it. The dispatcher's lookup
 * scans this constant array from the top and runs the row it finds. A command body declared in the
 * header stays out of the dispatcher's reach until it has a row here.
 */
#include "commands/command.h"
#include "commands/commands.h"

namespace quenby {

namespace {
// The scan stops at the first equal name, so a second row with the same name would not run.
constexpr CommandEntry kTable[] = {
    {"db_open", commands::db_open},
    {"db_unlock", commands::db_unlock},
    {"db_execute", commands::db_execute},
    {"db_select", commands::db_select},
    {"db_close", commands::db_close},
    {"db_recovery_key", commands::db_recovery_key},
    {"db_open_reported", commands::db_open_reported},
    {"db_recovery_saved", commands::db_recovery_saved},
    {"test_channel_allowed", commands::test_channel_allowed},
    {"db_recovery_requests", commands::db_recovery_requests},
    {"db_recovery_support", commands::db_recovery_support},
    {"recovery_copy_refresh", commands::recovery_copy_refresh},
    {"restore_stage", commands::restore_stage},
    {"restore_stage_key", commands::restore_stage_key},
    {"restore_cancel", commands::restore_cancel},
    {"restore_apply", commands::restore_apply},
    {"owner_confirm", commands::owner_confirm},
    {"owner_reset_available", commands::owner_reset_available},
    {"owner_reset_request", commands::owner_reset_request},
    {"owner_reset_apply", commands::owner_reset_apply},
    {"db_backup", commands::db_backup},
    {"backups_encrypt_old", commands::backups_encrypt_old},
    {"legacy_status", commands::legacy_status},
    {"legacy_encrypt", commands::legacy_encrypt},
    {"db_export_plain", commands::db_export_plain},
};
}  // namespace

// The span views static storage, so an entry pointer held by a queued task stays valid.
std::span<const CommandEntry> command_table() { return kTable; }

}  // namespace quenby
