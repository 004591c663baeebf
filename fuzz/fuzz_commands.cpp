// Every command through the dispatcher with a temporary data folder: the
// argument readers, the window guard and each command's own checks.
// Input: a quenby-host request line ({"cmd":..,"window":..,"args":..}), or
// a byte choosing a command from the table followed by its JSON arguments
// (raw bytes when they are not JSON).
#include <algorithm>
#include <cctype>
#include <future>
#include <memory>
#include <string>

#include "commands/app.h"
#include "commands/command.h"
#include "commands/json_read.h"
#include "fuzz_support.h"
#include "platform/paths.h"

using namespace quenby;
namespace fs = std::filesystem;

namespace {

App* g_app = nullptr;
Dispatcher* g_dispatcher = nullptr;
fs::path g_data;
std::size_t g_runs = 0;

Answer call(Call c) {
  auto done = std::make_shared<std::promise<Answer>>();
  auto answer = done->get_future();
  std::string name = c.command;
  if (!g_dispatcher->invoke(std::move(c), [done](Answer a) { done->set_value(std::move(a)); }))
    return Answer{false, command_not_found_text(name)};
  return answer.get();
}

Answer call_json(const std::string& cmd, Json args) {
  Call c;
  c.command = cmd;
  c.window = "main";
  c.body = std::move(args);
  return call(std::move(c));
}

// Statements that never end (a recursive query) would only show the
// engine's patience, not ours.
bool endless_sql(const Json& args) {
  if (!args.is_object() || !args.contains("sql") || !args["sql"].is_string()) return false;
  std::string s = args["sql"].get<std::string>();
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return s.find("recursive") != std::string::npos;
}

void tidy_backups() {
  std::error_code ec;
  fs::remove_all(g_data / "backups", ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::scratch();
  g_app = new App(std::string(platform::kAppIdentifier));
  g_dispatcher = new Dispatcher(*g_app, 2);
  auto folder = g_app->data_folder();
  if (!folder) std::abort();
  g_data = *folder;
  // A small database for the commands that need one open.
  if (!call_json("db_open", Json::object()).ok) std::abort();
  for (const char* sql : {"CREATE TABLE schema_migrations(id INTEGER PRIMARY KEY, applied_at TEXT)",
                          "INSERT INTO schema_migrations VALUES (1, '2024-01-01T00:00:00Z')",
                          "CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT)",
                          "INSERT INTO products(name) VALUES ('Paracetamol 500 mg')",
                          "CREATE TABLE audit_log(id INTEGER PRIMARY KEY, at TEXT, action TEXT)",
                          "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT, role TEXT, pin_hash TEXT)"}) {
    if (!call_json("db_execute", Json{{"sql", sql}, {"params", Json::array()}}).ok) std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (++g_runs % 256 == 0) tidy_backups();

  Call c;
  c.window = "main";
  // Outside text is read as quenby-host and the shell read it: nested
  // past the cap, nothing is dispatched.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Json req;
  if (read_json(text, req, kJsonDepthLimit + 1) == JsonRead::too_deep) return 0;
  if (!req.is_discarded() && req.is_object() && req.contains("cmd") && req["cmd"].is_string()) {
    c.command = req["cmd"].get<std::string>();
    if (req.contains("window") && req["window"].is_string()) c.window = req["window"].get<std::string>();
    if (req.contains("bytes") && req["bytes"].is_string()) {
      const std::string& b = req["bytes"].get_ref<const std::string&>();
      c.body = Bytes(b.begin(), b.end());
    } else if (req.contains("args")) {
      c.body = std::move(req["args"]);
    }
  } else {
    auto table = command_table();
    c.command = std::string(table[data[0] % table.size()].name);
    if (data[0] >= 0xF0) c.window = "receipt";
    Json args;
    switch (read_json(text.substr(1), args)) {
      case JsonRead::ok: c.body = std::move(args); break;
      case JsonRead::not_json: c.body = Bytes(data + 1, data + size); break;
      case JsonRead::too_deep: return 0;
    }
  }
  if (const Json* args = std::get_if<Json>(&c.body); args && endless_sql(*args)) return 0;

  Answer a = call(std::move(c));
  if (a.ok) {
    // A value must be JSON; a failure must say something.
    if (Json::parse(a.text, nullptr, false).is_discarded()) __builtin_trap();
  } else if (a.text.empty()) {
    __builtin_trap();
  }
  return 0;
}
