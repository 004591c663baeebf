// quenby-host: feeds the backend's dispatcher from standard input, one JSON
// request per line, so tests can drive the real backend without a window.
// The line interface is host_loop.h's. `--check-reports=STEPS,MS` makes the
// integrity check report every STEPS steps and at most every MS ms, so that a
// test's small file gives a few reports. Its keys come from the file
// $QUENBY_KEYS_CONFIG_FOR_TESTS names, else from the installed configuration.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "commands/command.h"
#include "escrow/config.h"
#include "host_loop.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "test_keys.h"

int main(int argc, char** argv) {
  quenby::platform::init_process();
  auto path = quenby::testing::keys_config_for_tests().value_or(quenby::escrow::key_config_path());
  if (auto keys = quenby::escrow::load_key_config(path); keys.problem) std::cerr << *keys.problem << '\n';
  quenby::App app{std::string(quenby::platform::kAppIdentifier)};
  for (int i = 1; i < argc; ++i) {
    int every = 0, gap = 0;
    if (std::sscanf(argv[i], "--check-reports=%d,%d", &every, &gap) == 2) app.check_reports() = {every, gap};
  }
  quenby::host::run_loop(app, std::cin, STDOUT_FILENO);
  return 0;
}
