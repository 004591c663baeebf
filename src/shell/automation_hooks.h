#pragma once
// The test build's hooks (quenby-automation only; see test_hooks.h).
#include <memory>
#include <optional>
#include <string>

#include "shell/test_hooks.h"

namespace quenby::shell {

// What quenby-automation's switches and environment ask for.
struct TestSwitches {
  bool automation = false;                  // let WebKitWebDriver drive the windows
  std::optional<std::string> print_to_pdf;  // print jobs go to this file, no dialog
  std::optional<std::string> run_script;    // script text run in "main" once its page has loaded
  // The test-only commands: "test_late_answer" answers {"ms": n} after n
  // milliseconds with its arguments, as a slow backend command would;
  // "test_hold_reads" {"match": text} holds back every later db_select (or
  // export piece) whose SQL holds that text, "test_held_reads" answers how
  // many wait, and "test_release_reads" sends them on (answering how many),
  // as one slow read on a loaded machine; and a log line each time "main"
  // has loaded its page.
  bool test_commands = false;
  // The updater against a test server: its one endpoint, the CA it trusts
  // and the public key (base64 of the minisign key file).
  std::optional<std::string> update_endpoint;
  std::optional<std::string> update_ca;
  std::optional<std::string> updater_key;
  // The keys configuration in place of the installed one.
  std::optional<std::filesystem::path> keys_config;
};

std::unique_ptr<TestHooks> automation_hooks(TestSwitches switches);

}  // namespace quenby::shell
