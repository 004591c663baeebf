#pragma once
// The shell's open windows: each one's GTK window and web view with the
// events its page listens to, found by label, and what their signal
// handlers reach besides. Every function runs on the GTK main thread.
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.h"
#include "shell/context.h"
#include "shell/operations.h"
#include "shell/test_hooks.h"
#include "shell/window_definition.h"

namespace quenby::shell {

inline constexpr const char* kScheme = "quenby";
inline constexpr const char* kOrigin = "quenby://localhost";
inline constexpr const char* kCloseRequested = "quenby://close-requested";

// Whether `uri` is a page of our own scheme and host.
bool is_our_page(const char* uri);

// The window an operation names by its "label", else `fallback`.
std::string label_arg(const Json& args, const std::string& fallback);

class Windows;

// What the windows' signal handlers reach besides the window itself: the
// configuration, the other windows, where the page's calls go and, in the
// test build only, its hooks.
struct WindowServices {
  const ShellContext& context;
  TestHooks* hooks;  // none in the program as it ships
  Windows& windows;
  Dispatcher& dispatcher;
  Operations* ops = nullptr;  // the shell's, once it is built
};

struct Window {
  WindowServices* services = nullptr;
  std::string label;
  WindowDefinition def;
  std::string page_uri;  // the page it opened on, which it loads again after its process ended
  GtkWidget* gtk_window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::map<long long, std::string> listeners;  // listener id -> event name
  // When the page's process last ended, and how many times in a row.
  gint64 last_page_end = 0;
  unsigned page_ends = 0;

  bool listens_to(const std::string& event) const;
};

// Hands `event` with its payload to the page of `to`.
void deliver(Window& to, const std::string& event, const std::string& payload_json);

class Windows {
 public:
  Windows() = default;
  ~Windows();  // disconnects the windows' handlers
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  Window* find(const std::string& label);
  // In label order.
  std::vector<std::string> labels() const;
  void add(std::unique_ptr<Window> w);
  // `w`'s GTK window was destroyed: it is forgotten, and the event loop
  // ends with "main".
  void gone(Window* w);
  // To every window listening to `event`, or only to `target`'s.
  void emit(const std::string& event, const std::string& payload_json, const std::string* target);

 private:
  std::map<std::string, std::unique_ptr<Window>> windows_;
};

}  // namespace quenby::shell
