/*
 * Finds the per-user data folder from the environment and makes it, parent by parent.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

#include "platform/os_error.h"

namespace quenby::platform {

namespace fs = std::filesystem;

Result<fs::path> user_data_base() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share";
  return fail("unknown path");
}

Result<void> create_private_dirs(const fs::path& dir) {
  fs::path partial;
  // For /home/a/.local this tries /home, then /home/a, then /home/a/.local.
  for (const auto& part : dir) {
    partial /= part;
    if (partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    int err = errno;
    // EEXIST comes for a plain file as well, so stat decides. It follows links, so a link to a
    // folder passes, and a folder that was there keeps its mode.
    if (err == EEXIST) {
      struct stat st{};
      if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      err = ENOTDIR;
    }
    return fail("creating " + partial.string() + ": " + os_error_text(err));
  }
  return {};
}

Result<fs::path> app_data_folder(std::string_view identifier) {
  TRY_ASSIGN(fs::path base, user_data_base());
  fs::path folder = base / std::string(identifier);
  TRY_VOID(create_private_dirs(folder));
  return folder;
}

}  // namespace quenby::platform
