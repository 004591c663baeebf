#include <fstream>
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "lib/guarded.h"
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

}  // namespace
}  // namespace quenby
