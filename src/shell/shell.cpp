/*
 * Runs the GTK side of the program: it makes the web context and the windows, holds the main loop,
 * and answers the window, web view and event operations the pages call. build() comes first and
 * must succeed before run() enters the loop; exit() and restart() only note their result and quit
 * that loop. The windows are found by label in one shared registry, which the operations, the
 * event delivery and the services all use. Events from other threads reach a page by way of
 * post_event(), which queues them for the main thread.
 */
#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/callbacks.h"
#include "shell/window_definition.h"

namespace quenby::shell {

// Owns our one reference to the web context. It stays null until build() has made the context, so
// a Shell whose build() failed before that can still be destroyed.
struct Shell::Gtk {
  WebKitWebContext* web_context = nullptr;
  ~Gtk() {
    if (web_context) g_object_unref(web_context);
  }
};

// Only wires the parts together. What can fail, and the Operations object that services_ points
// to, waits for build().
Shell::Shell(const ShellContext& context, App& app, Dispatcher& dispatcher, UpdaterSettings updater, TestHooks* hooks)
    : context_(context),
      app_(app),
      hooks_(hooks),
      gtk_(new Gtk),
      services_{context_, hooks_, windows_, dispatcher},
      updater_settings_(std::move(updater)) {}

// Operations calls back into this Shell as its host, so it has to be destroyed while the Shell's
// other members still exist.
Shell::~Shell() {
  // A command still running after the windows are gone sends nowhere.
  app_.events().set_sender(nullptr);
  ops_.reset();  // its transfers end before the windows go
}

// The order matters: the operations and the event sender are in place, and the scheme is
// registered, before the first window starts loading a page. The first step that fails ends the
// build with its error.
Result<void> Shell::build() {
  Result<std::filesystem::path> folder = app_.data_folder();
  if (!folder) return folder.failure();
  ops_ = std::make_unique<Operations>(
      context_, [this] { return app_.data_folder(); }, static_cast<ShellHost&>(*this), updater_settings_);
  // A plain pointer for the services; ops_ remains the owner.
  services_.ops = ops_.get();
  // The backend's events go on the bus to the page of the window that called.
  app_.events().set_sender([this](const std::string& window, const std::string& event, const Json& payload) {
    post_event(window, event, payload);
  });
  // Local storage and the rest of the web data live with the program's own
  // files, so they survive a restart.
  const std::string web = (folder.value() / "webview").string();
  const std::string data_dir = web + "/data", cache_dir = web + "/cache";
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                      cache_dir.c_str(), nullptr);
  gtk_->web_context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so ours can go at once.
  g_object_unref(data);

  register_scheme(gtk_->web_context, services_);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(gtk_->web_context);
  // Secure: crypto.subtle and secure-context APIs; CORS-enabled: module
  // scripts and fonts load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  if (hooks_) hooks_->web_context_made(gtk_->web_context, services_);

  if (context_.window_icon) {
    const RgbaIcon& icon = *context_.window_icon;
    // The pixbuf reads the icon's pixels in place and copies nothing, so context_ must outlive
    // every use of the default icon. Rows are packed with 4 bytes a pixel: an icon 32 wide has
    // rows of 128 bytes.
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
  // Without a "main" window the loop is never entered and the exit code is returned straight away.
  if (windows_.find("main")) gtk_main();
  return exit_code_;
}

// Makes one window with its web view, for build() as well as for a page's create_webview_window.
// All refusals come before anything is created, so a refused definition leaves nothing behind.
Result<void> Shell::create_window(const WindowDefinition& def) {
  // Labels must be unique: the registry finds windows by them, and the permission lists grant
  // operations by them.
  if (windows_.find(def.label)) return fail("a window with label `" + def.label + "` already exists");
  std::string url = def.url;
  if (url.find("://") == std::string::npos) {
    while (!url.empty() && url[0] == '/') url.erase(0, 1);
    // A relative address is put under our own origin: "index.html" and "/index.html" both become
    // kOrigin followed by "/index.html".
    url = std::string(kOrigin) + "/" + url;
  }
  // An address that came with its own scheme skipped the step above, so this check is what keeps a
  // page from opening a window on a foreign address.
  if (!is_our_page(url.c_str())) return fail("a window may only show a page of this program");

  auto w = std::make_unique<Window>();
  w->services = &services_;
  w->label = def.label;
  w->def = def;
  w->page_uri = url;
  w->content = webkit_user_content_manager_new();
  // Injected at document start, so the bridge exists before the page's own scripts run, and in the
  // top frame only, so embedded frames do not get it.
  WebKitUserScript* bridge = webkit_user_script_new(
      std::string(embedded_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "quenby", nullptr);

  WebKitSettings* settings = webkit_settings_new();
  // Developer extras are WebKit's inspector: its "Inspect Element" and the
  // page's devtools call (webkit_web_inspector_show opens nothing without
  // them). Only a debug build of the test program has them.
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, hooks_ && def.devtools.value_or(true));
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_enable_javascript(settings, !def.javascript_disabled);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (def.user_agent) webkit_settings_set_user_agent(settings, def.user_agent->c_str());
  const bool automation = hooks_ && hooks_->automation();
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  // The web context, the content manager and the automation flag can be set only while the view is
  // being constructed, hence one g_object_new() with all of them instead of later setters.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", gtk_->web_context, "user-content-manager",
                                         w->content, "settings", settings, "is-controlled-by-automation",
                                         automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->gtk_window = GTK_WIDGET(win);
  gtk_window_set_title(win, def.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(def.width), static_cast<int>(def.height));
  GdkGeometry hints{};
  int mask = 0;
  // GTK takes width and height limits as a pair, so a side that is not given gets a neutral value:
  // a minimum width of 800 alone becomes 800 by 0, and a missing maximum becomes G_MAXINT16. The
  // mask tells GTK which pairs count.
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
  // A position needs both coordinates; x or y alone is ignored.
  if (def.x && def.y) gtk_window_move(win, static_cast<int>(*def.x), static_cast<int>(*def.y));
  if (def.maximized) gtk_window_maximize(win);
  if (def.fullscreen) gtk_window_fullscreen(win);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(w->view));
  connect_window(*w);

