#pragma once
// The window shell over GTK 3 and WebKitGTK: the windows, our URL scheme
// under the page's policy, the command channel and the event bus. Every
// method runs on the GTK main thread.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "commands/command.h"
#include "shell/context.h"
#include "shell/operations.h"

namespace quenby::shell {

// Switches that only the test build of the program can set.
struct TestSwitches {
  bool automation = false;                  // let WebKitWebDriver drive the windows
  std::optional<std::string> print_to_pdf;  // print jobs go to this file, no dialog
  std::optional<std::string> run_script;    // script text run in "main" once its page has loaded
  // The test-only commands: "test_late_answer" answers {"ms": n} after n
  // milliseconds with its arguments, as a slow backend command would; and a
  // log line each time "main" has loaded its page.
  bool test_commands = false;
  // The updater against a test server: its one endpoint, the CA it trusts
  // and the public key (base64 of the minisign key file).
  std::optional<std::string> update_endpoint;
  std::optional<std::string> update_ca;
  std::optional<std::string> updater_key;
};

inline constexpr const char* kScheme = "quenby";
inline constexpr const char* kOrigin = "quenby://localhost";
inline constexpr const char* kCloseRequested = "quenby://close-requested";

class Shell : private ShellHost {
 public:
  Shell(const ShellContext& context, App& app, Dispatcher& dispatcher, UpdaterSettings updater,
        TestSwitches switches);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the windows of the configuration and runs the set-up step.
  Result<void> build();
  // Runs the event loop until "main" is gone; answers the exit code.
  int run();
  // The page asked for a restart: start-up runs the program afresh.
  bool restart_requested() const { return restart_; }

  struct Window;

 private:
  friend struct ShellCallbacks;
  friend struct PostedEventRunner;
  Result<void> create_window(const WindowDefinition& def);
  // The host's side of the shell operations (see operations.h).
  Result<Json> window_op(const CallOrigin& caller, const std::string& op, const Json& args) override;
  Result<Json> webview_op(const CallOrigin& caller, const std::string& op, const Json& args) override;
  Result<Json> event_op(const CallOrigin& caller, const std::string& op, const Json& args) override;
  void exit(int code) override;
  void restart() override;
  void post_event(const std::string& window, const std::string& event, const Json& payload) override;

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
  UpdaterSettings updater_settings_;
  std::unique_ptr<Operations> ops_;
  int exit_code_ = 0;
  bool restart_ = false;
};

}  // namespace quenby::shell
