/*
 * Steers the shell during a test run: each hook acts when its switch is set and otherwise leaves
 * the shell's normal path alone. A page's call reaches answer first, which handles the test
 * commands, and then hold, which may keep the call's closure for a later test_release_reads. The
 * held text and the held closures are shared between those two without a lock, so both must run on
 * one thread, as the GTK handlers do. Signal handlers receive raw pointers to this object or to
 * the services, which must therefore outlive the views and contexts they are connected to.
 */
#include "shell/automation_hooks.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "shell/replies.h"
#include "shell/updater.h"
#include "shell/windows.h"

namespace quenby::shell {

namespace {

// Carries a delayed answer across the timer; allocated in answer and freed by send_late_answer.
struct LateAnswer {
  Reply reply;
  std::string text;
};

gboolean send_late_answer(gpointer data) {
  // Takes ownership back from the timer's raw pointer. Returning G_SOURCE_REMOVE keeps the timer
  // from firing again on the freed object.
  std::unique_ptr<LateAnswer> late(static_cast<LateAnswer*>(data));
  late->reply(Answer{true, std::move(late->text)});
  return G_SOURCE_REMOVE;
}

class AutomationHooks final : public TestHooks {
 public:
  explicit AutomationHooks(TestSwitches switches) : switches_(std::move(switches)) {}

  std::optional<std::filesystem::path> key_config() const override { return switches_.keys_config; }

  void adjust_updater(UpdaterSettings& updater) const override {
    // The list is replaced, not extended, so the configured endpoints are not tried beside the
    // test one. A switch left unset keeps the configured value.
    if (switches_.update_endpoint) updater.endpoints = {*switches_.update_endpoint};
    if (switches_.update_ca) updater.test_ca_file = switches_.update_ca;
    if (switches_.updater_key) updater.pubkey = *switches_.updater_key;
  }

  bool automation() const override { return switches_.automation; }

  // WebKitWebDriver may drive the windows; its session is handed the main
  // window's view.
  void web_context_made(WebKitWebContext* context, WindowServices& services) override {
    // Without the switch the context is left untouched. With it, on_automation_started names the
    // application to the session and then connects the handler that supplies the view.
    if (!switches_.automation) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &services);
  }

  bool print(Window&, WebKitPrintOperation* op) override {
    // False tells the caller to show its print dialog; true means the job has been started here.
    if (!switches_.print_to_pdf) return false;
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* file_uri = g_filename_to_uri(switches_.print_to_pdf->c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, file_uri);
    g_free(file_uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    webkit_print_operation_print(op);
    return true;
  }

  void window_connected(Window& w) override {
    // The script and the load log concern "main" alone, so other windows get no handler.
    if ((switches_.run_script || switches_.test_commands) && w.label == "main")
      g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), this);
  }

  void page_reloads(const Window& w, const std::string& uri) override {
    if (switches_.test_commands) g_printerr("quenby-automation: window `%s` loads %s\n", w.label.c_str(), uri.c_str());
  }

  bool answer(const Call& call, const std::shared_ptr<PendingReply>& pending) override {
    // True means the call has been dealt with and the caller goes no further; false sends it on to
    // the ordinary commands.
    if (!switches_.test_commands) return false;
    const Json* args = std::get_if<Json>(&call.body);
    if (call.command == "test_late_answer") {
      long long ms = 0;
      // A missing or non-integer "ms" leaves the delay at 0, and the answer then still comes from
      // the main loop rather than from within this call.
      if (args && args->is_object())
        if (auto it = args->find("ms"); it != args->end() && it->is_number_integer()) ms = it->get<long long>();
      // Clamping comes before the cast, since a negative number would turn into a huge unsigned
      // delay: -5 becomes 0, and 900000 becomes 600000, ten minutes.
      g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<unsigned>(std::clamp(ms, 0LL, 600000LL)), send_late_answer,
                         new LateAnswer{reply_on_main(pending), args ? json_text(*args) : "null"}, nullptr);
      return true;
    }
    if (call.command == "test_hold_reads") {
      // The contains check must come first: on a const object, operator[] requires the key to
      // exist.
      const Json* match = args && args->is_object() && args->contains("match") ? &(*args)["match"] : nullptr;
      // An empty text is refused because an empty held_match_ means that nothing is held.
      if (!match || !match->is_string() || match->get<std::string>().empty()) {
        pending->answer_now(Answer{false, "test_hold_reads needs a \"match\" text"});
        return true;
      }
      // A second hold replaces the text but leaves the reads already waiting in held_.
      held_match_ = match->get<std::string>();
      pending->answer_now(Answer{true, "null"});
      return true;
    }
    if (call.command == "test_held_reads") {
      pending->answer_now(Answer{true, std::to_string(held_.size())});
      return true;
    }
    if (call.command == "test_release_reads") {
      // The list and the text are emptied before anything is sent, so a call arriving as a result
      // is neither held again nor added to the list being walked. The reads go out in the order
      // they came.
      auto waiting = std::move(held_);
      held_.clear();
      held_match_.clear();
      for (auto& send : waiting) send();
      pending->answer_now(Answer{true, std::to_string(waiting.size())});
      return true;
    }
    return false;
  }

  // A read the hold keeps back (a db_select, or an export's piece written by
  // plugin:fs|write_select), sent on at its release.
  bool hold(const std::string& cmd, const Json* args, std::function<void()>& send) override {
    // args is null when the call has no JSON body; such a call is not held.
    if (held_match_.empty() || (cmd != "db_select" && cmd != "plugin:fs|write_select") || !args || !args->is_object())
      return false;
    const auto sql = args->find("sql");
    if (sql == args->end() || !sql->is_string() || sql->get<std::string>().find(held_match_) == std::string::npos)
      return false;
    // send is moved from only on this path, where true tells the caller to leave it alone. After
    // false the caller still runs it.
    held_.push_back(std::move(send));
    return true;
  }

 private:
  // The script of --run-script, once the main page has loaded; with
  // --test-commands, a log line for every load.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<AutomationHooks*>(data);
    // The signal fires at several stages of a load; the page is ready for the script at the last
    // one.
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (self->switches_.test_commands) g_printerr("quenby-automation: window `main` loaded its page\n");
    if (self->script_ran_ || !self->switches_.run_script) return;
    // Set before the script starts, so a reload, even one the script causes, does not run it a
    // second time.
    self->script_ran_ = true;
    const std::string& script = *self->switches_.run_script;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_script_done, nullptr);
  }

  static void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    // Either a value or an error comes back, and whichever it is must be released here.
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (v) g_object_unref(v);
    if (error) {
      // A script whose last value WebKit cannot return (a promise) has still run.
      if (!g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
        g_printerr("--run-script: %s\n", error->message);
      g_error_free(error);
    }
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* services = static_cast<WindowServices*>(data);
    Window* main = services->windows.find("main");
    // Null when "main" is not open, so the session is given no view.
    return main ? main->view : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* services = static_cast<WindowServices*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, services->context.shell_settings.display_name.c_str());
    const auto& v = services->context.product_info.version;
    webkit_application_info_set_version(info, v.major, v.minor, v.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), services);
  }

  const TestSwitches switches_;
  bool script_ran_ = false;
  std::string held_match_;                   // empty: none is held
  std::vector<std::function<void()>> held_;  // each sends its call on
};

}  // namespace

std::unique_ptr<TestHooks> automation_hooks(TestSwitches switches) {
  return std::make_unique<AutomationHooks>(std::move(switches));
}

}  // namespace quenby::shell
