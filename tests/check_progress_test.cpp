#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "commands/check_progress.h"
#include "commands/command.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A join far past the progress handler's step count, and its answer: b
// takes i % 97 over the fixture's 3,000 rows, 90 values 31 times and 7
// values 30 times.
constexpr const char* kJoin = "SELECT count(*) AS n FROM t x JOIN t y ON x.b = y.b";
constexpr const char* kJoinAnswer = R"([{"n":92790}])";

struct Heard {
  std::string window, event;
  Json payload;
  bool after_answer;
};

// A keyed file of a few hundred pages: a table with two indexes, so the
// check's walk and its row checks each take many of its steps.
class CheckReports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(fill(path));
    app.check_reports() = {16, 0};
    app.events().set_sender([this](const std::string& window, const std::string& event, const Json& payload) {
      std::lock_guard lk(mu);
      heard.push_back({window, event, payload, answered});
    });
  }
  void fill(const fs::path& p) {
    auto out = vault::open_with_key(p, test::test_key(3), false);
    ASSERT_TRUE(out.ok());
    sqlite3* db = out.connection.get();
    test::exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT NOT NULL, b INTEGER)");
    test::exec(db, "CREATE INDEX t_a ON t(a)");
    test::exec(db, "CREATE INDEX t_b ON t(b)");
    test::exec(db,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO t(a, b) SELECT printf('%.80c%d', 'x', i), i % 97 FROM n");
  }
  Answer check(const std::string& sql = "PRAGMA integrity_check") {
    Answer a = test::call_and_wait(dispatcher, "db_select", Json{{"sql", sql}, {"params", Json::array()}});
    std::lock_guard lk(mu);
    answered = true;
    return a;
  }
  std::vector<Json> reports() {
    std::lock_guard lk(mu);
    std::vector<Json> out;
    for (const auto& h : heard) {
      EXPECT_EQ(h.window, "main");
      EXPECT_EQ(h.event, kCheckEvent);
      EXPECT_FALSE(h.after_answer) << "a report came after the check's answer";
      out.push_back(h.payload);
    }
    return out;
  }
  sqlite3* connection() {
    auto db = app.state().db.lock();
    return (**db)->connection.get();
  }
  long long walk_pages() {
    sqlite3* c = connection();
    vault::InternalMode internal(c);
    long long n = 0;
    for (const char* sql : {"PRAGMA page_count", "PRAGMA freelist_count"}) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(c, sql, -1, &st, nullptr);
      sqlite3_step(st);
      n = n == 0 ? sqlite3_column_int64(st, 0) : n - sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    return n;
  }

  test::TempDataHome home;
  fs::path path = home.base() / "c.db";
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
  std::mutex mu;
  std::vector<Heard> heard;
  bool answered = false;
};

TEST_F(CheckReports, TellTheWalkThenTheRowsInOrderAndEndWithTheCheck) {
  ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, path, 3));
  Answer a = check();
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"([{"integrity_check":"ok"}])");
  const long long pages = walk_pages();
  ASSERT_GT(pages, 100);

  std::vector<Json> r = reports();
  ASSERT_GE(r.size(), 4u);
  bool walk_told = false, rows_told = false;
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Counts only: nothing read from the file travels.
    std::set<std::string> keys;
    for (const auto& [k, v] : r[i].items()) {
      keys.insert(k);
      EXPECT_TRUE(v.is_number_integer() || v.is_boolean()) << r[i];
    }
    EXPECT_EQ(keys, (std::set<std::string>{"check", "seq", "pages", "walked", "steps", "ms", "end"})) << r[i];
    EXPECT_EQ(r[i]["check"], r[0]["check"]);
    EXPECT_EQ(r[i]["seq"], i);
    EXPECT_EQ(r[i]["pages"], pages);
    EXPECT_LE(r[i]["walked"].get<long long>(), pages);
    EXPECT_EQ(r[i]["end"], i + 1 == r.size()) << r[i];
    if (i == 0) {
      EXPECT_EQ(r[i]["walked"], 0);
      continue;
    }
    const Json& before = r[i - 1];
    EXPECT_GE(r[i]["walked"], before["walked"]) << r[i];
    EXPECT_GE(r[i]["steps"], before["steps"]) << r[i];
    EXPECT_GE(r[i]["ms"], before["ms"]) << r[i];
    // The walk is over before any row is checked.
    if (before["steps"].get<long long>() > 0) {
      EXPECT_EQ(r[i]["walked"], before["walked"]) << r[i];
    }
    if (r[i]["steps"] == 0 && r[i]["walked"] > 0 && r[i]["walked"] < pages) walk_told = true;
    if (r[i]["steps"] > 0 && r[i]["end"] == false) rows_told = true;
  }
  EXPECT_TRUE(walk_told) << "no report while the walk ran";
  EXPECT_TRUE(rows_told) << "no report while the rows were checked";
  EXPECT_EQ(r.back()["walked"], pages);

  // The next check is told apart from this one.
  heard.clear();
  answered = false;
  ASSERT_TRUE(check().ok);
  std::vector<Json> again = reports();
  ASSERT_FALSE(again.empty());
  for (const Json& x : again) EXPECT_GT(x["check"].get<long long>(), r[0]["check"].get<long long>());
  EXPECT_EQ(again[0]["seq"], 0);
}

