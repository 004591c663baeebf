#pragma once
// The page's files and configuration texts, embedded into the executable by
// the build (see embed/embed_assets.cpp). Nothing here is read from disk.
#include <cstddef>
#include <span>
#include <string_view>

namespace quenby::shell {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/app-3f2a.js", ...
  const unsigned char* brotli;
  std::size_t brotli_size;
  std::size_t plain_size;
};

struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// Entries are sorted by path, so a look-up is a binary search.
struct AssetTable {
  std::span<const AssetEntry> assets;
  // "'sha256-...'" sources of the page's inline scripts, for every page.
  std::span<const std::string_view> global_hashes;
  std::span<const PageHashes> page_hashes;
};

AssetTable embedded_asset_table();

// The configuration files of config/, as the build found them.
struct ConfigTexts {
  std::string_view context;
  std::string_view window;
  std::string_view security;
  std::string_view build;
  std::string_view permissions;
};
ConfigTexts embedded_config_texts();

// The bridge every page gets before its own scripts run.
std::string_view embedded_bridge_script();

}  // namespace quenby::shell
