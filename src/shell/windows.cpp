/*
 * Keeps the open windows by label and passes events to their pages. emit picks the windows that
 * listen, deliver starts an asynchronous script call in the web view, and on_js_done collects its
 * outcome. The map owns each Window; gone or the destructor disconnects the signal handlers and
 * drops the reference to the content manager before the Window is freed.
 */
#include "shell/windows.h"

#include <cstring>

namespace quenby::shell {

namespace {

void on_js_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (v) g_object_unref(v);
  if (error) g_error_free(error);  // a page that is gone or reloading misses the event
}

}  // namespace

bool is_our_page(const char* uri) {
  if (!uri) return false;
  const std::string prefix = std::string(kOrigin) + "/";
  return std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

std::string label_arg(const Json& args, const std::string& fallback) {
  auto it = args.find("label");
  if (args.is_object() && it != args.end() && it->is_string()) return it->get<std::string>();
  return fallback;
}

// Listeners are keyed by id and several may name the same event, hence the search through the
// values.
bool Window::listens_to(const std::string& event) const {
  for (const auto& [id, name] : listeners)
    if (name == event) return true;
  return false;
}

void deliver(Window& to, const std::string& event, const std::string& payload_json) {
  // The payload travels as an argument, never as script text.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "event", "s", event.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  // Runs as a function body with the dictionary's keys as its parameters. The payload arrives as a
  // string of JSON text, and a page without the object ignores the event.
  static const char kBody[] = "const q = window.__QUENBY__; if (q) q.__deliver(event, payload);";
  webkit_web_view_call_async_javascript_function(to.view, kBody, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, on_js_done, nullptr);
}

Windows::~Windows() {
  for (auto& [label, w] : windows_) {
    // The handlers were given the bare Window pointer, so they must go before the map frees it.
    g_signal_handlers_disconnect_by_data(w->gtk_window, w.get());
    g_signal_handlers_disconnect_by_data(w->content, w.get());
    g_object_unref(w->content);
  }
}

Window* Windows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> Windows::labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

void Windows::add(std::unique_ptr<Window> w) {
  const std::string label = w->label;
  windows_[label] = std::move(w);
}

void Windows::gone(Window* w) {
  // Copied because erase frees w, while the label is still needed for the test at the end.
  const std::string label = w->label;
  auto it = windows_.find(label);
  // Another Window now held under the same label is left alone, and a repeated call does nothing.
  if (it == windows_.end() || it->second.get() != w) return;
  g_signal_handlers_disconnect_by_data(w->content, w);
  g_object_unref(w->content);
  windows_.erase(it);
  // The process lives as long as "main": a customer display left open does
  // not keep it running.
  if (label == "main") gtk_main_quit();
}

void Windows::emit(const std::string& event, const std::string& payload_json, const std::string* target) {
  for (auto& [label, w] : windows_)
    if ((!target || *target == label) && w->listens_to(event)) deliver(*w, event, payload_json);
}

}  // namespace quenby::shell
