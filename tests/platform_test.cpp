#include <fstream>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "commands/guarded.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/secret.h"
#include "support/test_support.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, FollowsAbsoluteXdgDataHomeAndCreatesPrivateFolders) {
  test::TempDataHome home;
  ::setenv("XDG_DATA_HOME", (home.base() / "a" / "b").c_str(), 1);
  auto folder = platform::app_data_folder(platform::kAppIdentifier);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, home.base() / "a" / "b" / "com.brackmoor.quenby");
  EXPECT_TRUE(fs::is_directory(*folder));
  EXPECT_EQ(test::mode_of(*folder), 0700u);
  EXPECT_EQ(test::mode_of(home.base() / "a"), 0700u);
  // An existing folder is no error.
  EXPECT_TRUE(platform::app_data_folder(platform::kAppIdentifier));
}

TEST(DataFolder, RelativeXdgFallsBackToHomeAndNoBaseIsUnknownPath) {
  test::TempDataHome home;
  const char* old_home = std::getenv("HOME");
  std::string saved = old_home ? old_home : "";
  ::setenv("XDG_DATA_HOME", "relative/dir", 1);
  ::setenv("HOME", home.base().c_str(), 1);
  auto folder = platform::app_data_folder(platform::kAppIdentifier);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, home.base() / ".local" / "share" / "com.brackmoor.quenby");
  ::unsetenv("HOME");
  auto none = platform::app_data_folder(platform::kAppIdentifier);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "unknown path");
  if (old_home) ::setenv("HOME", saved.c_str(), 1);
}

TEST(DataFolder, UncreatableFolderAnswersTheSystemText) {
  test::TempDataHome home;
  fs::path blocker = home.base() / "file";
  { std::ofstream(blocker) << "x"; }
  ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  auto folder = platform::app_data_folder(platform::kAppIdentifier);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("(os error "), std::string::npos) << folder.error();
}

TEST(OsError, NamesTheNumber) {
  EXPECT_EQ(platform::os_error_text(ENOENT), "No such file or directory (os error 2)");
}

// A disk that will not take a file's bytes: the system call itself fails,
// and every way of flushing answers the system's error, never success.
TEST(Flush, ARefusedFsyncIsAnsweredByEveryFlush) {
  test::TempDataHome home;
  const fs::path file = home.base() / "file";
  { std::ofstream(file) << "bytes"; }
  platform::FsyncStandIn refused([](int) {
    errno = EIO;
    return -1;
  });
  const std::pair<const char*, std::function<std::string()>> flushes[] = {
      {"an open file",
       [&] {
         const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
         const std::error_code e = platform::flush_open_file(fd);
         ::close(fd);
         return e ? platform::os_error_text(e) : std::string("flushed");
       }},
      {"a file by its path",
       [&] {
         auto r = platform::sync_file(file);
         return r ? std::string("flushed") : r.error();
       }},
      {"a private file written and flushed",
       [&] {
         auto r = platform::write_private_file(file, "new bytes", true);
         return r ? std::string("flushed") : r.error();
       }},
  };
  for (const auto& [what, flush] : flushes) EXPECT_EQ(flush(), "Input/output error (os error 5)") << what;
  EXPECT_TRUE(platform::write_private_file(file, "no flush asked for", false));
}

TEST(SecretKey, MovingAndDestroyingLeaveZeros) {
  platform::SecretKey a = test::test_key(9);
  platform::SecretKey b = std::move(a);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a.data()[i], 0);
  EXPECT_NE(b.data()[0], 0);
  alignas(platform::SecretKey) unsigned char storage[sizeof(platform::SecretKey)];
  auto* k = new (storage) platform::SecretKey(test::test_key(1));
  k->~SecretBytes();
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(storage[i], 0);
}

TEST(Guarded, ExceptionWhileHoldingPoisonsTheLock) {
  Guarded<int> g(1);
  {
    auto l = g.lock();
    ASSERT_TRUE(l);
    **l = 2;
  }
  try {
    auto l = g.lock();
    throw std::runtime_error("boom");
  } catch (...) {
  }
  auto again = g.lock();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
}

// The lock is one per process, so each case runs in a child of its own:
// the answer is its exit code.
int in_child(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The lock's slot is one per process and forked children inherit it: an
// earlier case of this program that took the lock (db_open does) would
// answer for the children below. So the case runs alone in a fresh run of
// this program, marked by this variable; its failures print there.
constexpr const char* kFreshRun = "QUENBY_TESTS_FRESH_RUN";

int exit_code_of_fresh_run() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string self = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kFreshRun) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True in the case's fresh run; elsewhere it starts that run, checks its
// exit code and answers false.
bool in_fresh_run() {
  if (std::getenv(kFreshRun)) return true;
  EXPECT_EQ(exit_code_of_fresh_run(), 0) << "the case failed in its fresh run (printed above)";
  return false;
}

