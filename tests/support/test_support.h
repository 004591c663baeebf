#pragma once
// Shared fixtures: a private data folder per test, and quenby-host.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/secret.h"

namespace quenby::test {

// A fresh temporary folder, with XDG_DATA_HOME pointed at it while it lives.
class TempDataHome {
 public:
  TempDataHome();
  ~TempDataHome();
  const std::filesystem::path& base() const { return base_; }
  // The program's data folder inside it (not created).
  std::filesystem::path data_folder() const;

 private:
  std::filesystem::path base_;
  std::string old_xdg_;
  bool had_xdg_ = false;
};

// Runs quenby-host with XDG_DATA_HOME=`xdg`, feeds it `lines` and answers
// the lines it wrote.
std::vector<std::string> run_host(const std::filesystem::path& xdg, const std::vector<std::string>& lines);

platform::SecretKey test_key(unsigned char seed);

// Mode bits (0777 mask) of a path.
unsigned mode_of(const std::filesystem::path& p);

}  // namespace quenby::test
