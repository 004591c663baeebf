// quenby-automation: the program with switches that only tests use. It is
// built with the tests and never shipped.
//   --automation            let WebKitWebDriver drive the windows (the driver
//                           passes it when it starts the program)
//   --print-to-pdf=<file>   print jobs go to <file> instead of a dialog
//   --run-script=<file>     run the script in <file> in the main window once
//                           its page has loaded (WebDriver cannot drive a
//                           print, so such a test's page drives itself)
//   --test-commands         accept the test-only commands (a late answer,
//                           reads held back until released)
//   --update-endpoint=<url> the updater asks only this address
//   --update-ca=<file>      the updater trusts this CA instead of the system's
//   --updater-key=<base64>  the updater checks signatures with this key
// and $QUENBY_KEYS_CONFIG_FOR_TESTS, when set, names the keys configuration
// read in place of the installed one. What each does: automation_hooks.cpp.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/automation_hooks.h"
#include "shell/run_app.h"
#include "test_keys.h"

int main(int argc, char** argv) {
  quenby::shell::TestSwitches switches;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--automation") switches.automation = true;
    else if (arg == "--test-commands") switches.test_commands = true;
    else if (arg.rfind("--print-to-pdf=", 0) == 0) switches.print_to_pdf = arg.substr(15);
    else if (arg.rfind("--run-script=", 0) == 0) {
      std::ifstream in(arg.substr(13), std::ios::binary);
      std::ostringstream text;
      if (!in || !(text << in.rdbuf())) {
        std::cerr << "quenby-automation: cannot read the script " << arg.substr(13) << std::endl;
        return 2;
      }
      switches.run_script = text.str();
    } else if (arg.rfind("--update-endpoint=", 0) == 0) switches.update_endpoint = arg.substr(18);
    else if (arg.rfind("--update-ca=", 0) == 0) switches.update_ca = arg.substr(12);
    else if (arg.rfind("--updater-key=", 0) == 0) switches.updater_key = arg.substr(14);
    else rest.push_back(argv[i]);
  }
  rest.push_back(nullptr);
  switches.keys_config = quenby::testing::keys_config_for_tests();
  auto hooks = quenby::shell::automation_hooks(std::move(switches));
  return quenby::shell::run_app(static_cast<int>(rest.size() - 1), rest.data(), hooks.get());
}
