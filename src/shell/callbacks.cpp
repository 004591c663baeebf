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
    if (w->services->hooks && w->services->hooks->print(*w, op)) return TRUE;
    webkit_print_operation_run_dialog(op, GTK_WINDOW(w->gtk_window));
    return TRUE;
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
    if (w->services->hooks) w->services->hooks->page_reloads(*w, again);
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

    TestHooks* hooks = w->services->hooks;
    if (hooks && hooks->answer(call, pending)) return TRUE;
    if (cmd.rfind("plugin:", 0) == 0) {
      static const Json kNoArgs = Json::object();
      const Json* args = std::get_if<Json>(&call.body);
      std::function<void()> send = [services = w->services, origin, cmd, args = args ? *args : kNoArgs,
                                     answer = reply_on_main(pending)] {
        services->ops->call(origin, cmd, args, [answer](Result<Json> r) {
          answer(r ? Answer{true, json_text(r.value())} : Answer{false, r.error()});
        });
      };
      if (hooks && hooks->hold(cmd, args, send)) return TRUE;
      send();
      return TRUE;
    }
    if (auto admitted = w->services->ops->admit_app_command(origin, cmd); !admitted) {
      refuse(admitted.error());
      return TRUE;
    }
    if (hooks) {
      auto kept = std::make_shared<Call>(std::move(call));
      std::function<void()> send = [services = w->services, kept, pending, cmd] {
        if (!services->dispatcher.invoke(std::move(*kept), reply_on_main(pending)))
          pending->answer_now(Answer{false, command_not_found_text(cmd)});
      };
      if (!hooks->hold(cmd, std::get_if<Json>(&kept->body), send)) send();
      return TRUE;
    }
    if (!w->services->dispatcher.invoke(std::move(call), reply_on_main(pending))) refuse(command_not_found_text(cmd));
    return TRUE;
  }
};

}  // namespace

void register_scheme(WebKitWebContext* context, WindowServices& services) {
  webkit_web_context_register_uri_scheme(context, kScheme, ShellCallbacks::on_scheme_request, &services, nullptr);
}

void connect_window(Window& w) {
  g_signal_connect(w.content, "script-message-with-reply-received::quenby", G_CALLBACK(ShellCallbacks::on_message),
                   &w);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(ShellCallbacks::on_decide_policy), &w);
  g_signal_connect(w.view, "print", G_CALLBACK(ShellCallbacks::on_print), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(ShellCallbacks::on_web_process_terminated), &w);
  g_signal_connect(w.gtk_window, "delete-event", G_CALLBACK(ShellCallbacks::on_delete), &w);
  g_signal_connect(w.gtk_window, "destroy", G_CALLBACK(ShellCallbacks::on_destroy), &w);
  if (w.services->hooks) w.services->hooks->window_connected(w);
}

}  // namespace quenby::shell
