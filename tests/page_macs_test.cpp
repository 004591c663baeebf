#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/page_macs.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kPage = 4096;

std::optional<std::string> sqlcipher_report(sqlite3* db) {
  auto st = vault::prepare(db, "PRAGMA cipher_integrity_check");
  EXPECT_TRUE(st) << st.error();
  if (sqlite3_step(st->get()) != SQLITE_ROW) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0)));
}

void flip(const fs::path& p, std::uintmax_t at) { test::flip_byte(p, at, 0x10); }

// A keyed file holding table t of `rows` rows of a hundred bytes.
void fill(const fs::path& file, int rows) {
  auto made = vault::open_with_key(file, test::test_key(3), false);
  ASSERT_TRUE(made.ok());
  test::exec(made.connection.get(), "CREATE TABLE t(x TEXT);"
                                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                        std::to_string(rows) + ") INSERT INTO t SELECT printf('%0100d', i) FROM n;");
}

// The pass hands out runs of this many pages.
constexpr std::uintmax_t kRun = 256;

// Cuts the file to its first `pages` pages and damages the last of them.
void cut_and_flip_last(const fs::path& p, std::uintmax_t pages) {
  fs::resize_file(p, pages * kPage);
  flip(p, pages * kPage - 1000);
}

// Each case damages a file of some six hundred pages (two full runs of the
// pass and a shorter last one, taken by several threads), or what is left of
// it cut shorter, and expects the report SQLCipher's own check gives for the
// same file.
struct Damage {
  const char* what;
  std::function<void(const fs::path&, std::uintmax_t pages)> apply;
  std::optional<std::string> report;
};

TEST(PageMacs, ReportsWhatSqlcipherReportsForEachDamage) {
  const std::vector<Damage> cases = {
      {"none", [](const fs::path&, std::uintmax_t) {}, std::nullopt},
      {"page 1's data", [](const fs::path& p, std::uintmax_t) { flip(p, 100); }, "HMAC verification failed for page 1"},
      {"a middle page's data", [](const fs::path& p, std::uintmax_t) { flip(p, 5 * kPage + 1000); },
       "HMAC verification failed for page 6"},
      {"a middle page's IV", [](const fs::path& p, std::uintmax_t) { flip(p, 5 * kPage + kPage - 80 + 3); },
       "HMAC verification failed for page 6"},
      {"a middle page's MAC", [](const fs::path& p, std::uintmax_t) { flip(p, 5 * kPage + kPage - 10); },
       "HMAC verification failed for page 6"},
      {"the last byte", [](const fs::path& p, std::uintmax_t n) { flip(p, n * kPage - 1); }, "last"},
      {"the last page of the first run", [](const fs::path& p, std::uintmax_t) { flip(p, (kRun - 1) * kPage + 1000); },
       "HMAC verification failed for page 256"},
      {"the first page of the second run", [](const fs::path& p, std::uintmax_t) { flip(p, kRun * kPage + 1000); },
       "HMAC verification failed for page 257"},
      {"the first page of the third run", [](const fs::path& p, std::uintmax_t) { flip(p, 2 * kRun * kPage + 1000); },
       "HMAC verification failed for page 513"},
      {"a file of 257 pages, its lone last run damaged",
       [](const fs::path& p, std::uintmax_t) { cut_and_flip_last(p, kRun + 1); },
       "HMAC verification failed for page 257"},
      {"a file of 513 pages, its lone last run damaged",
       [](const fs::path& p, std::uintmax_t) { cut_and_flip_last(p, 2 * kRun + 1); },
       "HMAC verification failed for page 513"},
      {"a file of one page, damaged", [](const fs::path& p, std::uintmax_t) { cut_and_flip_last(p, 1); },
       "HMAC verification failed for page 1"},
      {"two pages: the first is named",
       [](const fs::path& p, std::uintmax_t n) {
         flip(p, (n - 2) * kPage + 7);
         flip(p, 2 * kPage + 7);
       },
       "HMAC verification failed for page 3"},
      {"a short last page", [](const fs::path& p, std::uintmax_t n) { fs::resize_file(p, n * kPage - 100); },
       "short"},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDataHome home;
    const fs::path file = home.base() / "copy.db";
    fill(file, 20000);
    const std::uintmax_t pages = fs::file_size(file) / kPage;
    ASSERT_GT(pages, 512u);
    ASSERT_NE(pages % 256, 0u);
    auto opened = vault::open_with_key(file, test::test_key(3), true);
    ASSERT_TRUE(opened.ok());
    sqlite3* db = opened.connection.get();
    c.apply(file, pages);

    auto ours = vault::check_page_macs(db, file, test::test_key(3));
    ASSERT_TRUE(ours) << ours.error();
    std::optional<std::string> want = c.report;
    if (want == "last") want = "HMAC verification failed for page " + std::to_string(pages);
    if (want == "short")
      want = "page " + std::to_string(pages) + " has an invalid size of " + std::to_string(kPage - 100) +
             " bytes (expected 4096 bytes)";
    EXPECT_EQ(*ours, want);
    EXPECT_EQ(sqlcipher_report(db), want);
  }
}

