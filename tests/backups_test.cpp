#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "commands/backups.h"
#include "commands/command.h"
#include "helpers/db_files.h"
#include "platform/files.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/export.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

using test::exec;

std::int64_t count(sqlite3* db, const std::string& table) {
  auto st = vault::prepare(db, "SELECT count(*) FROM " + table);
  EXPECT_TRUE(st) << st.error();
  EXPECT_EQ(sqlite3_step(st->get()), SQLITE_ROW);
  return sqlite3_column_int64(st->get(), 0);
}

vault::Connection open_keyed(const fs::path& p, unsigned char seed) {
  auto out = vault::open_with_key(p, test::test_key(seed), false);
  EXPECT_TRUE(out.ok());
  return std::move(out.connection);
}

vault::Connection open_plain_rw(const fs::path& p) {
  auto c = vault::open_plain(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_TRUE(c) << c.error();
  return std::move(c).take();
}

bool opens_with(const fs::path& p, unsigned char seed) { return vault::open_with_key(p, test::test_key(seed), true).ok(); }

std::string journal_mode(sqlite3* db) {
  auto st = vault::prepare(db, "PRAGMA journal_mode");
  EXPECT_EQ(sqlite3_step(st->get()), SQLITE_ROW);
  return reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0));
}

std::string journal_mode_of(const fs::path& p) { return journal_mode(open_keyed(p, 5).get()); }

// ---- keyed export and copy checks ----

class KeyedExport : public ::testing::Test {
 protected:
  void SetUp() override {
    src = open_keyed(home.base() / "src.db", 5);
    exec(src.get(),
         "CREATE TABLE items(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
         "CREATE TABLE \"odd\"\"name\"(v);"
         "INSERT INTO items(name) VALUES ('aspirin'), ('ប៉ារ៉ាសេតាមុល');"
         "INSERT INTO \"odd\"\"name\" VALUES (1), (2), (3);"
         "PRAGMA user_version = 9;");
  }
  test::TempDataHome home;
  vault::Connection src;
};

