/*
 * Takes one call from the page to one reply. The dispatcher finds the command by name, moves the
 * call into shared storage and posts a task; the task builds the argument readers over the call's
 * body, runs the command and hands its JSON or error text to the reply. The keyed readers go
 * through one lookup and answer a bad argument with a failure naming the key and the command. An
 * unknown name is refused before anything is posted, and its reply is not called.
 */
#include "commands/command.h"

namespace quenby {

// The library's default handler throws on text that is not valid UTF-8; replacing it keeps one bad
// string from costing the whole answer.
std::string json_text(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string json_text(const OrderedJson& v) {
  return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {

// How a found value is named in a type error ("integer `3`", "map", ...).
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    // Written by the JSON writer, which keeps the fraction: 3.0 reads "floating point `3.0`" and
    // is not mistaken for an integer.
    case Json::value_t::number_float: return "floating point `" + json_text(v) + "`";
    case Json::value_t::string: return "string " + json_text(v);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

std::string type_error(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

}  // namespace

Failure Args::invalid(std::string_view key, const std::string& reason) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

// The pointer leads into the call's body and lives no longer than the call. Null means an absent
// optional key; a key holding JSON null gives a pointer to that null. A JSON body that is not an
// object counts as having no keys.
Result<const Json*> Args::lookup(std::string_view key, bool required) const {
  if (std::holds_alternative<Bytes>(body_))
    return invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  const Json& obj = std::get<Json>(body_);
  if (obj.is_object()) {
    auto it = obj.find(std::string(key));
    if (it != obj.end()) return &*it;
  }
  if (required) return invalid(key, "command " + command_ + " missing required key " + std::string(key));
  return static_cast<const Json*>(nullptr);
}

Result<std::string> Args::text(std::string_view key) const {
  TRY_ASSIGN(const Json* v, lookup(key, true));
  if (!v->is_string()) return invalid(key, type_error(*v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  TRY_ASSIGN(const Json* v, lookup(key, false));
  // Absent and null both mean no value; a value of another type still fails.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return invalid(key, type_error(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::int64_t> Args::integer(std::string_view key) const {
  TRY_ASSIGN(const Json* v, lookup(key, true));
  // The library counts unsigned values as integers too, and its parser stores 5 as unsigned but -5
  // as signed, so both forms need a branch.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    std::uint64_t u = v->get<std::uint64_t>();
    // 9223372036854775807 passes; one more is refused, where the cast alone would turn it
    // negative.
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
    return invalid(key, "invalid value: integer `" + std::to_string(u) + "`, expected i64");
  }
  return invalid(key, type_error(*v, "i64"));
}

Result<const Json*> Args::array(std::string_view key) const {
  TRY_ASSIGN(const Json* v, lookup(key, true));
  if (!v->is_array()) return invalid(key, type_error(*v, "a sequence"));
  return v;
}

Result<const Bytes*> Args::bytes(std::string_view json_error) const {
  if (!std::holds_alternative<Bytes>(body_)) return fail(std::string(json_error));
  return &std::get<Bytes>(body_);
}

Result<void> require_main_window(const Call& call) {
  if (call.window != "main") return fail(kNotAllowedFromWindow);
  return {};
}

const CommandEntry* find_command(std::string_view name) {
  for (const auto& e : command_table())
    if (e.name == name) return &e;
  return nullptr;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

Dispatcher::Dispatcher(App& app, std::size_t threads) : app_(app), pool_(threads) {}

bool Dispatcher::invoke(Call call, Reply reply) {
  const CommandEntry* entry = find_command(call.command);
  if (!entry) return false;
  // Shared, so copies of the task share one body, and the reference Args keeps into it holds while
  // the command runs.
  auto shared_call = std::make_shared<Call>(std::move(call));
  pool_.post([this, entry, shared_call, reply = std::move(reply)] {
    Answer answer;
    try {
      CommandContext ctx{app_, *shared_call, Args(shared_call->command, shared_call->body)};
      Result<std::string> r = entry->body(ctx);
      answer = r ? Answer{true, std::move(r).take()} : Answer{false, r.error()};
    } catch (const std::exception& e) {
      // A lock held while this unwound is poisoned by its guard.
      answer = Answer{false, std::string("internal error: ") + e.what()};
    } catch (...) {
      answer = Answer{false, "internal error"};
    }
    // Outside the try: an exception from the reply itself cannot lead to a second reply.
    reply(std::move(answer));
  });
  return true;
}

}  // namespace quenby
