#pragma once
// The keys of the test programs (quenby-host, quenby-automation): the file
// $QUENBY_KEYS_CONFIG_FOR_TESTS names, so that a test can give the backend
// keys of its own. The program that ships never includes this: it reads the
// installed configuration only.
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace quenby::testing {

inline constexpr const char* kKeysVariable = "QUENBY_KEYS_CONFIG_FOR_TESTS";

inline std::optional<std::filesystem::path> keys_config_for_tests() {
  const char* p = std::getenv(kKeysVariable);
  if (!p || !*p) return std::nullopt;
  return std::filesystem::path(p);
}

}  // namespace quenby::testing