TEST_F(KeyedExport, EmptyKeyWritesPlainAndLiteralWritesEncryptedWithTheSameUserVersion) {
  // The source is keyed: an empty key must still give a plain copy.
  fs::path plain = home.base() / "plain.db";
  fs::path keyed = home.base() / "keyed.db";
  ASSERT_TRUE(vault::export_with_key(src.get(), plain, vault::KeyText::plain()));
  ASSERT_TRUE(vault::export_with_key(src.get(), keyed, vault::KeyText::of(test::test_key(9))));

  EXPECT_EQ(*file_kind(plain), FileKind::Plain);
  EXPECT_EQ(*file_kind(keyed), FileKind::Encrypted);
  EXPECT_TRUE(vault::check_plain_copy(src.get(), plain));
  EXPECT_TRUE(vault::verify_encrypted_copy(src.get(), keyed, test::test_key(9)));
  EXPECT_FALSE(opens_with(keyed, 5));

  for (const fs::path& p : {plain, keyed}) {
    vault::Connection c = p == plain ? open_plain_rw(p) : open_keyed(p, 9);
    EXPECT_EQ(count(c.get(), "items"), 2);
    auto v = vault::prepare(c.get(), "PRAGMA user_version");
    ASSERT_EQ(sqlite3_step(v->get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(v->get(), 0), 9);
  }
  // Nothing stays attached to the source.
  EXPECT_EQ(count(src.get(), "pragma_database_list"), 1);
}

TEST_F(KeyedExport, WhatLayAtTheDestinationIsDeletedFirst) {
  fs::path dest = home.base() / "dest.db";
  {
    vault::Connection old = open_plain_rw(dest);
    exec(old.get(), "CREATE TABLE stale(x); INSERT INTO stale VALUES (1);");
  }
  std::ofstream(path_with_suffix(dest, "-wal")) << "old log";
  ASSERT_TRUE(vault::export_with_key(src.get(), dest, vault::KeyText::plain()));
  EXPECT_FALSE(fs::exists(path_with_suffix(dest, "-wal")));
  vault::Connection c = open_plain_rw(dest);
  EXPECT_EQ(count(c.get(), "sqlite_master WHERE name = 'stale'"), 0);
}

TEST_F(KeyedExport, CensusCountsEveryTableByNameIncludingSqliteSequence) {
  auto census = vault::count_table_rows(src.get());
  ASSERT_TRUE(census) << census.error();
  std::vector<vault::TableCount> want = {{"items", 2}, {"odd\"name", 3}, {"sqlite_sequence", 1}};
  EXPECT_EQ(*census, want);
}

TEST_F(KeyedExport, ChecksCompareCountsAndKinds) {
  fs::path copy = home.base() / "copy.db";
  ASSERT_TRUE(vault::export_with_key(src.get(), copy, vault::KeyText::of(test::test_key(5))));
  {
    vault::Connection c = open_keyed(copy, 5);
    exec(c.get(), "UPDATE items SET name = 'changed' WHERE id = 1");
  }
  EXPECT_TRUE(vault::verify_encrypted_copy(src.get(), copy, test::test_key(5)));  // counts only
  {
    vault::Connection c = open_keyed(copy, 5);
    exec(c.get(), "DELETE FROM \"odd\"\"name\" WHERE v = 3");
  }
  EXPECT_EQ(vault::verify_encrypted_copy(src.get(), copy, test::test_key(5)).error(),
            "the copy does not hold the same rows as the original");
  EXPECT_EQ(vault::verify_encrypted_copy(src.get(), copy, test::test_key(6)).error(),
            "the encrypted copy does not open: the key does not open this database");
  EXPECT_EQ(vault::check_plain_copy(src.get(), copy).error(), "the copy did not come out as a plain database");

  fs::path plain = home.base() / "plain.db";
  ASSERT_TRUE(vault::export_with_key(src.get(), plain, vault::KeyText::plain()));
  EXPECT_EQ(vault::verify_encrypted_copy(src.get(), plain, test::test_key(5)).error(), "the copy came out unencrypted");
  EXPECT_EQ(vault::check_plain_copy(src.get(), home.base() / "none.db").error(),
            "the copy did not come out as a plain database");
}

TEST_F(KeyedExport, ACopyIsCheckedAloneAgainstTheSchemaTakenWithIt) {
  auto schema = vault::schema_text(src.get());
  ASSERT_TRUE(schema) << schema.error();
  EXPECT_NE(schema->find("CREATE TABLE items"), std::string::npos);
  EXPECT_TRUE(schema->ends_with("user_version 9")) << *schema;
  fs::path copy = home.base() / "copy.db";
  fs::copy_file(home.base() / "src.db", copy);
  const platform::SecretKey key = test::test_key(5);
  EXPECT_TRUE(vault::check_copy_alone(copy, &key, *schema));
  EXPECT_EQ(journal_mode_of(copy), "delete");

  // Rows written to the source since do not matter: the copy is its moment.
  exec(src.get(), "INSERT INTO items(name) VALUES ('ibuprofen')");
  EXPECT_TRUE(vault::check_copy_alone(copy, &key, *schema));
  exec(src.get(), "CREATE INDEX items_name ON items(name)");
  EXPECT_EQ(vault::check_copy_alone(copy, &key, *vault::schema_text(src.get())).error(),
            "the copy's schema differs from the database's");
  const platform::SecretKey other = test::test_key(6);
  EXPECT_EQ(vault::check_copy_alone(copy, &other, *schema).error(),
            "the encrypted copy does not open: the key does not open this database");
  EXPECT_EQ(vault::check_copy_alone(copy, nullptr, *schema).error(), "the copy did not come out as a plain database");
  fs::path plain = home.base() / "plain.db";
  ASSERT_TRUE(vault::export_with_key(src.get(), plain, vault::KeyText::plain()));
  EXPECT_EQ(vault::check_copy_alone(plain, &key, *schema).error(), "the copy came out unencrypted");
  EXPECT_TRUE(vault::check_copy_alone(plain, nullptr, *vault::schema_text(src.get())));
}

int deny_export(void*, int action, const char*, const char* fn, const char*, const char*) {
  return action == SQLITE_FUNCTION && fn && std::string(fn) == "sqlcipher_export" ? SQLITE_DENY : SQLITE_OK;
}

TEST_F(KeyedExport, AFailedExportIsDetachedSoTheNextOneWorks) {
  fs::path dest = home.base() / "dest.db";
  sqlite3_set_authorizer(src.get(), deny_export, nullptr);
  auto r = vault::export_with_key(src.get(), dest, vault::KeyText::plain());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("writing the copy: ", 0), 0u) << r.error();
  sqlite3_set_authorizer(src.get(), nullptr, nullptr);
  EXPECT_TRUE(vault::export_with_key(src.get(), dest, vault::KeyText::plain()));
  EXPECT_TRUE(vault::check_plain_copy(src.get(), dest));

  EXPECT_EQ(vault::export_with_key(src.get(), home.base() / "no" / "such" / "x.db", vault::KeyText::plain()).error(),
            "preparing the copy failed");
  EXPECT_EQ(vault::export_with_key(src.get(), home.base() / "bad\xff.db", vault::KeyText::plain()).error(),
            "the folder name cannot be used by SQLite");
  EXPECT_TRUE(vault::usable_by_sqlite(home.base() / "ស្តុក.db"));
  EXPECT_FALSE(vault::usable_by_sqlite("/a/\xed\xa0\x80.db"));  // a surrogate
}

