#include "support/test_support.h"

#include <sys/stat.h>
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
struct ProcessInit {
  ProcessInit() { platform::init_process(); }
} g_init;
}  // namespace

TempDataHome::TempDataHome() {
  std::string tmpl = (fs::temp_directory_path() / "quenby-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  base_ = tmpl;
  if (const char* x = std::getenv("XDG_DATA_HOME")) {
    had_xdg_ = true;
    old_xdg_ = x;
  }
  ::setenv("XDG_DATA_HOME", base_.c_str(), 1);
}

TempDataHome::~TempDataHome() {
  if (had_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  std::error_code ec;
  fs::remove_all(base_, ec);
}

fs::path TempDataHome::data_folder() const { return base_ / "com.brackmoor.quenby"; }

std::vector<std::string> run_host(const fs::path& xdg, const std::vector<std::string>& lines) {
  fs::path in = xdg / "host-input.txt";
  fs::path out = xdg / "host-output.txt";
  {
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

platform::SecretKey test_key(unsigned char seed) {
  platform::SecretKey k;
  for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<unsigned char>(seed + i * 7);
  return k;
}

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

}  // namespace quenby::test
