#pragma once
// Shared fixtures: a private data folder per test, and quenby-host.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/secret.h"

namespace quenby::test {

// A fresh temporary folder, with XDG_DATA_HOME pointed at it while it lives,
// and a sibling one for XDG_STATE_HOME (where the protection secret lives).
class TempDataHome {
 public:
  TempDataHome();
  ~TempDataHome();
  const std::filesystem::path& base() const { return base_; }
  // The program's data folder inside it (not created).
  std::filesystem::path data_folder() const;
  const std::filesystem::path& state_base() const { return state_base_; }

 private:
  std::filesystem::path base_;
  std::string old_xdg_;
  bool had_xdg_ = false;
  std::filesystem::path state_base_;
  std::string old_state_;
  bool had_state_ = false;
};

// Runs quenby-host with XDG_DATA_HOME=`xdg`, feeds it `lines` and answers
// the lines it wrote.
std::vector<std::string> run_host(const std::filesystem::path& xdg, const std::vector<std::string>& lines);

// quenby-host kept running with XDG_DATA_HOME=`xdg`: each call waits for
// its answer before the next line is sent, so commands run one after
// another (run_host dispatches all lines at once).
class HostSession {
 public:
  explicit HostSession(const std::filesystem::path& xdg);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  std::string call(const std::string& line);

 private:
  int pid_ = -1;
  int to_host_ = -1;
  int from_host_ = -1;
  std::string pending_;
};

// The lines through one HostSession, in turn.
std::vector<std::string> run_host_in_turn(const std::filesystem::path& xdg, const std::vector<std::string>& lines);

platform::SecretKey test_key(unsigned char seed);

// Mode bits (0777 mask) of a path.
unsigned mode_of(const std::filesystem::path& p);

}  // namespace quenby::test