// ---- db_backup ----

// Where a helper thread of the code under test is stopped (a backup's flush,
// another connection's busy wait) until the test opens it. What else the
// test waits for (an answer) is told here too, so that no wait outlasts the
// thing it waits for.
class Stop {
 public:
  // The first caller stops until open(); later ones pass.
  void here() {
    std::unique_lock<std::mutex> l(mu_);
    if (callers_++ > 0) return;
    cv_.notify_all();
    cv_.wait(l, [&] { return open_; });
  }
  template <class F>
  void tell(F change) {
    std::lock_guard<std::mutex> l(mu_);
    change();
    cv_.notify_all();
  }
  // Until the first caller stopped (true) or `done` holds without one.
  template <class F>
  bool wait(F done) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return callers_ > 0 || done(); });
    return callers_ > 0;
  }
  template <class F>
  void wait_for_news(F done) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, done);
  }
  void open() { tell([&] { open_ = true; }); }
  int callers() {
    std::lock_guard<std::mutex> l(mu_);
    return callers_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int callers_ = 0;
  bool open_ = false;
};

class Backup : public ::testing::Test {
 protected:
  Answer call(const std::string& name, Json args = Json::object()) {
    return test::call_and_wait(dispatcher, name, std::move(args));
  }
  Answer backup(const std::string& name) { return call("db_backup", {{"name", name}}); }
  // A backup answered into `answers` while the test goes on.
  void backup_told(const std::string& name, Stop& stop, std::map<std::string, Answer>& answers) {
    dispatcher.invoke(Call{"db_backup", "main", Json{{"name", name}}}, [&stop, &answers, name](Answer a) {
      stop.tell([&] { answers[name] = std::move(a); });
    });
  }
  Answer sql(const std::string& text) { return call("db_execute", {{"sql", text}, {"params", Json::array()}}); }
  void open(bool encrypted) {
    fs::create_directories(folder);
    vault::Connection c = encrypted ? open_keyed(folder / "quenby.db", 5) : open_plain_rw(folder / "quenby.db");
    test::seat_hardened(app, std::move(c), encrypted ? std::optional<unsigned char>(5) : std::nullopt);
  }
  // The serving connection's guard is back: ATTACH refused, no attach slots.
  void expect_guarded() {
    EXPECT_FALSE(vault::internal_mode.load());
    {
      auto db = app.state().db.lock();
      EXPECT_EQ(sqlite3_limit((**db)->connection.get(), SQLITE_LIMIT_ATTACHED, -1), 0);
    }
    Answer a = sql("ATTACH DATABASE 'x.db' AS x");
    EXPECT_FALSE(a.ok);
  }
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

TEST(BackupName, FollowsTheRule) {
  const std::string max = "quenby-backup-" + std::string(120 - 17, '7') + ".db";
  ASSERT_EQ(max.size(), 120u);
  for (std::string ok : {std::string("quenby-backup-2024-01-31-090500.db"), std::string("vellmark-backup-a.b.db"), max})
    EXPECT_TRUE(is_backup_name(ok)) << ok;
  for (std::string bad : {std::string("Quenby-backup-1.db"), std::string("quenby-backup-1.DB"),
                          std::string("quenby-backup-..x.db"), std::string("quenby-backup-a b.db"),
                          std::string("quenby-backup-é.db"), std::string("quenby-backup-a/b.db"),
                          std::string("backup-1.db"), std::string("quenby-backup-1.db.txt"), max.substr(0, 14) + "8" + max.substr(14)})
    EXPECT_FALSE(is_backup_name(bad)) << bad;
}

TEST_F(Backup, EncryptedBackupHoldsRowsWrittenSinceOpeningAndNeverOverwrites) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE sales(amount)").ok);
  ASSERT_TRUE(sql("INSERT INTO sales VALUES (4000), (2.5)").ok);
  Answer a = backup("quenby-backup-2024-01-31-090500.db");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  fs::path file = folder / "backups" / "quenby-backup-2024-01-31-090500.db";
  EXPECT_EQ(*file_kind(file), FileKind::Encrypted);
  EXPECT_EQ(count(open_keyed(file, 5).get(), "sales"), 2);
  EXPECT_FALSE(fs::exists(folder / "backup-copy.partial"));
  expect_guarded();

