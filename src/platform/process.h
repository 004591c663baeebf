#pragma once

namespace quenby::platform {

// Process-wide set-up before any file is written: everything the backend
// creates (SQLite's own files included) is for the current user only.
void init_process();

}  // namespace quenby::platform
