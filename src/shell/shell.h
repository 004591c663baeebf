#pragma once
// The window shell over GTK 3 and WebKitGTK: the windows, our URL scheme
// under the page's policy, the command channel and the event bus. Every
// method runs on the GTK main thread.
#include <memory>
#include <string>

#include "base/result.h"
#include "commands/command.h"
#include "shell/context.h"
#include "shell/operations.h"
#include "shell/windows.h"

namespace quenby::shell {

class Shell : private ShellHost {
 public:
  // `hooks`: the test build's, or none.
  Shell(const ShellContext& context, App& app, Dispatcher& dispatcher, UpdaterSettings updater, TestHooks* hooks);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the windows of the configuration and runs the set-up step.
  Result<void> build();
  // Runs the event loop until "main" is gone; answers the exit code.
  int run();
  // The page asked for a restart: start-up runs the program afresh.
  bool restart_requested() const { return restart_; }

 private:
  Result<void> create_window(const WindowDefinition& def);
  // The host's side of the shell operations (see operations.h).
  Result<Json> window_op(const CallOrigin& caller, const std::string& op, const Json& args) override;
  Result<Json> webview_op(const CallOrigin& caller, const std::string& op, const Json& args) override;
  Result<Json> event_op(const CallOrigin& caller, const std::string& op, const Json& args) override;
  void exit(int code) override;
  void restart() override;
  void post_event(const std::string& window, const std::string& event, const Json& payload) override;
  bool app_command(Call call, Reply reply) override;

  const ShellContext& context_;
  App& app_;
  TestHooks* hooks_;
  struct Gtk;
  std::unique_ptr<Gtk> gtk_;
  Windows windows_;
  WindowServices services_;
  UpdaterSettings updater_settings_;
  std::unique_ptr<Operations> ops_;
  int exit_code_ = 0;
  bool restart_ = false;
};

}  // namespace quenby::shell
