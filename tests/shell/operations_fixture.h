#pragma once
// The shell's operation entry without a display: a host that records what
// reaches it, a private data folder, and a call that waits for its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/context.h"
#include "shell/operations.h"

namespace quenby::shell::testing {

struct RecordingHost : ShellHost {
  std::mutex mu;
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, nlohmann::json>> events;  // window, payload

  void note(std::string what) {
    std::lock_guard lk(mu);
    calls.push_back(std::move(what));
  }
  Result<nlohmann::json> window_op(const CallOrigin& c, const std::string& op, const nlohmann::json&) override {
    note("window|" + op + " from " + c.window);
    return nlohmann::json(nullptr);
  }
  Result<nlohmann::json> webview_op(const CallOrigin& c, const std::string& op, const nlohmann::json&) override {
    note("webview|" + op + " from " + c.window);
    return nlohmann::json(nullptr);
  }
  Result<nlohmann::json> event_op(const CallOrigin& c, const std::string& op, const nlohmann::json&) override {
    note("event|" + op + " from " + c.window);
    return nlohmann::json(nullptr);
  }
  void exit(int code) override { note("exit " + std::to_string(code)); }
  void restart() override { note("restart"); }
  void post_event(const std::string& window, const std::string& event, const nlohmann::json& payload) override {
    std::lock_guard lk(mu);
    events.emplace_back(window + " " + event, payload);
  }
  // The program's commands, answered by `answer` from a thread of their own
  // as the dispatcher's workers do; none without it.
  std::function<Answer(const Call&)> answer;
  bool app_command(Call c, Reply reply) override {
    if (!answer) return false;
    note(c.command + " from " + c.window + " " + json_text(std::get<nlohmann::json>(c.body)));
    std::thread([a = answer(c), reply = std::move(reply)] { reply(a); }).detach();
    return true;
  }
};

inline std::unique_ptr<ShellContext> built_context() {
  std::unique_ptr<ShellContext> slot;
  build_app_context(slot, embedded_asset_table());
  return slot;
}

inline CallOrigin from(const std::string& label, bool local = true) {
  return CallOrigin{label, label, local, local ? "quenby://localhost/index.html" : "https://evil.example/"};
}

// Waits for the one answer of a call (the updater answers from a worker).
inline Result<nlohmann::json> call(Operations& ops, const CallOrigin& origin, const std::string& key,
                                   const nlohmann::json& args = nlohmann::json::object()) {
  auto promise = std::make_shared<std::promise<Result<nlohmann::json>>>();
  auto future = promise->get_future();
  ops.call(origin, key, args, [promise](Result<nlohmann::json> r) { promise->set_value(std::move(r)); });
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    return fail("no answer from " + key);
  return future.get();
}

// A fresh data folder under the test's temp folder.
inline std::filesystem::path fresh_folder(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quenby-shell-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "com.brackmoor.quenby");
  return dir;
}

}  // namespace quenby::shell::testing
