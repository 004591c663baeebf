/*
 * Turns a JSON map of options into a WindowDefinition and builds the address for loading a page
 * again. Unknown keys are refused first; then small lambdas read the known ones into a definition
 * that starts with its default values. They share one error slot: the first wrong value fills it
 * and later reads do nothing. Label and size are checked last, on the values as they ended up,
 * given or default.
 */
#include "shell/window_definition.h"

#include <algorithm>
#include <array>

namespace quenby::shell {

namespace {

// Every key the shell knows; the ones without an effect on this platform
// are accepted and kept at their value.
constexpr std::array<std::string_view, 61> kKeys{
    "label", "create", "url", "userAgent", "dragDropEnabled", "center", "x", "y", "width", "height",
    "minWidth", "minHeight", "maxWidth", "maxHeight", "preventOverflow", "resizable", "maximizable",
    "minimizable", "closable", "title", "fullscreen", "focus", "focusable", "transparent", "maximized",
    "visible", "decorations", "alwaysOnBottom", "alwaysOnTop", "visibleOnAllWorkspaces", "contentProtected",
    "skipTaskbar", "windowClassname", "theme", "titleBarStyle", "trafficLightPosition", "hiddenTitle",
    "acceptFirstMouse", "tabbingIdentifier", "additionalBrowserArgs", "shadow", "windowEffects", "incognito",
    "parent", "proxyUrl", "zoomHotkeysEnabled", "browserExtensionsEnabled", "useHttpsScheme", "devtools",
    "backgroundColor", "backgroundThrottling", "javascriptDisabled", "allowLinkPreview",
    "disableInputAccessoryView", "dataDirectory", "dataStoreIdentifier", "scrollBarStyle", "activityName",
    "createdByActivityName", "requestedBySceneIdentifier", "generalAutofillEnabled"};

Failure bad(std::string_view key, std::string_view expected) {
  return fail("invalid window option `" + std::string(key) + "`: expected " + std::string(expected));
}

}  // namespace

// Compares ASCII ranges, so the locale plays no part and bytes of non-ASCII letters are refused.
// "main-2" passes; "main 2" does not.
bool valid_window_label(std::string_view label) {
  if (label.empty()) return false;
  return std::all_of(label.begin(), label.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

Result<WindowDefinition> parse_window_definition(const nlohmann::json& options) {
  if (!options.is_object()) return fail("invalid window options: expected a map");
  // A misspelt key such as "widht" fails here instead of silently leaving the width at 800. Keys
  // match exactly, case included. A known key that is not read below, such as "theme", passes with
  // a value of any kind.
  for (auto it = options.begin(); it != options.end(); ++it)
    if (std::find(kKeys.begin(), kKeys.end(), it.key()) == kKeys.end())
      return fail("unknown window option `" + it.key() + "`");

  WindowDefinition w;
  // The first error wins, so the order of the reads below decides which one is reported.
  std::optional<Failure> error;
  // A missing key leaves the default alone, but null is an error here, as are 0 and "true".
  auto flag = [&](const char* key, bool& out) {
    auto it = options.find(key);
    if (error || it == options.end()) return;
    if (!it->is_boolean()) error = bad(key, "a boolean");
    else out = it->get<bool>();
  };
  auto number = [&](const char* key, double& out) {
    auto it = options.find(key);
    if (error || it == options.end()) return;
    if (!it->is_number()) error = bad(key, "a number");
    else out = it->get<double>();
  };
  // Unlike in number, null counts as not given and leaves the optional empty.
  auto opt_number = [&](const char* key, std::optional<double>& out) {
    auto it = options.find(key);
    if (error || it == options.end() || it->is_null()) return;
    if (!it->is_number()) error = bad(key, "a number");
    else out = it->get<double>();
  };
  auto text = [&](const char* key, std::string& out) {
    auto it = options.find(key);
    if (error || it == options.end()) return;
    if (!it->is_string()) error = bad(key, "a string");
    else out = it->get<std::string>();
  };

  text("label", w.label);
  flag("create", w.create);
  text("url", w.url);
  // Read by hand because the target is an optional string, which text cannot fill; null leaves it
  // unset.
  if (auto it = options.find("userAgent"); !error && it != options.end() && !it->is_null()) {
    if (!it->is_string()) error = bad("userAgent", "a string");
    else w.user_agent = it->get<std::string>();
  }
  flag("center", w.center);
  opt_number("x", w.x);
  opt_number("y", w.y);
  number("width", w.width);
  number("height", w.height);
  opt_number("minWidth", w.min_width);
  opt_number("minHeight", w.min_height);
  opt_number("maxWidth", w.max_width);
  opt_number("maxHeight", w.max_height);
  flag("resizable", w.resizable);
  flag("maximizable", w.maximizable);
  flag("minimizable", w.minimizable);
  flag("closable", w.closable);
  text("title", w.title);
  flag("fullscreen", w.fullscreen);
  flag("focus", w.focus);
  flag("focusable", w.focusable);
  flag("transparent", w.transparent);
  flag("maximized", w.maximized);
  flag("visible", w.visible);
  flag("decorations", w.decorations);
  flag("alwaysOnBottom", w.always_on_bottom);
  flag("alwaysOnTop", w.always_on_top);
  flag("visibleOnAllWorkspaces", w.visible_on_all_workspaces);
  flag("skipTaskbar", w.skip_taskbar);
  // Three states: missing or null stays empty, which differs from an explicit false.
  if (auto it = options.find("devtools"); !error && it != options.end() && !it->is_null()) {
    if (!it->is_boolean()) error = bad("devtools", "a boolean");
    else w.devtools = it->get<bool>();
  }
  flag("javascriptDisabled", w.javascript_disabled);
  flag("zoomHotkeysEnabled", w.zoom_hotkeys_enabled);
  flag("incognito", w.incognito);
  // Must come before the checks below, since after an error the definition is only partly filled.
  if (error) return *error;

  if (!valid_window_label(w.label))
    return fail("invalid window label `" + w.label + "`: use letters, digits, \"-\", \"/\", \":\" and \"_\"");
  // Written as a negated comparison so that NaN is refused along with 0 and negative sizes.
  if (!(w.width > 0) || !(w.height > 0)) return fail("invalid window size: width and height must be positive");
  return w;
}

// Puts the switch before the fragment, as a query after "#" would belong to the fragment.
// "index.html#a" becomes "index.html?restarted=1#a", and "p?x=1" becomes "p?x=1&restarted=1". It
// does not look for an earlier switch, so feeding it its own result adds a second one.
std::string restarted_page_uri(std::string_view uri) {
  const size_t hash = uri.find('#');
  const std::string_view base = uri.substr(0, hash);
  std::string out(base);
  // A query already ending in "?" or "&" needs no separator. Reading out.back() is valid there
  // because base holds at least the "?".
  if (base.find('?') == std::string_view::npos)
    out += '?';
  else if (out.back() != '?' && out.back() != '&')
    out += '&';
  out += kRestartedSwitch;
  out += "=1";
  if (hash != std::string_view::npos) out += uri.substr(hash);
  return out;
}

}  // namespace quenby::shell
