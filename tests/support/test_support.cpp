/*
 * Gives tests a private pair of XDG folders and ways to drive the quenby-host program. The folder
 * guard changes environment variables of the whole process, and a host started later inherits
 * them. One route feeds the host a whole input file through the shell and collects its output at
 * the end. The other keeps a child process on two pipes and trades one line for one answer.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/process.h"

namespace quenby::test {

namespace fs = std::filesystem;

namespace {
// The global object runs the platform setup before main in a test program that links this code.
struct ProcessInit {
  ProcessInit() { platform::init_process(); }
} g_init;
}  // namespace

// The environment belongs to the process, so guards that overlap must end in reverse order of
// creation, or an older value is restored too early.
TempDataHome::TempDataHome() {
  std::string tmpl = (fs::temp_directory_path() / "quenby-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  base_ = tmpl;
  // The old value is copied before setenv, which may invalidate the pointer getenv returned.
  if (const char* x = std::getenv("XDG_DATA_HOME")) {
    had_xdg_ = true;
    old_xdg_ = x;
  }
  ::setenv("XDG_DATA_HOME", base_.c_str(), 1);
  std::string state_tmpl = (fs::temp_directory_path() / "quenby-state-XXXXXX").string();
  if (!::mkdtemp(state_tmpl.data())) throw std::runtime_error("mkdtemp failed");
  state_base_ = state_tmpl;
  if (const char* x = std::getenv("XDG_STATE_HOME")) {
    had_state_ = true;
    old_state_ = x;
  }
  ::setenv("XDG_STATE_HOME", state_base_.c_str(), 1);
}

TempDataHome::~TempDataHome() {
  // The flag tells a variable that was unset from one that was set but empty.
  if (had_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  if (had_state_) ::setenv("XDG_STATE_HOME", old_state_.c_str(), 1);
  else ::unsetenv("XDG_STATE_HOME");
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(base_, ec);
  fs::remove_all(state_base_, ec);
}

fs::path TempDataHome::data_folder() const { return base_ / "com.brackmoor.quenby"; }

std::vector<std::string> run_host(const fs::path& xdg, const std::vector<std::string>& lines) {
  fs::path in = xdg / "host-input.txt";
  fs::path out = xdg / "host-output.txt";
  {
    // The enclosing block closes the stream, so the lines are flushed to disk before the host
    // reads them.
    std::ofstream f(in);
    for (const auto& l : lines) f << l << '\n';
  }
  std::string cmd = "XDG_DATA_HOME='" + xdg.string() + "' '" QUENBY_HOST_PATH "' < '" + in.string() +
                    "' > '" + out.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("quenby-host failed");
  std::vector<std::string> answers;
  std::ifstream f(out);
  for (std::string l; std::getline(f, l);) answers.push_back(l);
  return answers;
}

HostSession::HostSession(const fs::path& xdg) {
  int in[2], out[2];
  // Close-on-exec drops the original pipe ends in the host, while the copies dup2 makes stay open.
  // If the host kept a write end of its own input, it would never see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The child reaches _exit when execl fails; it skips the exit handlers inherited from the test
  // process. The parent then finds the output pipe at its end.
  if (pid_ == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ::execl(QUENBY_HOST_PATH, QUENBY_HOST_PATH, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  to_host_ = in[1];
  from_host_ = out[0];
}

HostSession::~HostSession() {
  // Closing the host's input comes before waitpid, because a host that reads until end of input
  // would otherwise never finish and the wait would hang.
  if (to_host_ >= 0) ::close(to_host_);
  if (from_host_ >= 0) ::close(from_host_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

std::string HostSession::call(const std::string& line) {
  std::string out = line + "\n";
  // A pipe may accept part of a long line, so writing resumes at the first unsent byte.
  for (std::size_t done = 0; done < out.size();) {
    ssize_t n = ::write(to_host_, out.data() + done, out.size() - done);
    if (n <= 0) throw std::runtime_error("quenby-host stopped reading");
    done += static_cast<std::size_t>(n);
  }
  // Bytes after the first newline stay for the next call: reading "a\nb" answers "a" and keeps
  // "b".
  while (true) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string answer = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return answer;
    }
    char buf[4096];
    ssize_t n = ::read(from_host_, buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("quenby-host ended without an answer");
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::vector<std::string> run_host_in_turn(const fs::path& xdg, const std::vector<std::string>& lines) {
  HostSession host(xdg);
  std::vector<std::string> answers;
  for (const auto& l : lines) answers.push_back(host.call(l));
  return answers;
}

platform::SecretKey test_key(unsigned char seed) {
  platform::SecretKey k;
  // The first byte is the seed itself, so different seeds give different keys.
  for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<unsigned char>(seed + i * 7);
  return k;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  // A path that cannot be examined gives 0, the same as a file with no permission bits.
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

}  // namespace quenby::test
