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

// At start-up, before any page runs: takes over the lock a restart handed
// down (see keep_instance_lock_across_exec; a descriptor that does not hold
// the lock this process took is refused as if none were handed down), or
// takes the lock if it is free, with one try. True when this process holds it. A copy that finds it
// held starts anyway; its db_open then says the program is already open.
bool hold_instance_lock_at_start(const std::filesystem::path& folder);

// Just before the process runs itself afresh: the lock's descriptor stays
// open through the exec and its number travels in the environment, so no
// other copy can take the data folder in between.
void keep_instance_lock_across_exec();

}  // namespace quenby::platform