  // This only starts the load. The page's calls arrive through the main loop, after this method
  // has returned, so the window is already in the registry when event_op() or window_op() looks it
  // up.
  webkit_web_view_load_uri(w->view, url.c_str());
  windows_.add(std::move(w));
  // Presenting a window would also show it, so the wish for focus counts only when the window is
  // to be visible.
  if (def.visible) {
    gtk_widget_show_all(GTK_WIDGET(win));
    if (def.focus) gtk_window_present(win);
  }
  return {};
}

namespace {

// Reads and checks the name for listen and both kinds of emit. find() on a value that is not an
// object gives end(), so arguments of a wrong type end in an error and not in an exception.
Result<std::string> event_name(const Json& args) {
  auto it = args.find("event");
  if (!args.is_object() || it == args.end() || !it->is_string())
    return fail("invalid args `event`: expected an event name");
  std::string name = it->get<std::string>();
  if (!valid_window_label(name))
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  return name;
}

// Accepts JSON integers only: 3 passes, while 3.0 and "3" are refused.
Result<long long> listener_id(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return fail(std::string("invalid args `") + key + "`: expected an integer");
  return it->get<long long>();
}

}  // namespace

// Handles "listen", "unlisten" and "emit" by name; any other operation that gets here is treated
// as an emit to one target.
Result<Json> Shell::event_op(const CallOrigin& origin, const std::string& op, const Json& args) {
  Window* caller = windows_.find(origin.window);
  if (!caller) return fail("window not found: " + origin.window);
  if (op == "listen") {
    TRY_ASSIGN(std::string name, event_name(args));
    TRY_ASSIGN(long long id, listener_id(args, "handler"));
    // The page picks the id and later passes it back as "eventId". Ids are kept per window, so two
    // windows may use the same number, but a reused id within one window replaces the earlier
    // listener.
    caller->listeners[id] = name;
    return Json(id);
  }
  if (op == "unlisten") {
    TRY_ASSIGN(long long id, listener_id(args, "eventId"));
    // Removing an id that is not registered changes nothing and still counts as success.
    caller->listeners.erase(id);
    return Json(nullptr);
  }
  TRY_ASSIGN(std::string name, event_name(args));
  // Read in place: the payload is the page's, and only its text travels on.
  auto given = args.find("payload");
  std::string payload = given == args.end() ? "null" : json_text(*given);
  if (op == "emit") {
    // The null label means no single target; the targeted emit below passes the address of one.
    windows_.emit(name, payload, nullptr);
    return Json(nullptr);
  }
  auto target = args.find("target");
  // The target may be "main" or {"label": "main"}, and both give "main". Other types, or an object
  // without a label, give an empty text, which is refused below.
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
  // Each window has one web view, so views are looked up in the same registry and by the same
  // labels as windows.
  Window* target = windows_.find(label_arg(args, origin.webview));
  if (!target) return fail("web view not found: " + label_arg(args, origin.webview));
  if (op == "internal_toggle_devtools") {
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(target->view);
    // The inspector counts as open when it is docked or when it has a web view of its own, which
    // covers a separate inspector window.
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
      webkit_web_inspector_close(inspector);
    else
      webkit_web_inspector_show(inspector);
    return Json(nullptr);
  }
  // GTK measures in logical units while the page is given device pixels, so sizes are multiplied:
  // a view 800 wide at scale 2 is reported as 1600.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(target->view));
  if (op == "webview_position") return Json{{"x", 0}, {"y", 0}};  // the view fills its window
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(target->view), &a);
  return Json{{"width", a.width * scale}, {"height", a.height * scale}};  // webview_size
}

