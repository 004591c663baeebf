/*
 * Runs the page's SQL on the open connection: both commands share one path and differ only in the
 * bridge step.
 */
#include "commands/commands.h"
#include "commands/sql_bridge.h"

namespace quenby::commands {

namespace {

using BridgeStep = Result<std::string> (*)(sqlite3*, const std::string&, const std::vector<SqlValue>&);

Result<std::string> run_bridge(CommandContext& ctx, BridgeStep step) {
  TRY_ASSIGN(std::string sql, ctx.args.text("sql"));
  TRY_ASSIGN(const Json* params, ctx.args.array("params"));
  TRY_VOID(require_main_window(ctx.call));
  // Held until the step returns, so db_close cannot take the connection away under a running
  // statement.
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  if (!db->has_value()) return fail("database is not open");
  return step((*db)->connection.get(), sql, sql_values_from_params(*params));
}

}  // namespace

Result<std::string> db_execute(CommandContext& ctx) { return run_bridge(ctx, bridge_execute); }
Result<std::string> db_select(CommandContext& ctx) { return run_bridge(ctx, bridge_select); }

}  // namespace quenby::commands
