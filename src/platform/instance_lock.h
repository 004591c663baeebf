#pragma once
// One running copy of the program per user: an exclusive lock on
// "quenby.lock" in the data folder, held until the process ends.
#include <filesystem>

#include "base/result.h"

namespace quenby::platform {

inline constexpr const char* kAlreadyOpen =
    "Quenby is already open on this computer. Use the window that is already open (look on the "
    "taskbar), or close it first.";

// Succeeds at once when this process holds the lock already. Another
// holder is waited for: 9 tries, 400 ms apart.
Result<void> acquire_instance_lock(const std::filesystem::path& folder);

}  // namespace quenby::platform
