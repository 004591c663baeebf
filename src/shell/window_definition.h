#pragma once
// The settings of one window, read from the configuration at start-up and
// from the page's options when it asks for a further window. Positions and
// sizes are logical pixels.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quenby::shell {

struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title = "Untitled window";
  bool fullscreen = false, focus = true, focusable = true, transparent = false;
  bool maximized = false, visible = true, decorations = true;
  bool always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  std::optional<bool> devtools;
  bool javascript_disabled = false;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

// Reads window settings under the shell's camelCase keys. A key that is not
// given keeps the shell's value; an unknown key or a value of the wrong kind
// fails with a sentence naming the key.
Result<WindowDefinition> parse_window_definition(const nlohmann::json& options);

// Labels are non-empty and made of letters, digits, "-", "/", ":" and "_".
bool valid_window_label(std::string_view label);

// The query switch a page is loaded again with after its own process ended
// (a crash, out of memory): the page tells the next person who signs in.
inline constexpr std::string_view kRestartedSwitch = "restarted";

// A window's page address with the restart switch added to its query
// (before any fragment).
std::string restarted_page_uri(std::string_view uri);

}  // namespace quenby::shell
