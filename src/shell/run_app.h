#pragma once
#include "shell/shell.h"

namespace quenby::shell {

// The program's start-up: the context on its own thread, then the shell and
// its event loop until "main" is gone. Answers the process's exit code;
// fatal failures end the process with code 101. `hooks`: the test build's,
// or none (the program as it ships).
int run_app(int argc, char** argv, TestHooks* hooks);

}  // namespace quenby::shell