  ASSERT_TRUE(sql("INSERT INTO sales VALUES (1)").ok);
  a = backup("quenby-backup-2024-01-31-090500.db");
  EXPECT_EQ(a.text, "a backup called quenby-backup-2024-01-31-090500.db already exists");
  EXPECT_EQ(count(open_keyed(file, 5).get(), "sales"), 2);
  EXPECT_TRUE(backup("vellmark-backup-2.db").ok);
}

constexpr const char* kFiveHundredRows =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) INSERT INTO t SELECT randomblob(300) FROM n";

TEST_F(Backup, EncryptedBackupIsACheckedCopyOfTheFileThatStandsAlone) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  // Rows still in the write-ahead log are folded in before the file is copied.
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  ASSERT_TRUE(backup("quenby-backup-1.db").ok);
  fs::path file = folder / "backups" / "quenby-backup-1.db";
  vault::Connection copy = open_keyed(file, 5);
  EXPECT_EQ(count(copy.get(), "t"), 500);
  EXPECT_EQ(journal_mode(copy.get()), "delete");
  for (const char* side : {"-wal", "-shm", "-journal"}) {
    EXPECT_FALSE(fs::exists(path_with_suffix(file, side))) << side;
    EXPECT_FALSE(fs::exists(path_with_suffix(folder / "backup-copy.partial", side))) << side;
  }
  EXPECT_FALSE(fs::exists(folder / "backup-copy.partial"));
}

TEST_F(Backup, ACopyWithOneFlippedByteIsRefusedAndLeavesNothing) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  ASSERT_TRUE(backup("quenby-backup-1.db").ok);  // the log is now in the file
  {
    // A page of the live file goes bad on the disk; the connection's cache
    // still holds the good one, so only the file's copy can show it.
    test::flip_byte(folder / "quenby.db", 4096 * 5 + 1000, 0x01);
  }
  Answer a = backup("quenby-backup-2.db");
  EXPECT_EQ(a.text.rfind("the copy failed its integrity check: ", 0), 0u) << a.text;
  EXPECT_FALSE(fs::exists(folder / "backups" / "quenby-backup-2.db"));
  EXPECT_FALSE(fs::exists(folder / "backup-copy.partial"));
  expect_guarded();
}

// A byte flipped where the copy's count never looks, or where it does, fails
// the backup all the same: the pass checks every page of the copy.
TEST(BackupPages, AFlippedByteInATableAnIndexOrAFreePageFailsTheBackup) {
  for (const char* object : {"t", "t_name", "gone"}) {
    SCOPED_TRACE(object);
    test::TempDataHome home;
    const fs::path folder = home.data_folder();
    fs::create_directories(folder);
    App app{"com.brackmoor.quenby"};
    Dispatcher dispatcher{app, 2};
    test::seat_keyed_test_database(app, folder / "quenby.db", 5);
    auto sql = [&](const char* cmd, const std::string& text) {
      Answer a = test::call_and_wait(dispatcher, cmd, {{"sql", text}, {"params", Json::array()}});
      EXPECT_TRUE(a.ok) << a.text;
      return Json::parse(a.ok ? a.text : "[]");
    };
    sql("db_execute", "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)");
    sql("db_execute", "CREATE INDEX t_name ON t(name)");
    sql("db_execute", "CREATE TABLE gone(x)");
    sql("db_execute", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 800)"
                      " INSERT INTO t(name) SELECT hex(randomblob(24)) FROM n");
    sql("db_execute", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)"
                      " INSERT INTO gone SELECT randomblob(2000) FROM n");
    const Json root = sql("db_select", std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + object + "'");
    ASSERT_EQ(root.size(), 1u);
    const std::int64_t page = root[0]["rootpage"].get<std::int64_t>();
    sql("db_execute", "DROP TABLE gone");  // its pages go to the free list
    auto backup = [&](const char* name) { return test::call_and_wait(dispatcher, "db_backup", {{"name", name}}); };
    Answer first = backup("quenby-backup-1.db");  // the log is now in the file
    ASSERT_TRUE(first.ok) << first.text;
    // The page goes bad in the live file; the serving connection's cache
    // still holds it whole, so only the copy of the file carries the fault.
    test::flip_byte(folder / "quenby.db", static_cast<std::uintmax_t>(page - 1) * 4096 + 1500, 0x04);
    Answer second = backup("quenby-backup-2.db");
    EXPECT_EQ(second.text, "the copy failed its integrity check: HMAC verification failed for page " + std::to_string(page));
    EXPECT_FALSE(fs::exists(folder / "backups" / "quenby-backup-2.db"));
  }
}

