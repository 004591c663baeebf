#pragma once
// Where the program keeps its files: the per-user data folder.
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace quenby::platform {

inline constexpr std::string_view kAppIdentifier = "com.brackmoor.quenby";

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share;
// "unknown path" when neither can be had.
Result<std::filesystem::path> user_data_base();

// Creates `dir` and its missing parents, each new one with mode 0700.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// The base joined with `identifier`, created with its parents on every call.
Result<std::filesystem::path> app_data_folder(std::string_view identifier);

}  // namespace quenby::platform
