#pragma once

namespace quenby::platform {

// Process-wide set-up before any file is written: everything the backend
// creates (SQLite's own files included) is for the current user only.
void init_process();

// The cores this process may run on (its affinity), at least 1: a process
// pinned to two cores gets two busy threads, not one per core of the machine.
unsigned usable_cores();

}  // namespace quenby::platform