// The start's own check, on a connection opened after a backup in the same
// process, still checks every page it reads: a changed MAC byte, which leaves
// the page's data as it was, is refused.
TEST(BackupPages, TheStartAfterABackupStillRefusesAFlippedByte) {
  test::TempDataHome home;
  const fs::path db = home.data_folder() / "quenby.db";
  test::HostSession host(home.base());
  auto line = [](const char* cmd, Json args) { return Json{{"window", "main"}, {"cmd", cmd}, {"args", args}}.dump(); };
  auto sql = [&](const char* cmd, const std::string& text) {
    return host.call(line(cmd, {{"sql", text}, {"params", Json::array()}}));
  };
  ASSERT_EQ(host.call(line("db_open", Json::object())).rfind("{\"ok\":", 0), 0u);
  ASSERT_EQ(sql("db_execute", "CREATE TABLE t(x)").rfind("{\"ok\":", 0), 0u);
  ASSERT_EQ(sql("db_execute", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                              " INSERT INTO t SELECT randomblob(300) FROM n")
                .rfind("{\"ok\":", 0),
            0u);
  const Json root = Json::parse(sql("db_select", "SELECT rootpage AS p FROM sqlite_master WHERE name = 't'"));
  const std::int64_t page = root["ok"][0]["p"].get<std::int64_t>();
  ASSERT_EQ(host.call(line("db_backup", {{"name", "quenby-backup-1.db"}})), R"({"ok":null})");
  ASSERT_EQ(host.call(line("db_close", Json::object())), R"({"ok":null})");
  test::flip_byte(db, static_cast<std::uintmax_t>(page) * 4096 - 10, 0x01);  // in the page's MAC
  ASSERT_EQ(host.call(line("db_open", Json::object())).rfind("{\"ok\":", 0), 0u);
  EXPECT_NE(sql("db_select", "PRAGMA integrity_check"), R"({"ok":[{"integrity_check":"ok"}]})");
}

// The count of the backup's copy reads it without checking page MACs; the
// serving connection that made the backup still checks each page it reads
// from the file. Its cache is cut below the table, as a shop's years outgrow
// it, so the count reads the table's pages from the file again.
TEST_F(Backup, TheConnectionThatMadeABackupStillRefusesAFlippedMacByte) {
  open(true);
  {
    auto db = app.state().db.lock();
    ASSERT_TRUE(db);
    sqlite3* serving = (**db)->connection.get();
    vault::InternalMode internal(serving);
    exec(serving, "PRAGMA cache_size = 16");
  }
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  auto pages = [&](const char* query) {
    Answer a = call("db_select", {{"sql", query}, {"params", Json::array()}});
    EXPECT_TRUE(a.ok) << a.text;
    return a.ok ? Json::parse(a.text)[0]["n"].get<std::int64_t>() : 0;
  };
  const std::int64_t root = pages("SELECT rootpage AS n FROM sqlite_master WHERE name = 't'");
  ASSERT_TRUE(backup("quenby-backup-1.db").ok);  // the log is now in the file
  const std::int64_t last = static_cast<std::int64_t>(fs::file_size(folder / "quenby.db") / 4096);
  ASSERT_GT(last - root, 40);
  // A MAC byte of a page the count reads after the cache has turned over:
  // the page's data is as it was, only its MAC check can tell.
  test::flip_byte(folder / "quenby.db", static_cast<std::uintmax_t>(root + 20) * 4096 - 10, 0x01);
  Answer counted = call("db_select", {{"sql", "SELECT count(*) AS n FROM t"}, {"params", Json::array()}});
  EXPECT_FALSE(counted.ok) << counted.text;
  EXPECT_EQ(counted.text, "database disk image is malformed");
}