// Quitting makes gtk_main() return, and run() then hands this code to its caller.
void Shell::exit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

// The new start does not happen here: run_app() reads the flag after run() has returned, tears the
// Shell down and only then replaces the process image.
void Shell::restart() {
  restart_ = true;
  gtk_main_quit();
}

namespace {

// Owns copies of the texts, because the poster's strings may be gone by the time it is delivered.
// The registry is only pointed to and must still exist then.
struct PostedEvent {
  Windows* windows;
  std::string window, event, payload;
};

gboolean deliver_posted(gpointer data) {
  std::unique_ptr<PostedEvent> e(static_cast<PostedEvent*>(data));
  // The window is looked up by label at delivery and not when the event is posted, so one closed
  // in between is skipped and no stale pointer is followed.
  if (Window* w = e->windows->find(e->window)) deliver(*w, e->event, e->payload);
  return G_SOURCE_REMOVE;
}

// Describes one monitor in device pixels: a 1920 by 1080 logical area at scale 2 is reported as
// 3840 by 2160, and its position is scaled likewise. No monitor gives null, and so does the name
// of one without a model.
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

// The payload becomes text on the calling thread, so the main thread never touches the caller's
// JSON. Answers to calls are queued with the same priority, so an event posted before its
// command's answer is queued ahead of it.
void Shell::post_event(const std::string& window, const std::string& event, const Json& payload) {
  g_idle_add_full(G_PRIORITY_DEFAULT, deliver_posted, new PostedEvent{&windows_, window, event, json_text(payload)},
                  nullptr);
}

bool Shell::app_command(Call call, Reply reply) { return services_.dispatcher.invoke(std::move(call), std::move(reply)); }

// Operations that concern no particular window are answered first, so they work whatever label the
// arguments carry. The rest share the target, state and scale worked out in the middle, and a name
// that matches nothing ends in the "not found" error.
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
    // A missing coordinate counts as 0, and fractions are cut off: 10.9 becomes 10.
    const int x = static_cast<int>(args.value("x", 0.0)), y = static_cast<int>(args.value("y", 0.0));
    return monitor_json(gdk_display_get_monitor_at_point(display, x, y));
  }
  if (op == "cursor_position") {
    int x = 0, y = 0;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    // Without a pointer device the answer stays 0, 0.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return Json{{"x", x}, {"y", y}};
  }
  const std::string label = label_arg(args, origin.window);
  Window* target = windows_.find(label);
  if (!target) return fail("window not found: " + label);
  GtkWindow* win = GTK_WINDOW(target->gtk_window);
  // Null until the window is realized. The state is then 0, so the checks on it below read as
  // false.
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
    // Unlike "close", this sends no delete event, so no handler can keep the window open. The
    // target must not be used after it.
    gtk_widget_destroy(target->gtk_window);
    return Json(nullptr);
  }
  if (op == "show") {
    // show_all, because a window created invisible has never had its web view shown either.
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
  // GTK gives null for a window without a title, and text cannot be built from a null pointer.
  if (op == "title") return Json(gtk_window_get_title(win) ? gtk_window_get_title(win) : "");
  if (op == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(target->gtk_window)));
  if (op == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(win)));
  if (op == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(win)));
  if (op == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (op == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  // True if the window manager reports the state or the definition asked for it, since not every
  // window manager reports it.
  if (op == "is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0 || target->def.always_on_top);
  if (op == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(win)));
  if (op == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(win)));
  if (op == "is_closable") return Json(static_cast<bool>(gtk_window_get_deletable(win)));
  // GTK has no separate switch for maximizing, so the answer joins the definition's wish with
  // whether the window can be resized at all.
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
    // The origin of the window's own area, where "outer_position" asks GTK for the position with
    // the frame. An unrealized window answers 0, 0.
    if (gdk) gdk_window_get_origin(gdk, &x, &y);
    return Json{{"x", x * scale}, {"y", y * scale}};
  }
  if (op == "current_monitor") return gdk ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json(nullptr);
  if (op == "theme") {
    // Must be a gboolean: g_object_get() writes a whole int, which would overrun a C++ bool.
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return Json(dark ? "dark" : "light");
  }
  return fail(command_not_found_text("plugin:window|" + op));
}

}  // namespace quenby::shell