// Holds the pass's two threads to one order: `early` takes the first run
// (pages 1 to 256) and the other thread the second; then the thread named by
// `held` waits, with its run taken and not yet looked at, until the other
// thread has stopped.
class PassOrder {
 public:
  PassOrder(unsigned early, unsigned held) : early_(early), held_(held) {}

  void step(unsigned thread, vault::PassStep what, std::uint32_t page) {
    std::unique_lock<std::mutex> l(mu_);
    const unsigned other = 1 - thread;
    switch (what) {
      case vault::PassStep::Taking:
        if (thread != early_ && first_run_[thread] == 0) wait(l, [&] { return first_run_[early_] != 0; });
        break;
      case vault::PassStep::Took:
        if (first_run_[thread] != 0) break;
        first_run_[thread] = page;
        cv_.notify_all();
        if (thread == held_) wait(l, [&] { return stopped_[other]; });
        break;
      case vault::PassStep::Stopping:
        stopped_[thread] = true;
        cv_.notify_all();
        break;
    }
  }
  std::uint32_t first_run(unsigned thread) {
    std::lock_guard<std::mutex> l(mu_);
    return first_run_[thread];
  }
  bool stuck() {
    std::lock_guard<std::mutex> l(mu_);
    return stuck_;
  }

 private:
  // A pass that strays from the order must not hang the test: it is let go
  // long after any pass of these few pages ends, and the test fails.
  template <class F>
  void wait(std::unique_lock<std::mutex>& l, F ready) {
    if (!cv_.wait_for(l, std::chrono::seconds(60), ready)) stuck_ = true;
  }
  const unsigned early_;
  const unsigned held_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint32_t first_run_[2] = {0, 0};
  bool stopped_[2] = {false, false};
  bool stuck_ = false;
};

// Damage in two runs is reported at the lower page, as SQLCipher reports it,
// whichever thread takes which run, which finishes first and in which order
// their findings are gathered.
TEST(PageMacs, TwoDamagedRunsNameTheLowerPageInEveryThreadOrder) {
  test::TempDataHome home;
  const fs::path file = home.base() / "copy.db";
  fill(file, 20000);
  ASSERT_GT(fs::file_size(file) / kPage, 2 * kRun);
  auto opened = vault::open_with_key(file, test::test_key(3), true);
  ASSERT_TRUE(opened.ok());
  flip(file, 299 * kPage + 500);
  flip(file, 2 * kPage + 500);
  const std::optional<std::string> want("HMAC verification failed for page 3");
  ASSERT_EQ(sqlcipher_report(opened.connection.get()), want);

  struct Order {
    const char* what;
    unsigned early;  // the thread that takes pages 1 to 256
    unsigned held;   // the thread that waits for the other to stop
  };
  const std::vector<Order> orders = {
      {"the later run found first, gathered first", 1, 1},
      {"the later run found first, gathered last", 0, 0},
      {"the earlier run found first, gathered first", 0, 1},
      {"the earlier run found first, gathered last", 1, 0},
  };
  struct Restore {
    ~Restore() { vault::set_page_pass_for_test(0, nullptr); }
  } restore;
  for (const Order& o : orders) {
    SCOPED_TRACE(o.what);
    PassOrder order(o.early, o.held);
    vault::set_page_pass_for_test(
        2, [&order](unsigned thread, vault::PassStep what, std::uint32_t page) { order.step(thread, what, page); });
    auto ours = vault::check_page_macs(opened.connection.get(), file, test::test_key(3));
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(*ours, want);
    EXPECT_FALSE(order.stuck());
    EXPECT_EQ(order.first_run(o.early), 1u);
    EXPECT_EQ(order.first_run(1 - o.early), kRun + 1);
  }
}