std::string bytes_of(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Each failing step leaves nothing at the backup's name nor beside it, and
// the earlier backup exactly as it was.
TEST_F(Backup, AFailedBackupLeavesNothingAndEarlierBackupsUntouched) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  ASSERT_TRUE(backup("quenby-backup-1.db").ok);
  const fs::path earlier = folder / "backups" / "quenby-backup-1.db";
  const std::string earlier_bytes = bytes_of(earlier);
  std::optional<platform::FsyncStandIn> refused_flush;  // the disk refuses the copy
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::function<void()> repair;
    const char* error_starts;
  };
  const std::vector<Case> cases = {
      {"the copy", [&] { fs::create_directories(folder / "backup-copy.partial"); },
       [&] { fs::remove(folder / "backup-copy.partial"); }, "copying the database file: "},
      {"the flush",
       [&] {
         refused_flush.emplace([](int) {
           errno = EIO;
           return -1;
         });
       },
       [&] { refused_flush.reset(); }, "writing the copy: Input/output error (os error 5)"},
      // Last: the live file stays damaged.
      {"the check",
       [&] {
         std::fstream f(folder / "quenby.db", std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096 * 7 + 10);
         f.put('\x5a');
       },
       [] {}, "the copy failed its integrity check: HMAC verification failed for page 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    Answer a = backup("quenby-backup-2.db");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text.rfind(c.error_starts, 0), 0u) << a.text;
    c.repair();
    EXPECT_FALSE(fs::exists(folder / "backups" / "quenby-backup-2.db"));
    EXPECT_FALSE(fs::exists(folder / "backup-copy.partial"));
    for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(path_with_suffix(folder / "backup-copy.partial", side)));
    EXPECT_EQ(bytes_of(earlier), earlier_bytes);
    expect_guarded();
  }
}

// A backup cut off mid-way (the program ended during its copy or its checks)
// leaves its temporary copy and the copy's log behind. The next backup
// starts afresh: it neither fails on them nor lets any of them into its copy.
TEST_F(Backup, ALeftoverCopyOfAnInterruptedBackupGivesWayToTheNextOne) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  ASSERT_TRUE(backup("quenby-backup-1.db").ok);
  const fs::path temp = folder / "backup-copy.partial";
  test::write_all(temp, bytes_of(folder / "quenby.db").substr(0, 4096 * 3));
  test::write_all(path_with_suffix(temp, "-wal"), "the log of an interrupted check");
  ASSERT_TRUE(sql("INSERT INTO t VALUES (1)").ok);

  Answer a = backup("quenby-backup-2.db");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(count(open_keyed(folder / "backups" / "quenby-backup-2.db", 5).get(), "t"), 501);
  EXPECT_FALSE(fs::exists(temp));
  for (const char* side : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(path_with_suffix(temp, side))) << side;
}

// Only the copy holds `Db`: SQL runs between the copy and its checks, the
// backup holds the rows of its moment, and a file that appears at its name
// meanwhile is never replaced.
TEST_F(Backup, TheChecksAndTheMoveRunWithoutTheDatabaseLock) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  std::mutex turn;  // the test's own turn: no other backup runs here
  std::optional<PendingBackup> pending;
  {
    auto db = app.state().db.lock();
    auto started = start_backup(***db, folder, "quenby-backup-1.db", std::unique_lock<std::mutex>(turn));
    ASSERT_TRUE(started) << started.error();
    pending.emplace(std::move(*started));
  }
  ASSERT_TRUE(sql("INSERT INTO t VALUES (1)").ok);
  ASSERT_TRUE(sql("CREATE TABLE later(y)").ok);
  ASSERT_TRUE(finish_backup(std::move(*pending)));
  vault::Connection copy = open_keyed(folder / "backups" / "quenby-backup-1.db", 5);
  EXPECT_EQ(count(copy.get(), "t"), 500);
  EXPECT_EQ(count(copy.get(), "sqlite_master WHERE name = 'later'"), 0);

  {
    auto db = app.state().db.lock();
    auto started = start_backup(***db, folder, "quenby-backup-2.db", std::unique_lock<std::mutex>(turn));
    ASSERT_TRUE(started) << started.error();
    pending.emplace(std::move(*started));
  }
  std::ofstream(folder / "backups" / "quenby-backup-2.db") << "someone else's";
  EXPECT_EQ(finish_backup(std::move(*pending)).error(), "a backup called quenby-backup-2.db already exists");
  EXPECT_EQ(bytes_of(folder / "backups" / "quenby-backup-2.db"), "someone else's");
  EXPECT_FALSE(fs::exists(folder / "backup-copy.partial"));
}