TEST_F(CheckReports, ADamagedFileStillEndsItsReports) {
  // A flipped byte in a page of the index the walk reads last-but-one.
  const auto size = fs::file_size(path);
  ASSERT_NO_FATAL_FAILURE(test::flip_byte(path, (size / 4096 / 2) * 4096 + 300, 0x40));
  ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, path, 3));
  Answer a = check();
  EXPECT_FALSE(a.ok && a.text == R"([{"integrity_check":"ok"}])") << a.text;
  std::vector<Json> r = reports();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back()["end"], true);
  for (std::size_t i = 0; i + 1 < r.size(); ++i) EXPECT_EQ(r[i]["end"], false);
}

TEST_F(CheckReports, ACheckStoppedInItsWalkStillEndsItsReports) {
  ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, path, 3));
  const long long pages = walk_pages();
  // SQLite notes a damaged page and walks on: only an interruption stops
  // the walk itself. This one comes once the walk has read some pages.
  sqlite3* conn = connection();
  app.events().set_sender([this, conn](const std::string& window, const std::string& event, const Json& payload) {
    std::lock_guard lk(mu);
    heard.push_back({window, event, payload, answered});
    if (payload["walked"].get<long long>() > 0 && payload["end"] == false) sqlite3_interrupt(conn);
  });
  Answer a = check();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "interrupted");

  std::vector<Json> r = reports();
  ASSERT_GE(r.size(), 2u);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]["end"], i + 1 == r.size()) << r[i];
  // The last report tells how far the walk got; no row was checked.
  const Json& last = r.back();
  EXPECT_EQ(last["steps"], 0) << last;
  EXPECT_GT(last["walked"].get<long long>(), 0) << last;
  EXPECT_LT(last["walked"].get<long long>(), pages) << last;
  EXPECT_GE(last["walked"], r[r.size() - 2]["walked"]) << last;
}

TEST_F(CheckReports, KeepTheirGap) {
  ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, path, 3));
  // Fifty times more rows: a check that lasts several gaps.
  test::exec(connection(),
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150000) "
             "INSERT INTO t(a, b) SELECT printf('%.80c%d', 'y', i), i % 89 FROM n");
  const int gap = 25;
  app.check_reports() = {16, gap};
  ASSERT_TRUE(check().ok);

  std::vector<Json> r = reports();
  ASSERT_GE(r.size(), 3u) << "nothing told between the first report and the end";
  EXPECT_EQ(r.back()["end"], true);
  // The first goes at once and the end whenever the check ends; every other
  // report waits a gap after the one before, by the reports' own clock.
  long long closest = LLONG_MAX;
  std::size_t at = 0;
  for (std::size_t i = 1; i + 1 < r.size(); ++i) {
    const long long apart = r[i]["ms"].get<long long>() - r[i - 1]["ms"].get<long long>();
    if (apart < closest) {
      closest = apart;
      at = i;
    }
  }
  EXPECT_GE(closest, gap) << r.size() << " reports; " << r[at - 1] << " then " << r[at];
}

TEST_F(CheckReports, AQueryAfterTheCheckIsNeitherToldNorStopped) {
  ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, path, 3));
  ASSERT_TRUE(check().ok);
  const std::size_t told = reports().size();
  // reports() refuses any report heard after this answer.
  EXPECT_EQ(check(kJoin).text, kJoinAnswer);
  EXPECT_EQ(reports().size(), told);
}

TEST_F(CheckReports, AWatcherGoneIsNeverCalledAgain) {
  ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, path, 3));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &other), SQLITE_OK);
  // The check's watcher lives in memory the test keeps. Once it has ended,
  // a watcher of another connection takes its place: a handler the check
  // left on its own connection would call that live watcher, and be heard,
  // where a freed one would be a use after free that may or may not crash.
  alignas(CheckWatch) unsigned char room[sizeof(CheckWatch)];
  auto* checking = new (room) CheckWatch(connection(), 16, milliseconds(0), [](const CheckReport&) {});
  test::exec(connection(), "PRAGMA integrity_check");
  checking->~CheckWatch();
  std::atomic<int> strays{0};
  auto* elsewhere = new (room) CheckWatch(other, 16, milliseconds(0), [&strays](const CheckReport& r) {
    if (r.seq > 0 && !r.end) ++strays;
  });
  Answer j = check(kJoin);
  elsewhere->~CheckWatch();
  sqlite3_close(other);
  EXPECT_EQ(j.text, kJoinAnswer);
  EXPECT_EQ(strays, 0) << "the checked connection's next query reached a watcher that was not its own";
}

TEST_F(CheckReports, OnlyTheFullCheckReports) {
  ASSERT_NO_FATAL_FAILURE(test::seat_keyed_test_database(app, path, 3));
  for (const char* sql : {"PRAGMA quick_check", "PRAGMA integrity_check(t)", "SELECT count(*) FROM t"}) {
    Answer a = check(sql);
    EXPECT_TRUE(a.ok) << sql << ": " << a.text;
  }
  EXPECT_TRUE(reports().empty());

  struct Case {
    const char* sql;
    bool full;
  } cases[] = {
      {"PRAGMA integrity_check", true},
      {"  pragma   INTEGRITY_CHECK ;\n", true},
      {"PRAGMA integrity_check(5)", false},
      {"PRAGMA main.integrity_check", false},
      {"PRAGMA quick_check", false},
      {"SELECT 'PRAGMA integrity_check'", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_integrity_check(c.sql), c.full) << c.sql;
}

}  // namespace
}  // namespace quenby
