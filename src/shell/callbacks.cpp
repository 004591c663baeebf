#include "shell/callbacks.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>

#include "commands/json_read.h"
#include "shell/asset_provider.h"
#include "shell/replies.h"

namespace quenby::shell {

namespace {

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) return std::nullopt;
  JSCValue* v = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  if (v && jsc_value_is_string(v)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(v);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    out = std::string(data ? data : "", size);
    g_bytes_unref(bytes);
  }
  if (v) g_object_unref(v);
  return out;
}

// The GTK and WebKit signal handlers of the web context and the windows.
struct ShellCallbacks {
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* services = static_cast<WindowServices*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    if (!is_our_page(uri)) {
      GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "only %s is served", kOrigin);
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    if (path.empty() || path == "/") path = "/index.html";
    std::optional<std::string> body = services->context.asset_provider.get(path);
    if (!body) {
      GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page file: %s", path.c_str());
      webkit_uri_scheme_request_finish_error(request, e);
      g_error_free(e);
      return;
    }
    std::string mime(mime_type(path));
    const bool text = mime.rfind("text/", 0) == 0 || mime == "application/json" || mime == "image/svg+xml";
    std::string content_type = text ? mime + "; charset=utf-8" : mime;
    const auto& security = services->context.shell_settings.page_security;
    std::string policy = security.forbid_policy_additions
                             ? security.policy
                             : served_policy(security.policy, services->context.asset_provider.csp_hashes(path));