// A reader elsewhere holds an older view, so the log cannot all go into the
// file: a copy of the file would lack the rows written after it. The backup
// reads them through the connection whatever keeps the log out: the reader
// itself, or another connection's checkpoint waiting on it (the backup's own
// checkpoint is then refused outright and counts no frames at all).
TEST_F(Backup, ALogKeptOutOfTheFileIsReadThroughTheConnection) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  std::int64_t rows = 500;
  struct Case {
    const char* what;
    bool other_checkpoint;
  };
  int n = 0;
  for (const Case& c : {Case{"a reader", false}, Case{"another connection's checkpoint", true}}) {
    SCOPED_TRACE(c.what);
    vault::Connection reader = open_keyed(folder / "quenby.db", 5);
    exec(reader.get(), "BEGIN; SELECT count(*) FROM t;");
    ASSERT_TRUE(sql("INSERT INTO t VALUES (1), (2)").ok);
    rows += 2;

    Stop stop;
    bool finished = false;
    std::optional<std::thread> checkpoint;
    vault::Connection other;
    if (c.other_checkpoint) {
      other = open_keyed(folder / "quenby.db", 5);
      sqlite3_busy_handler(
          other.get(),
          [](void* s, int) {
            static_cast<Stop*>(s)->here();
            return 0;
          },
          &stop);
      checkpoint.emplace([&] {
        auto st = vault::prepare(other.get(), "PRAGMA wal_checkpoint(FULL)");
        if (st) sqlite3_step(st->get());
        stop.tell([&] { finished = true; });
      });
      EXPECT_TRUE(stop.wait([&] { return finished; })) << "the other checkpoint did not wait on the reader";
    }
    const std::string name = "quenby-backup-" + std::to_string(++n) + ".db";
    Answer a = backup(name);
    stop.open();
    if (checkpoint) checkpoint->join();
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(count(open_keyed(folder / "backups" / name, 5).get(), "t"), rows);
    exec(reader.get(), "COMMIT");
  }
  expect_guarded();
}

// Two backups never share the temporary copy: the second waits until the
// first has checked, flushed and moved its own, started at the same moment
// or while the first is being checked ("Back up now" during the day's
// backup). The first flush is held, so the first backup stands between its
// checked copy and its move while the test looks.
TEST_F(Backup, TwoBackupsEachMoveTheCopyTheyChecked) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql(kFiveHundredRows).ok);
  std::int64_t rows = 500;
  struct Case {
    const char* when;
    bool together;
  };
  int n = 0;
  for (const Case& c : {Case{"started together", true}, Case{"the second during the first one's checks", false}}) {
    SCOPED_TRACE(c.when);
    const std::string first = "quenby-backup-" + std::to_string(++n) + ".db";
    const std::string second = "quenby-backup-" + std::to_string(++n) + ".db";
    std::map<std::string, Answer> answers;
    Stop stop;
    {
      platform::FsyncStandIn held([&stop](int) {
        stop.here();
        return 0;
      });
      backup_told(first, stop, answers);
      if (c.together) backup_told(second, stop, answers);
      EXPECT_TRUE(stop.wait([&] { return answers.size() == (c.together ? 2u : 1u); }))
          << "no backup reached its flush";
      std::int64_t second_rows = rows;
      if (!c.together) {
        // The checks run without `Db`: the page writes meanwhile, and the
        // second backup must hold this row, the first not.
        EXPECT_TRUE(sql("INSERT INTO t VALUES (1)").ok);
        ++second_rows;
      }
      {
        auto db = app.state().db.lock();
        EXPECT_FALSE(try_backup_turn().owns_lock()) << "a second backup could rewrite the copy being checked";
      }
      if (!c.together) backup_told(second, stop, answers);
      stop.open();
      stop.wait_for_news([&] { return answers.size() == 2; });
      for (const auto& [name, want] : {std::pair{first, rows}, std::pair{second, second_rows}}) {
        EXPECT_TRUE(answers[name].ok) << name << ": " << answers[name].text;
        fs::path file = folder / "backups" / name;
        EXPECT_TRUE(fs::exists(file)) << name;
        if (fs::exists(file)) {
          EXPECT_EQ(count(open_keyed(file, 5).get(), "t"), want) << name;
        }
      }
      rows = second_rows;
    }
    EXPECT_EQ(stop.callers(), 2) << "each backup flushes its own copy";
    EXPECT_FALSE(fs::exists(folder / "backup-copy.partial"));
  }
  expect_guarded();
}

