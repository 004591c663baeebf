#include "shell/shell.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "commands/json_read.h"
#include "shell/asset_provider.h"
#include "shell/replies.h"
#include "shell/window_definition.h"

namespace quenby::shell {

struct Shell::Gtk {
  WebKitWebContext* web_context = nullptr;
  ~Gtk() {
    if (web_context) g_object_unref(web_context);
  }
};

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

}  // namespace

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
    if (cmd.rfind("plugin:", 0) == 0) {
      static const Json kNoArgs = Json::object();
      const Json* args = std::get_if<Json>(&call.body);
      Reply answer = reply_on_main(pending);
      w->services->ops->call(origin, cmd, args ? *args : kNoArgs, [answer](Result<Json> r) {
        answer(r ? Answer{true, json_text(r.value())} : Answer{false, r.error()});
      });
      return TRUE;
    }
    if (auto admitted = w->services->ops->admit_app_command(origin, cmd); !admitted) {
      refuse(admitted.error());
      return TRUE;
    }
    if (!w->services->dispatcher.invoke(std::move(call), reply_on_main(pending))) refuse(command_not_found_text(cmd));
    return TRUE;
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

Shell::Shell(const ShellContext& context, App& app, Dispatcher& dispatcher, UpdaterSettings updater,
             TestSwitches switches)
    : context_(context),
      app_(app),
      switches_(std::move(switches)),
      gtk_(new Gtk),
      services_{context_, switches_, windows_, dispatcher},
      updater_settings_(std::move(updater)) {}

Shell::~Shell() {
  ops_.reset();  // its transfers end before the windows go
}

Result<void> Shell::build() {
  Result<std::filesystem::path> folder = app_.data_folder();
  if (!folder) return folder.failure();
  ops_ = std::make_unique<Operations>(
      context_, [this] { return app_.data_folder(); }, static_cast<ShellHost&>(*this), updater_settings_);
  services_.ops = ops_.get();
  // Local storage and the rest of the web data live with the program's own
  // files, so they survive a restart.
  const std::string web = (folder.value() / "webview").string();
  const std::string data_dir = web + "/data", cache_dir = web + "/cache";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                      cache_dir.c_str(), nullptr);
  gtk_->web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(gtk_->web_context, kScheme, ShellCallbacks::on_scheme_request, &services_,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(gtk_->web_context);
  // Secure: crypto.subtle and secure-context APIs; CORS-enabled: module
  // scripts and fonts load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (switches_.automation) {
    webkit_web_context_set_automation_allowed(gtk_->web_context, TRUE);
    g_signal_connect(gtk_->web_context, "automation-started", G_CALLBACK(ShellCallbacks::on_automation_started),
                     &services_);
  }

  if (context_.window_icon) {
    const RgbaIcon& icon = *context_.window_icon;
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                              icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pix);
    g_object_unref(pix);
  }

  for (const auto& def : context_.shell_settings.window_definitions)
    if (def.create) TRY_VOID(create_window(def));

  // The set-up step: the updater and process plugins need nothing more
  // than their operations below; then "main" gets the focus.
  if (Window* main = windows_.find("main")) gtk_window_present(GTK_WINDOW(main->gtk_window));
  return {};
}

int Shell::run() {
  if (windows_.find("main")) gtk_main();
  return exit_code_;
}

