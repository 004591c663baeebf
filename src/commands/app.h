#pragma once
// The application handle the commands are given: its path service and the
// shared states.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "commands/state.h"

namespace quenby {

class App {
 public:
  explicit App(std::string identifier) : identifier_(std::move(identifier)) {}
  const std::string& identifier() const { return identifier_; }
  SharedState& state() { return state_; }

  // The per-user data folder, created with its parents on every call.
  Result<std::filesystem::path> data_folder() const;

 private:
  std::string identifier_;
  SharedState state_;
};

}  // namespace quenby