TEST_F(Backup, RefusalsLeaveTheGuardInPlace) {
  EXPECT_EQ(backup("quenby-backup-1.db").text, "database is not open");
  open(true);
  EXPECT_EQ(backup("quenby-backup-a b.db").text, "\"quenby-backup-a b.db\" is not a backup name");
  // A folder where the temporary file goes makes the export fail.
  fs::create_directories(folder / "backup-copy.partial");
  EXPECT_EQ(backup("quenby-backup-1.db").text.rfind("copying the database file: ", 0), 0u);
  EXPECT_FALSE(fs::exists(folder / "backups" / "quenby-backup-1.db"));
  expect_guarded();
  fs::remove(folder / "backup-copy.partial");
  fs::remove(folder / "backups");
  std::ofstream(folder / "backups") << "a file";
  EXPECT_EQ(backup("quenby-backup-1.db").text.rfind("making the backups folder: ", 0), 0u);
  expect_guarded();
}

TEST_F(Backup, RefusedInsideAPageTransactionThenWorksAgain) {
  open(true);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql("BEGIN IMMEDIATE").ok);
  ASSERT_TRUE(sql("INSERT INTO t VALUES (1)").ok);
  EXPECT_EQ(backup("quenby-backup-1.db").text, "the database is busy; try again in a moment");
  ASSERT_TRUE(sql("COMMIT").ok);
  EXPECT_TRUE(backup("quenby-backup-1.db").ok);
  EXPECT_TRUE(backup("quenby-backup-2.db").ok);
  EXPECT_EQ(count(open_keyed(folder / "backups" / "quenby-backup-2.db", 5).get(), "t"), 1);
  expect_guarded();
}

TEST_F(Backup, PlainDatabaseGivesAPlainBackup) {
  open(false);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  ASSERT_TRUE(sql("INSERT INTO t VALUES (1)").ok);
  ASSERT_TRUE(backup("quenby-backup-1.db").ok);
  fs::path file = folder / "backups" / "quenby-backup-1.db";
  EXPECT_EQ(*file_kind(file), FileKind::Plain);
  EXPECT_EQ(count(open_plain_rw(file).get(), "t"), 1);
  expect_guarded();
}

// SQLite is handed the copy's path as UTF-8 text: a data folder whose name is
// not UTF-8 is refused before SQLite writes a plain copy under any name.
TEST_F(Backup, APlainBackupInAFolderSqliteCannotNameIsRefused) {
  open(false);
  ASSERT_TRUE(sql("CREATE TABLE t(x)").ok);
  const fs::path odd = home.base() / "caf\xe9";  // Latin-1, as an old folder name may be
  ::setenv("XDG_DATA_HOME", odd.c_str(), 1);
  EXPECT_EQ(backup("quenby-backup-1.db").text, "the folder name cannot be used by SQLite");
  for (const auto& e : fs::recursive_directory_iterator(odd))
    EXPECT_TRUE(e.is_directory()) << "left behind: " << e.path();
  expect_guarded();
}

TEST(BackupHost, EncryptedBackupThroughTheHost) {
  test::TempDataHome home;
  auto line = [](const char* cmd, Json args) {
    return Json{{"window", "main"}, {"cmd", cmd}, {"args", args}}.dump();
  };
  auto sqlj = [&](const std::string& s) { return line("db_execute", {{"sql", s}, {"params", Json::array()}}); };
  auto a = test::run_host_in_turn(home.base(), {
      line("db_open", Json::object()), sqlj("CREATE TABLE t(x)"), sqlj("INSERT INTO t VALUES (7)"),
      line("db_backup", {{"name", "quenby-backup-1.db"}}), line("db_backup", {{"name", "quenby-backup-1.db"}}),
      line("db_backup", {{"name", "quenby-backup-1.DB"}}), sqlj("ATTACH DATABASE 'x.db' AS x")});
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[3], R"({"ok":null})");
  EXPECT_EQ(a[4], R"({"err":"a backup called quenby-backup-1.db already exists"})");
  EXPECT_EQ(a[5], R"({"err":"\"quenby-backup-1.DB\" is not a backup name"})");
  EXPECT_EQ(a[6].rfind("{\"err\":", 0), 0u) << a[6];
  fs::path file = home.data_folder() / "backups" / "quenby-backup-1.db";
  EXPECT_EQ(*file_kind(file), FileKind::Encrypted);
  vault::KeyFile kf = vault::read_key_file(home.data_folder());
  ASSERT_TRUE(kf.is_ok());
  auto out = vault::open_with_key(file, kf.key, true);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(count(out.connection.get(), "t"), 1);
}

}  // namespace
}  // namespace quenby
