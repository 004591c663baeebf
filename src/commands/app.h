#pragma once
// The application handle the commands are given: its path service, the
// shared states and the events to the pages.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "commands/events.h"
#include "commands/state.h"

namespace quenby {

class App {
 public:
  explicit App(std::string identifier) : identifier_(std::move(identifier)) {}
  const std::string& identifier() const { return identifier_; }
  SharedState& state() { return state_; }
  Events& events() { return events_; }
  // How often the integrity check reports its progress: every so many of
  // its steps, at most once per so many milliseconds. Tests report often.
  struct CheckReports {
    int every_steps = 4096;
    int gap_ms = 100;
  };
  CheckReports& check_reports() { return check_reports_; }

  // The per-user data folder, created with its parents on every call.
  Result<std::filesystem::path> data_folder() const;

 private:
  std::string identifier_;
  SharedState state_;
  Events events_;
  CheckReports check_reports_;
};

}  // namespace quenby
