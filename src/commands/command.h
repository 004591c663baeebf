#pragma once
// The frame every command shares: the call, its argument readers, the
// window guard, the command table and the dispatcher.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "commands/app.h"
#include "commands/worker_pool.h"

namespace quenby {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

struct Call {
  std::string command;
  // The calling window's label: a fact of the shell, never the page's word.
  std::string window;
  // A JSON object of camelCase arguments, or a file's raw bytes.
  std::variant<Json, Bytes> body = Json::object();
};

// One reply per call: a compact JSON value, or one error text.
struct Answer {
  bool ok = false;
  std::string text;
};
using Reply = std::function<void(Answer)>;

// Compact JSON; text that is not valid UTF-8 is written with U+FFFD.
std::string json_text(const Json& v);
std::string json_text(const OrderedJson& v);

class Args {
 public:
  Args(std::string_view command, const std::variant<Json, Bytes>& body)
      : command_(command), body_(body) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::int64_t> integer(std::string_view key) const;
  // Read in place: the page's value is never copied on its way in.
  Result<const Json*> array(std::string_view key) const;
  // The raw bytes of the call's body; a JSON body fails with `json_error`.
  Result<const Bytes*> bytes(std::string_view json_error) const;

 private:
  Result<const Json*> lookup(std::string_view key, bool required) const;
  Failure invalid(std::string_view key, const std::string& reason) const;
  std::string command_;
  const std::variant<Json, Bytes>& body_;
};

inline constexpr const char* kNotAllowedFromWindow = "not allowed from this window";
Result<void> require_main_window(const Call& call);

struct CommandContext {
  App& app;
  const Call& call;
  Args args;
};

// A command body answers its value as compact JSON text, or a failure.
using CommandBody = Result<std::string> (*)(CommandContext&);
struct CommandEntry {
  std::string_view name;
  CommandBody body;
};

// The program's own commands, in the handler's order.
std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

// Starts each call of a known command as its own task on the worker pool.
class Dispatcher {
 public:
  Dispatcher(App& app, std::size_t threads);
  // False when the name is not one of ours: the caller answers
  // "Command <name> not found".
  bool invoke(Call call, Reply reply);
  App& app() { return app_; }

 private:
  App& app_;
  WorkerPool pool_;
};

std::string command_not_found_text(std::string_view name);

}  // namespace quenby
