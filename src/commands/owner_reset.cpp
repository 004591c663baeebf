/*
 * Lets the page learn whether owner resets are possible, request one, and apply the code that
 * answers it. Applying runs in three steps: check the throttle, try the code against the open
 * database, and record the outcome in the throttle. The throttle and database locks are each
 * released before the other is taken.
 */
#include <sodium.h>

#include "commands/commands.h"
#include "commands/reset_throttle.h"
#include "owner_reset/pending_file.h"
#include "owner_reset/reset_flow.h"

namespace quenby::commands {

namespace {

// The pointer borrows from the open database, so it may be used only while the caller holds the
// database lock.
const platform::SecretKey* key_of(const OpenDatabase& open) { return open.db_key ? &*open.db_key : nullptr; }

}  // namespace

Result<std::string> owner_reset_available(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  // The answer is JSON text, hence the words rather than a bool.
  return std::string(owner_reset::parse_reset_keys().empty() ? "false" : "true");
}

Result<std::string> owner_reset_request(CommandContext& ctx) {
  TRY_ASSIGN(std::int64_t user, ctx.args.integer("userId"));
  TRY_ASSIGN(std::string made, ctx.args.text("made"));
  TRY_ASSIGN(std::string at, ctx.args.text("at"));
  TRY_VOID(require_main_window(ctx.call));
  if (owner_reset::parse_reset_keys().empty()) return fail(owner_reset::kNoResetKey);
  TRY_ASSIGN(auto folder, ctx.app.data_folder());
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  TRY_ASSIGN(const OpenDatabase* open, open_database(*db, kTheDatabaseNotOpen));
  auto sealing = owner_reset::reset_sealing_key(key_of(*open));
  TRY_ASSIGN(auto request, owner_reset::make_reset_request(folder, sealing ? &*sealing : nullptr,
                                                           open->connection.get(), user, made, at));
  OrderedJson answer;
  answer["text"] = owner_reset::format_support_code(request);
  answer["made"] = request.made;
  return json_text(answer);
}

Result<std::string> owner_reset_apply(CommandContext& ctx) {
  TRY_ASSIGN(std::int64_t user, ctx.args.integer("userId"));
  TRY_ASSIGN(std::string code, ctx.args.text("code"));
  TRY_ASSIGN(std::string new_pin, ctx.args.text("newPin"));
  TRY_ASSIGN(std::string at, ctx.args.text("at"));
  TRY_VOID(require_main_window(ctx.call));
  const platform::Instant now = platform::BootClock::now();
  {
    TRY_ASSIGN(auto gate, ctx.app.state().reset_gate.lock());
    // A refused call returns before the code is tried and is not recorded as an attempt.
    if (auto left = owner_reset::reset_lock_remaining(*gate, user, now)) return fail("WAIT " + std::to_string(*left));
  }
  TRY_ASSIGN(auto folder, ctx.app.data_folder());
  Result<void> outcome;
  {
    TRY_ASSIGN(auto db, ctx.app.state().db.lock());
    TRY_ASSIGN(const OpenDatabase* open, open_database(*db, kTheDatabaseNotOpen));
    auto sealing = owner_reset::reset_sealing_key(key_of(*open));
    auto keys = owner_reset::parse_reset_keys();
    // The outcome is stored, not returned at once, so that a failed attempt also reaches the PIN
    // wipe and the throttle record below.
    outcome = owner_reset::apply_owner_reset(folder, sealing ? &*sealing : nullptr, open->connection.get(), keys,
                                             user, code, new_pin, at);
  }
  sodium_memzero(new_pin.data(), new_pin.size());
  {
    TRY_ASSIGN(auto gate, ctx.app.state().reset_gate.lock());
    // Uses the time read before the code was tried, the same instant the lock check used.
    owner_reset::record_reset_attempt(*gate, user, now, outcome);
  }
  TRY_VOID(outcome);
  return std::string("null");
}

}  // namespace quenby::commands
