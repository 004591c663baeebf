#pragma once
// Where the test build of the program (quenby-automation) reaches into the
// shell: its switches, its commands and its keys. The program as it ships is
// started without hooks and links none of their code (automation_hooks.cpp
// is built into the test program only), so no switch, variable or command
// can turn any of them on there.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/command.h"

namespace quenby::shell {

struct Window;
struct WindowServices;
struct UpdaterSettings;
class PendingReply;

class TestHooks {
 public:
  virtual ~TestHooks() = default;
  // The keys configuration read in place of the installed one.
  virtual std::optional<std::filesystem::path> key_config() const = 0;
  // The updater against a test server.
  virtual void adjust_updater(UpdaterSettings& settings) const = 0;
  // Whether WebKitWebDriver drives the windows; the web views are made for it.
  virtual bool automation() const = 0;
  virtual void web_context_made(WebKitWebContext* context, WindowServices& services) = 0;
  // A print job: true when the hook printed it (to a file, no dialog).
  virtual bool print(Window& w, WebKitPrintOperation* op) = 0;
  // The window's own handlers are connected; the hook may watch its loads.
  virtual void window_connected(Window& w) = 0;
  // The window's page is loaded again after its process ended.
  virtual void page_reloads(const Window& w, const std::string& uri) = 0;
  // A page's call before anything else: true when the hook answered it.
  virtual bool answer(const Call& call, const std::shared_ptr<PendingReply>& pending) = 0;
  // A call about to be sent on: true when the hook keeps `send` for later.
  virtual bool hold(const std::string& cmd, const Json* args, std::function<void()>& send) = 0;
};

}  // namespace quenby::shell
