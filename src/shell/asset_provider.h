#pragma once
// How the shell reads the embedded page: look-up by path (decompressed on
// the way out), the MIME type of a path, and the policy hashes of a page.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/asset_table.h"

namespace quenby::shell {

class AssetProvider {
 public:
  AssetProvider() = default;
  explicit AssetProvider(AssetTable table) : table_(table) {}

  void setup() {}
  // The asset's bytes; none for an unknown path or a corrupt entry.
  std::optional<std::string> get(std::string_view path) const;
  std::span<const AssetEntry> assets() const { return table_.assets; }
  // The table's global hashes followed by the page's own.
  std::vector<std::string> csp_hashes(std::string_view page) const;

 private:
  AssetTable table_{};
};

// "text/html", "text/javascript", ... ; "application/octet-stream" when the
// extension is not known.
std::string_view mime_type(std::string_view path);

// The policy as served: `policy` with the page's script hashes added to its
// script directive (made from default-src when it has none).
std::string served_policy(std::string_view policy, const std::vector<std::string>& script_hashes);

}  // namespace quenby::shell