Result<void> Shell::create_window(const WindowDefinition& def) {
  if (windows_.find(def.label)) return fail("a window with label `" + def.label + "` already exists");
  std::string url = def.url;
  if (url.find("://") == std::string::npos) {
    while (!url.empty() && url[0] == '/') url.erase(0, 1);
    url = std::string(kOrigin) + "/" + url;
  }
  if (!is_our_page(url.c_str())) return fail("a window may only show a page of this program");

  auto w = std::make_unique<Window>();
  w->services = &services_;
  w->label = def.label;
  w->def = def;
  w->page_uri = url;
  w->content = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(
      std::string(embedded_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "quenby", nullptr);
  g_signal_connect(w->content, "script-message-with-reply-received::quenby", G_CALLBACK(ShellCallbacks::on_message),
                   w.get());

  WebKitSettings* settings = webkit_settings_new();
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, def.devtools.value_or(true));
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_enable_javascript(settings, !def.javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (def.user_agent) webkit_settings_set_user_agent(settings, def.user_agent->c_str());
  if (switches_.automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", gtk_->web_context, "user-content-manager",
                                         w->content, "settings", settings, "is-controlled-by-automation",
                                         switches_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(ShellCallbacks::on_decide_policy), w.get());
  g_signal_connect(w->view, "print", G_CALLBACK(ShellCallbacks::on_print), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(ShellCallbacks::on_web_process_terminated), w.get());
  if ((switches_.run_script || switches_.test_commands) && def.label == "main")
    g_signal_connect(w->view, "load-changed", G_CALLBACK(ShellCallbacks::on_load_changed), w.get());

  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->gtk_window = GTK_WIDGET(win);
  gtk_window_set_title(win, def.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(def.width), static_cast<int>(def.height));
  GdkGeometry hints{};
  int mask = 0;
  if (def.min_width || def.min_height) {
    hints.min_width = static_cast<int>(def.min_width.value_or(0));
    hints.min_height = static_cast<int>(def.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (def.max_width || def.max_height) {
    hints.max_width = static_cast<int>(def.max_width.value_or(G_MAXINT16));
    hints.max_height = static_cast<int>(def.max_height.value_or(G_MAXINT16));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(win, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(win, def.resizable);
  gtk_window_set_decorated(win, def.decorations);
  gtk_window_set_deletable(win, def.closable);
  gtk_window_set_keep_above(win, def.always_on_top);
  gtk_window_set_keep_below(win, def.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(win, def.skip_taskbar);
  gtk_window_set_accept_focus(win, def.focusable);
  if (def.visible_on_all_workspaces) gtk_window_stick(win);
  if (def.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (def.x && def.y) gtk_window_move(win, static_cast<int>(*def.x), static_cast<int>(*def.y));
  if (def.maximized) gtk_window_maximize(win);
  if (def.fullscreen) gtk_window_fullscreen(win);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
  g_signal_connect(win, "delete-event", G_CALLBACK(ShellCallbacks::on_delete), w.get());
  g_signal_connect(win, "destroy", G_CALLBACK(ShellCallbacks::on_destroy), w.get());

  webkit_web_view_load_uri(w->view, url.c_str());
  windows_.add(std::move(w));
  if (def.visible) {
    gtk_widget_show_all(GTK_WIDGET(win));
    if (def.focus) gtk_window_present(win);
  }
  return {};
}

namespace {

Result<std::string> event_name(const Json& args) {
  auto it = args.find("event");
  if (!args.is_object() || it == args.end() || !it->is_string())
    return fail("invalid args `event`: expected an event name");
  std::string name = it->get<std::string>();
  if (!valid_window_label(name))
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return name;
}

Result<long long> listener_id(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return fail(std::string("invalid args `") + key + "`: expected an integer");
  return it->get<long long>();
}

}  // namespace

Result<Json> Shell::event_op(const CallOrigin& origin, const std::string& op, const Json& args) {
  Window* caller = windows_.find(origin.window);
  if (!caller) return fail("window not found: " + origin.window);
  if (op == "listen") {
    TRY_ASSIGN(std::string name, event_name(args));
    TRY_ASSIGN(long long id, listener_id(args, "handler"));
    caller->listeners[id] = name;
    return Json(id);
  }
  if (op == "unlisten") {
    TRY_ASSIGN(long long id, listener_id(args, "eventId"));
    caller->listeners.erase(id);
    return Json(nullptr);
  }
  TRY_ASSIGN(std::string name, event_name(args));
  // Read in place: the payload is the page's, and only its text travels on.
  auto given = args.find("payload");
  std::string payload = given == args.end() ? "null" : json_text(*given);
  if (op == "emit") {
    windows_.emit(name, payload, nullptr);
    return Json(nullptr);
  }
  auto target = args.find("target");
  std::string label = target == args.end()    ? std::string()
                      : target->is_string()   ? target->get<std::string>()
                      : target->is_object()   ? target->value("label", std::string())
                                              : std::string();
  if (label.empty()) return fail("invalid args `target`: expected a window label");
  windows_.emit(name, payload, &label);
  return Json(nullptr);
}

Result<Json> Shell::webview_op(const CallOrigin& origin, const std::string& op, const Json& args) {
  if (op == "create_webview_window") {
    auto it = args.find("options");
    if (it == args.end()) return fail("invalid args `options`: missing the window's options");
    TRY_ASSIGN(WindowDefinition def, parse_window_definition(*it));
    TRY_VOID(create_window(def));
    return Json(nullptr);
  }
  if (op == "get_all_webviews") return Json(windows_.labels());
  Window* target = windows_.find(label_arg(args, origin.webview));
  if (!target) return fail("web view not found: " + label_arg(args, origin.webview));
  if (op == "internal_toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(target->view);
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return Json(nullptr);
  }
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(target->view));
  if (op == "webview_position") return Json{{"x", 0}, {"y", 0}};  // the view fills its window
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(target->view), &a);
  return Json{{"width", a.width * scale}, {"height", a.height * scale}};  // webview_size
}

void Shell::exit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

void Shell::restart() {
  restart_ = true;
  gtk_main_quit();
}

namespace {

struct PostedEvent {
  Windows* windows;
  std::string window, event, payload;
};

gboolean deliver_posted(gpointer data) {
  std::unique_ptr<PostedEvent> e(static_cast<PostedEvent*>(data));
  if (Window* w = e->windows->find(e->window)) deliver(*w, e->event, e->payload);
  return G_SOURCE_REMOVE;
}

Json monitor_json(GdkMonitor* m) {
  if (!m) return Json(nullptr);
  GdkRectangle g, work;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &work);
  const int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", {{"width", g.width * scale}, {"height", g.height * scale}}},
              {"position", {{"x", g.x * scale}, {"y", g.y * scale}}},
              {"workArea",
               {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
                {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
              {"scaleFactor", scale}};
}

}  // namespace

void Shell::post_event(const std::string& window, const std::string& event, const Json& payload) {
  g_idle_add_full(G_PRIORITY_DEFAULT, deliver_posted, new PostedEvent{&windows_, window, event, json_text(payload)},
                  nullptr);
}

Result<Json> Shell::window_op(const CallOrigin& origin, const std::string& op, const Json& args) {
  if (op == "get_all_windows") return Json(windows_.labels());
  if (op == "activity_name" || op == "scene_identifier") return fail(unavailable("plugin:window|" + op));
  GdkDisplay* display = gdk_display_get_default();
  if (op == "available_monitors") {
    Json all = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      all.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return all;
  }
  if (op == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
  if (op == "monitor_from_point") {
    const int x = static_cast<int>(args.value("x", 0.0)), y = static_cast<int>(args.value("y", 0.0));
    return monitor_json(gdk_display_get_monitor_at_point(display, x, y));
  }
  if (op == "cursor_position") {
    int x = 0, y = 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return Json{{"x", x}, {"y", y}};
  }
  const std::string label = label_arg(args, origin.window);
  Window* target = windows_.find(label);
  if (!target) return fail("window not found: " + label);
  GtkWindow* win = GTK_WINDOW(target->gtk_window);
  GdkWindow* gdk = gtk_widget_get_window(target->gtk_window);
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
  const int scale = gtk_widget_get_scale_factor(target->gtk_window);
  auto size = [&]() {
    int w = 0, h = 0;
    gtk_window_get_size(win, &w, &h);
    return Json{{"width", w * scale}, {"height", h * scale}};
  };
  if (op == "close") {
    // The same road as the title bar's close button.
    gtk_window_close(win);
    return Json(nullptr);
  }
  if (op == "destroy") {
    gtk_widget_destroy(target->gtk_window);
    return Json(nullptr);
  }
  if (op == "show") {
    gtk_widget_show_all(target->gtk_window);
    return Json(nullptr);
  }
  if (op == "set_focus") {
    gtk_window_present(win);
    return Json(nullptr);
  }
  if (op == "internal_toggle_maximize") {
    if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
    else gtk_window_maximize(win);
    return Json(nullptr);
  }
  if (op == "title") return Json(gtk_window_get_title(win) ? gtk_window_get_title(win) : "");
  if (op == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(target->gtk_window)));
  if (op == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(win)));
  if (op == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(win)));
  if (op == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (op == "is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0 || target->def.always_on_top);
  if (op == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(win)));
  if (op == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(win)));
  if (op == "is_closable") return Json(static_cast<bool>(gtk_window_get_deletable(win)));
  if (op == "is_maximizable") return Json(target->def.maximizable && gtk_window_get_resizable(win));
  if (op == "is_minimizable") return Json(target->def.minimizable);
  if (op == "is_enabled") return Json(static_cast<bool>(gtk_widget_get_sensitive(target->gtk_window)));
  if (op == "scale_factor") return Json(scale);
  if (op == "inner_size" || op == "outer_size") return size();
  if (op == "outer_position") {
    int x = 0, y = 0;
    gtk_window_get_position(win, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  if (op == "inner_position") {
    int x = 0, y = 0;
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  if (op == "current_monitor") return gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json(nullptr);
  if (op == "theme") {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  }
  return fail(command_not_found_text("plugin:window|" + op));
}

}  // namespace quenby::shell
