// quenby-host: feeds the backend's dispatcher from standard input, one JSON
// request per line, so tests can drive the real backend without a window.
// The line interface is host_loop.h's.
#include <unistd.h>

#include <iostream>
#include <string>

#include "commands/command.h"
#include "escrow/config.h"
#include "host_loop.h"
#include "platform/paths.h"
#include "platform/process.h"

int main() {
  quenby::platform::init_process();
  if (auto keys = quenby::escrow::load_key_config(); keys.problem) std::cerr << *keys.problem << '\n';
  quenby::App app{std::string(quenby::platform::kAppIdentifier)};
  quenby::host::run_loop(app, std::cin, STDOUT_FILENO);
  return 0;
}
