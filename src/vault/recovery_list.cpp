/*
 * Collects sealed key copies from two places, the key file with its dotted siblings in `folder`
 * and the recovery requests in `backups`. Copies whose key this computer can still read are
 * dropped, and the rest are merged by key id, with the current ones moved to the front.
 */
#include <algorithm>

#include "escrow/text_file.h"
#include "helpers/db_files.h"
#include "vault/key_file_escrow.h"

namespace quenby::escrow {

namespace fs = std::filesystem;

std::vector<FoundCopy> list_recovery_requests(const fs::path& folder, const fs::path& backups) {
  // Keys this computer still reads: their copies are never listed.
  std::vector<KeyId> held;
  {
    vault::KeyFile main = vault::parse_key_file(folder / std::string(vault::kKeyFileName));
    if (main.is_ok()) held.push_back(key_id(main.key));
  }
  for (const platform::SecretKey& k : vault::find_orphan_keys(folder)) held.push_back(key_id(k));

  std::vector<FoundCopy> found;
  const std::string key_name(vault::kKeyFileName);
  const std::string key_prefix = key_name + ".";
  (void)read_dir_entries(folder, [&](const fs::directory_entry& e) {
    std::string name = e.path().filename().string();
    bool exact = name == key_name;
    // The key file's name followed by ".old" would pass here, while a sibling ending in ".tmp" is
    // skipped.
    if (!exact && !(name.starts_with(key_prefix) && !name.ends_with(".tmp"))) return;
    auto text = read_utf8_file(e.path());
    if (!text) return;
    if (auto copy = vault::parse_escrow_line(*text)) found.push_back({*copy, exact});
  });
  (void)read_dir_entries(backups, [&](const fs::directory_entry& e) {
    std::string name = e.path().filename().string();
    if (!name.starts_with(kRequestPrefix) || !name.ends_with(kRequestSuffix)) return;
    auto text = read_utf8_file(e.path());
    if (!text) return;
    if (auto copy = read_recovery_request(*text)) found.push_back({*copy, false});
  });

  std::vector<FoundCopy> result;
  for (const FoundCopy& f : found) {
    KeyId id = f.copy.key_id();
    if (std::find(held.begin(), held.end(), id) != held.end()) continue;
    auto same = std::find_if(result.begin(), result.end(), [&](const FoundCopy& r) { return r.copy.key_id() == id; });
    if (same != result.end()) {
      // The first copy found stays, but it becomes current if a later duplicate is, so the flag
      // does not depend on the order of the directory entries.
      same->current = same->current || f.current;
      continue;
    }
    result.push_back(f);
  }
  // Stable, so both groups keep the order in which they were found.
  std::stable_partition(result.begin(), result.end(), [](const FoundCopy& f) { return f.current; });
  return result;
}

}  // namespace quenby::escrow