    GBytes* bytes = g_bytes_new(body->data(), body->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    // Setting the headers replaces all of them, Content-Type included:
    // without it module scripts fail without a word.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Windows open only through the window-create operation.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (is_our_page(uri) || (uri && (std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0))) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static gboolean on_print(WebKitWebView*, WebKitPrintOperation* op, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->services->switches.print_to_pdf) {
      GtkPrintSettings* settings = gtk_print_settings_new();
      gtk_print_settings_set_printer(settings, "Print to File");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      gchar* file_uri = g_filename_to_uri(w->services->switches.print_to_pdf->c_str(), nullptr, nullptr);
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, file_uri);
      g_free(file_uri);
      webkit_print_operation_set_print_settings(op, settings);
      g_object_unref(settings);
      webkit_print_operation_print(op);
      return TRUE;
    }
    webkit_print_operation_run_dialog(op, GTK_WINDOW(w->gtk_window));
    return TRUE;
  }

  // Test builds only: the script of --run-script, once the main page has
  // loaded; with --test-commands, a log line for every load.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED && w->services->switches.test_commands)
      g_printerr("quenby-automation: window `%s` loaded its page\n", w->label.c_str());
    if (event != WEBKIT_LOAD_FINISHED || w->script_ran || !w->services->switches.run_script) return;
    w->script_ran = true;
    const std::string& script = *w->services->switches.run_script;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_script_done, nullptr);
  }

  static void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (v) g_object_unref(v);
    if (error) {
      // A script whose last value WebKit cannot return (a promise) has still run.
      if (!g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT))
        g_printerr("--run-script: %s\n", error->message);
      g_error_free(error);
    }
  }

  // The page's own process ended (a crash, or out of memory): the window
  // would stay blank, so the page loads again, at once the first times and
  // then with a growing pause, so a page that cannot live does not spin.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
    const gint64 now = g_get_monotonic_time();
    if (now - w->last_page_end > 60 * G_USEC_PER_SEC) w->page_ends = 0;
    w->last_page_end = now;
    ++w->page_ends;
    const guint pause_ms = w->page_ends <= 2 ? 0 : std::min(1000u << std::min(w->page_ends - 3, 5u), 30000u);
    g_printerr("quenby: the page of window `%s` ended (%s); loading it again in %u ms\n", w->label.c_str(),
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed", pause_ms);
    g_timeout_add_full(G_PRIORITY_DEFAULT, pause_ms, reload_page, new PageToReload{w->services, w->label}, nullptr);
  }

  struct PageToReload {
    WindowServices* services;
    std::string label;
  };

  // The page comes back with the restart switch, so it can tell the staff that
  // it restarted (a sale rung up a moment before is stored, and must not be
  // rung up again). The view has forgotten its address by now: the window's
  // own page is loaded.
  static gboolean reload_page(gpointer data) {
    std::unique_ptr<PageToReload> page(static_cast<PageToReload*>(data));
    Window* w = page->services->windows.find(page->label);
    if (!w) return G_SOURCE_REMOVE;
    const std::string again = restarted_page_uri(w->page_uri);
    if (w->services->switches.test_commands)
      g_printerr("quenby-automation: window `%s` loads %s\n", w->label.c_str(), again.c_str());
    webkit_web_view_load_uri(w->view, again.c_str());
    return G_SOURCE_REMOVE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->listens_to(kCloseRequested)) return FALSE;
    // The page decides: it destroys the window itself, or holds it open.
    deliver(*w, kCloseRequested, "null");
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->services->windows.gone(w);
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto pending = std::make_shared<PendingReply>(reply);
    auto refuse = [&](std::string text) { pending->answer_now(Answer{false, std::move(text)}); };

    std::string cmd = string_property(message, "cmd").value_or("");
    if (cmd.empty()) {
      refuse("the call carries no command name");
      return TRUE;
    }

    Call call;
    call.command = cmd;
    call.window = w->label;  // from the web view that sent the message
    // A message carries either "payload", the arguments as JSON text, or
    // "bytes", a raw body in base64 (typed arrays do not survive the trip).
    std::optional<std::string> payload_text = string_property(message, "payload");
    std::optional<std::string> bytes_text = string_property(message, "bytes");
    if (bytes_text) {
      gsize len = 0;
      guchar* raw = g_base64_decode(bytes_text->c_str(), &len);
      call.body = Bytes(raw, raw + len);
      g_free(raw);
    } else if (payload_text) {
      Json body;
      switch (read_json(*payload_text, body)) {
        case JsonRead::ok: break;
        case JsonRead::not_json: refuse("the call's arguments are not JSON"); return TRUE;
        case JsonRead::too_deep: refuse(too_deep_text(kCallArguments)); return TRUE;
      }
      call.body = std::move(body);
    }

    // Who calls: the web view that sent the message and the page it shows.
    const char* uri = webkit_web_view_get_uri(w->view);
    CallOrigin origin{w->label, w->label, is_our_page(uri), uri ? uri : ""};

    if (w->services->switches.test_commands && cmd == "test_late_answer") {
      const Json* args = std::get_if<Json>(&call.body);
      long long ms = 0;
      if (args && args->is_object())
        if (auto it = args->find("ms"); it != args->end() && it->is_number_integer()) ms = it->get<long long>();
      answer_late(reply_on_main(pending), args ? json_text(*args) : "null",
                  static_cast<unsigned>(std::clamp(ms, 0LL, 600000LL)));
      return TRUE;
    }
    if (w->services->switches.test_commands && hold_command(*w->services, call, pending)) return TRUE;
    if (cmd.rfind("plugin:", 0) == 0) {
      static const Json kNoArgs = Json::object();
      const Json* args = std::get_if<Json>(&call.body);
      auto send = [services = w->services, origin, cmd, args = args ? *args : kNoArgs, answer = reply_on_main(pending)] {
        services->ops->call(origin, cmd, args, [answer](Result<Json> r) {
          answer(r ? Answer{true, json_text(r.value())} : Answer{false, r.error()});
        });
      };
      if (w->services->switches.test_commands && held_back(*w->services, cmd, args, send)) return TRUE;
      send();
      return TRUE;
    }
    if (auto admitted = w->services->ops->admit_app_command(origin, cmd); !admitted) {
      refuse(admitted.error());
      return TRUE;
    }
    if (w->services->switches.test_commands) {
      auto kept = std::make_shared<Call>(std::move(call));
      auto send = [services = w->services, kept, pending, cmd] {
        if (!services->dispatcher.invoke(std::move(*kept), reply_on_main(pending)))
          pending->answer_now(Answer{false, command_not_found_text(cmd)});
      };
      if (!held_back(*w->services, cmd, std::get_if<Json>(&kept->body), send)) send();
      return TRUE;
    }
    if (!w->services->dispatcher.invoke(std::move(call), reply_on_main(pending))) refuse(command_not_found_text(cmd));
    return TRUE;
  }

  // Test builds: the hold's commands. True when the call was one.
  static bool hold_command(WindowServices& services, const Call& call, const std::shared_ptr<PendingReply>& pending) {
    HeldReads& hold = services.held_reads;
    const Json* args = std::get_if<Json>(&call.body);
    if (call.command == "test_hold_reads") {
      const Json* match = args && args->is_object() && args->contains("match") ? &(*args)["match"] : nullptr;
      if (!match || !match->is_string() || match->get<std::string>().empty()) {
        pending->answer_now(Answer{false, "test_hold_reads needs a \"match\" text"});
        return true;
      }
      hold.match = match->get<std::string>();
      pending->answer_now(Answer{true, "null"});
      return true;
    }
    if (call.command == "test_held_reads") {
      pending->answer_now(Answer{true, std::to_string(hold.waiting.size())});
      return true;
    }
    if (call.command == "test_release_reads") {
      auto waiting = std::move(hold.waiting);
      hold = HeldReads{};
      for (auto& send : waiting) send();
      pending->answer_now(Answer{true, std::to_string(waiting.size())});
      return true;
    }
    return false;
  }

  // Test builds: a read the hold keeps back (a db_select, or an export's piece written by
  // plugin:fs|write_select), sent on at its release. True when held.
  static bool held_back(WindowServices& services, const std::string& cmd, const Json* args, std::function<void()> send) {
    HeldReads& hold = services.held_reads;
    if (hold.match.empty() || (cmd != "db_select" && cmd != "plugin:fs|write_select") || !args || !args->is_object())
      return false;
    const auto sql = args->find("sql");
    if (sql == args->end() || !sql->is_string() || sql->get<std::string>().find(hold.match) == std::string::npos)
      return false;
    hold.waiting.push_back(std::move(send));
    return true;
  }

  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto* services = static_cast<WindowServices*>(data);
    Window* main = services->windows.find("main");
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
};

}  // namespace

void register_scheme(WebKitWebContext* context, WindowServices& services) {
  webkit_web_context_register_uri_scheme(context, kScheme, ShellCallbacks::on_scheme_request, &services, nullptr);
}

void allow_automation(WebKitWebContext* context, WindowServices& services) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(ShellCallbacks::on_automation_started), &services);
}

void connect_window(Window& w) {
  g_signal_connect(w.content, "script-message-with-reply-received::quenby", G_CALLBACK(ShellCallbacks::on_message),
                   &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(ShellCallbacks::on_decide_policy), &w);
  g_signal_connect(w.view, "print", G_CALLBACK(ShellCallbacks::on_print), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(ShellCallbacks::on_web_process_terminated), &w);
  const TestSwitches& switches = w.services->switches;
  if ((switches.run_script || switches.test_commands) && w.label == "main")
    g_signal_connect(w.view, "load-changed", G_CALLBACK(ShellCallbacks::on_load_changed), &w);
  g_signal_connect(w.gtk_window, "delete-event", G_CALLBACK(ShellCallbacks::on_delete), &w);
  g_signal_connect(w.gtk_window, "destroy", G_CALLBACK(ShellCallbacks::on_destroy), &w);
}

}  // namespace quenby::shell
