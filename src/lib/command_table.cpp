/*
 * Pairs command names with the functions that run them, in one constant array that command_table
 * hands out as a read-only view.
 */
#include "lib/command.h"
#include "lib/commands.h"

namespace quenby {

namespace {
constexpr CommandEntry kTable[] = {
    {"db_open", commands::db_open},
    {"db_execute", commands::db_execute},
    {"db_select", commands::db_select},
    {"db_close", commands::db_close},
    {"db_open_reported", commands::db_open_reported},
    {"test_channel_allowed", commands::test_channel_allowed},
    {"db_recovery_requests", commands::db_recovery_requests},
    {"recovery_copy_refresh", commands::recovery_copy_refresh},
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

// The span points into static storage, so it stays valid for the whole run and needs no freeing;
// its length comes from the array, so a new row needs no count changed.
std::span<const CommandEntry> command_table() { return kTable; }

}  // namespace quenby