TEST(PageMacs, AChangedSaltFailsEveryPage) {
  // SQLCipher's own check keeps the keys it derived when the file opened;
  // this one derives them from the file as it is now, as a restore would.
  test::TempDataHome home;
  const fs::path file = home.base() / "copy.db";
  auto made = vault::open_with_key(file, test::test_key(3), false);
  ASSERT_TRUE(made.ok());
  test::exec(made.connection.get(), "CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  flip(file, 3);
  auto ours = vault::check_page_macs(made.connection.get(), file, test::test_key(3));
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_EQ(*ours, std::optional<std::string>("HMAC verification failed for page 1"));
  auto wrong_key = vault::check_page_macs(made.connection.get(), file, test::test_key(4));
  ASSERT_TRUE(wrong_key);
  EXPECT_EQ(*wrong_key, std::optional<std::string>("HMAC verification failed for page 1"));
}

// The backup's census reads its copy without checking HMACs, as the pass
// beside it checks every page. Any other connection, on any file, opened
// before or after, still checks each page it reads: a changed MAC byte, which
// leaves the page's data as it was, is refused there and only there.
TEST(PageMacs, OnlyTheConnectionSwitchedReadsWithoutChecking) {
  test::TempDataHome home;
  const fs::path file = home.base() / "copy.db";
  fill(file, 500);
  auto open = [&] {
    auto o = vault::open_with_key(file, test::test_key(3), true);
    EXPECT_TRUE(o.ok());
    return std::move(o.connection);
  };
  vault::Connection before = open();
  std::int64_t root = 0;
  {
    auto st = vault::prepare(before.get(), "SELECT rootpage FROM sqlite_master WHERE name = 't'");
    ASSERT_TRUE(st);
    ASSERT_EQ(sqlite3_step(st->get()), SQLITE_ROW);
    root = sqlite3_column_int64(st->get(), 0);
  }
  vault::Connection census = open();
  ASSERT_TRUE(vault::read_without_page_macs(census.get()));
  vault::Connection after = open();
  flip(file, static_cast<std::uintmax_t>(root) * kPage - 10);  // in the table's root page's MAC

  auto rows = [](sqlite3* db) -> std::optional<std::int64_t> {
    auto st = vault::prepare(db, "SELECT count(*) FROM t");
    if (!st || sqlite3_step(st->get()) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(st->get(), 0);
  };
  EXPECT_EQ(rows(census.get()), std::optional<std::int64_t>(500));
  EXPECT_EQ(rows(before.get()), std::nullopt);
  EXPECT_EQ(rows(after.get()), std::nullopt);
  vault::Connection later = open();
  EXPECT_EQ(rows(later.get()), std::nullopt);
  auto checked = vault::harden_connection(open());
  ASSERT_TRUE(checked) << checked.error();
  auto st = vault::prepare(checked->get(), "PRAGMA integrity_check");
  ASSERT_TRUE(st);
  const bool row = sqlite3_step(st->get()) == SQLITE_ROW;
  EXPECT_NE(row ? std::string(reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0))) : "refused", "ok");
}

}  // namespace
}  // namespace quenby