TEST(InstanceLock, HeldFromStartAndHandedDownThroughARestart) {
  if (!std::getenv(kFreshRun)) {
    EXPECT_EQ(exit_code_of_fresh_run(), 0) << "the case failed in its fresh run (printed above)";
    return;
  }
  test::TempDataHome home;
  const fs::path folder = home.base() / "data";
  fs::create_directories(folder);
  ::unsetenv("QUENBY_INSTANCE_LOCK_FD");
  auto holds = [&] { return platform::hold_instance_lock_at_start(folder) ? 1 : 0; };

  // A first copy takes the lock and runs itself afresh, as a restart does;
  // the new image (here a sleeper) still holds it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t first = ::fork();
  if (first == 0) {
    ::close(ready[0]);
    if (!platform::hold_instance_lock_at_start(folder)) ::_exit(3);
    platform::keep_instance_lock_across_exec();
    (void)!::write(ready[1], "x", 1);
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(4);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // The byte comes before the exec: wait until the sleeper is the image.
  for (int i = 0; i < 200; ++i) {
    std::ifstream comm("/proc/" + std::to_string(first) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "sleep") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(in_child(holds), 0) << "a second copy took the lock across the first one's restart";
  // A variable naming some other descriptor gives no lock.
  EXPECT_EQ(in_child([&] {
              int fd = ::open("/dev/null", O_RDONLY);
              ::setenv("QUENBY_INSTANCE_LOCK_FD", std::to_string(fd).c_str(), 1);
              return holds();
            }),
            0);
  ::kill(first, SIGKILL);
  ::waitpid(first, nullptr, 0);
  EXPECT_EQ(in_child(holds), 1) << "the lock is free once the first copy is gone";

  // The restarted image takes over the descriptor it was handed, the
  // variable goes, and the descriptor is close-on-exec again: no program
  // the copy starts keeps the lock after it.
  EXPECT_EQ(in_child([&] {
              int fd = ::open((folder / "quenby.lock").c_str(), O_WRONLY | O_CREAT, 0600);
              if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 5;
              ::setenv("QUENBY_INSTANCE_LOCK_FD", std::to_string(fd).c_str(), 1);
              int held = holds();
              if (std::getenv("QUENBY_INSTANCE_LOCK_FD")) return 6;
              if (!(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) return 7;
              return held;
            }),
            1);
}

// A copy of the program in a child process, started with `handed` (-1: no
// descriptor) and kept running until it goes out of scope; `held` says
// whether it holds the lock.
struct RunningCopy {
  RunningCopy(const fs::path& folder, int handed) {
    int started[2], release[2];
    if (::pipe(started) != 0 || ::pipe(release) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(started[0]);
      ::close(release[1]);
      if (handed >= 0) ::setenv("QUENBY_INSTANCE_LOCK_FD", std::to_string(handed).c_str(), 1);
      const char answer = platform::hold_instance_lock_at_start(folder) ? '1' : '0';
      (void)!::write(started[1], &answer, 1);
      char byte;
      (void)!::read(release[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(started[1]);
    ::close(release[0]);
    char answer = 0;
    held = ::read(started[0], &answer, 1) == 1 && answer == '1';
    ::close(started[0]);
    release_fd = release[1];
  }
  ~RunningCopy() {
    ::close(release_fd);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
  int release_fd = -1;
  bool held = false;
};

// A handed-down descriptor that does not hold this process's own lock is
// refused as if the variable were absent: the copy then finds the folder
// locked or not by the lock file alone, and says so in the same words.
TEST(InstanceLock, HandedDownDescriptorWithoutOurLockIsRefused) {
  if (!in_fresh_run()) return;
  test::TempDataHome home;
  const fs::path folder = home.base() / "data";
  fs::create_directories(folder);
  ::unsetenv("QUENBY_INSTANCE_LOCK_FD");
  const int fresh = ::open((folder / "quenby.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fresh, 0);
  auto started_with = [&](int fd) { return RunningCopy(folder, fd).held; };

  {
    // Beside a first copy, a descriptor of the lock file opened afresh: the
    // second stays off the data folder, and its db_open hears it is open.
    RunningCopy first(folder, -1);
    ASSERT_TRUE(first.held);
    EXPECT_FALSE(started_with(fresh)) << "a descriptor holding no lock was taken for the first copy's";
    EXPECT_EQ(in_child([&] {
                ::setenv("QUENBY_INSTANCE_LOCK_FD", std::to_string(fresh).c_str(), 1);
                platform::hold_instance_lock_at_start(folder);
                Result<void> opened = platform::acquire_instance_lock(folder);
                return !opened && opened.error() == platform::kAlreadyOpen ? 0 : 1;
              }),
              0)
        << "the second copy's db_open did not say the program is already open";
  }
  {
    // With no copy running, two copies handed one description that holds no
    // lock: the first locks the folder afresh, the second is refused.
    RunningCopy one(folder, fresh);
    EXPECT_TRUE(one.held) << "the first copy did not lock the free folder";
    EXPECT_FALSE(started_with(fresh)) << "two copies share one data folder through a handed-down descriptor";
  }
  // A description another program locked and hands to the copies it starts:
  // none of them took that lock, so none holds the folder.
  ASSERT_EQ(::flock(fresh, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(started_with(fresh)) << "a copy took over a lock another program took";
  ::close(fresh);
}

}  // namespace
}  // namespace quenby
