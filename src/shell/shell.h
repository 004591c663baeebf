#pragma once
// The window shell over GTK 3 and WebKitGTK: the windows, our URL scheme
// under the page's policy, the command channel and the event bus. Every
// method runs on the GTK main thread.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/command.h"
#include "lib/result.h"
#include "shell/context.h"

namespace quenby::shell {

// Switches that only the test build of the program can set.
struct TestSwitches {
  bool automation = false;                  // let WebKitWebDriver drive the windows
  std::optional<std::string> print_to_pdf;  // print jobs go to this file, no dialog
};

inline constexpr const char* kScheme = "quenby";
inline constexpr const char* kOrigin = "quenby://localhost";
inline constexpr const char* kCloseRequested = "quenby://close-requested";

class Shell {
 public:
  Shell(const ShellContext& context, App& app, Dispatcher& dispatcher, TestSwitches switches);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the windows of the configuration and runs the set-up step.
  Result<void> build();
  // Runs the event loop until "main" is gone; answers the exit code.
  int run();

  struct Window;

 private:
  friend struct ShellCallbacks;
  Result<void> create_window(const WindowDefinition& def);
  Result<Json> plugin_call(Window& caller, const std::string& key, const Json& args);
  Result<Json> window_op(Window& caller, const std::string& op, const Json& args);
  void deliver(Window& to, const std::string& event, const std::string& payload_json);
  void emit(const std::string& event, const std::string& payload_json, const std::string* target);
  Window* find(const std::string& label);
  void window_gone(Window* w);

  const ShellContext& context_;
  App& app_;
  Dispatcher& dispatcher_;
  TestSwitches switches_;
  struct Gtk;
  std::unique_ptr<Gtk> gtk_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  int exit_code_ = 0;
};

}  // namespace quenby::shell
