#pragma once
// The application context: everything the window shell needs to start the
// program, built once from the embedded configuration on its own thread and
// read-only afterwards (so every thread reads it without locks).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/asset_provider.h"
#include "shell/permissions.h"
#include "shell/window_definition.h"

namespace quenby::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release, build;
};
// Throws std::invalid_argument when `text` is not a semantic version.
SemVer parse_semver(const std::string& text);

struct Url {
  std::string scheme, host;
  std::uint16_t port = 0;
  std::string path;
};
// Parses an absolute http(s) address; throws std::invalid_argument.
Url parse_http_url(const std::string& text);

struct PageSecurity {
  std::string policy;  // one line, directives joined by "; "
  std::optional<std::string> dev_policy;
  bool forbid_policy_additions = false;
  bool asset_protocol = false;
  std::string pattern;  // "brownfield"
  bool freeze_prototype = false;
};

struct BuildSettings {
  Url dev_url;
  std::string frontend_dist;
};

struct BundleSettings {
  std::vector<std::string> icons;
};

struct ShellSettings {
  std::string display_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> window_definitions;
  PageSecurity page_security;
  BuildSettings build_settings;
  BundleSettings bundle_settings;
  nlohmann::ordered_json plugin_settings;  // plugin name -> its settings
  // The shell's three further switches; all off in this program.
  bool macos_private_api = false, with_global_api = false, allow_remote_ipc = false;
};

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string library_name;
};

struct RgbaIcon {
  const std::uint8_t* rgba;  // borrowed from the program's constant data
  std::uint32_t width, height;
};
// The default window icon: 16 by 16, a cream rounded square with a dark
// green cross.
RgbaIcon default_window_icon();

struct ShellContext {
  ShellSettings shell_settings;
  ProductInfo product_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<RgbaIcon> window_icon;
  // The permission lists, built from the embedded configuration; the shell
  // checks every page call of its own operations against them.
  AccessLists access_lists;
  AssetProvider asset_provider;
  std::optional<std::vector<std::string>> plugin_scripts;
};

// Fills `slot` from the embedded configuration and `asset_table`. Throws
// when a constant text does not parse; the caller treats that as fatal.
void build_app_context(std::unique_ptr<ShellContext>& slot, AssetTable asset_table);
// Built from the given configuration texts instead of the embedded ones.
void build_app_context(std::unique_ptr<ShellContext>& slot, AssetTable asset_table, const ConfigTexts& config);

// The body of the context thread: builds the context and hands it back.
std::unique_ptr<ShellContext> context_thread_body(std::unique_ptr<ShellContext> slot, AssetTable asset_table);

}  // namespace quenby::shell
