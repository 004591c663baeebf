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
#include "shell/window_definition.h"

namespace quenby::shell {

// Switches that only the test build of the program can set.
struct TestSwitches {
  bool automation = false;                  // let WebKitWebDriver drive the windows
  std::optional<std::string> print_to_pdf;  // print jobs go to this file, no dialog
  std::optional<std::string> run_script;    // script text run in "main" once its page has loaded
  // The test-only commands: "test_late_answer" answers {"ms": n} after n
  // milliseconds with its arguments, as a slow backend command would;
  // "test_hold_reads" {"match": text} holds back every later db_select whose
  // SQL holds that text, "test_held_reads" answers how many wait, and
  // "test_release_reads" sends them on (answering how many), as one slow read
  // on a loaded machine; and a log line each time
  // "main" has loaded its page.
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

// Whether `uri` is a page of our own scheme and host.
bool is_our_page(const char* uri);

// The window an operation names by its "label", else `fallback`.
std::string label_arg(const Json& args, const std::string& fallback);

class Windows;

// The reads a test holds back (see TestSwitches::test_commands).
struct HeldReads {
  std::string match;                           // empty: none is held
  std::vector<std::function<void()>> waiting;  // each sends its call on
};

// What the windows' signal handlers reach besides the window itself: the
// configuration, the test switches, the other windows, and where the
// page's calls go.
struct WindowServices {
  const ShellContext& context;
  const TestSwitches& switches;
  Windows& windows;
  Dispatcher& dispatcher;
  Operations* ops = nullptr;  // the shell's, once it is built
  HeldReads held_reads;       // test builds only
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
  bool script_ran = false;                      // the test switch's script, once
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
