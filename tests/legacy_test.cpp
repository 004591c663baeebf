/*
 * Checks how a plain database from an earlier data folder is taken over, counted and encrypted.
 * Adoption copies it into the current data folder and leaves the source as it was; the later
 * commands work on the earlier folder and its backups. The fixture builds both folders under a
 * temporary data home. Tests call adopt_old_database directly, send commands through a Dispatcher,
 * or run the host program. For encryption they place an open database and an owner confirmation
 * straight into the App's shared state, since the command asks for both.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "commands/command.h"
#include "commands/encrypt_plain.h"
#include "commands/legacy.h"
#include "helpers/db_files.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/export.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

using test::make_plain;

// Opens the file read-only with the key and counts the stock rows. Any failure gives -1, which no
// count can equal, so a wrong key or a file that is still plain fails the comparison instead of
// passing as an empty table.
std::int64_t rows_with(const fs::path& p, const platform::SecretKey& key) {
  auto out = vault::open_with_key(p, key, true);
  if (!out.ok()) return -1;
  auto st = vault::prepare(out.connection.get(), "SELECT count(*) FROM stock");
  if (!st || sqlite3_step(st->get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(st->get(), 0);
}

class Legacy : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder);
    fs::create_directories(old_folder);
  }
  Answer call(const std::string& name, Json args = Json::object()) {
    return test::call_and_wait(dispatcher, name, std::move(args));
  }
  // Puts an open database into the App's state without going through db_open. The connection is
  // keyed with test_key(5), and the same key is stored as db_key unless with_key is false, so
  // files encrypted later can be opened with test_key(5).
  void inject_open(bool recovery_saved, bool with_key = true) {
    auto out = vault::open_with_key(home.base() / "live.db", test::test_key(5), false);
    ASSERT_TRUE(out.ok());
    auto db = app.state().db.lock();
    OpenDatabase rec;
    rec.connection = std::move(out.connection);
    if (with_key) rec.db_key.emplace(test::test_key(5));
    rec.recovery_saved = recovery_saved;
    (**db).emplace(std::move(rec));
  }
  // Writes the end of the confirmation window directly, so these tests need no users table and no
  // PIN.
  void confirm_owner() {
    auto g = app.state().owner_gate.lock();
    (*g)->confirmed_until = platform::BootClock::now() + std::chrono::seconds(120);
  }
  // Members are built in the order written: the folder paths are computed from home, and the
  // dispatcher needs a finished app. Keep home first.
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  fs::path old_folder = home.base() / "zoz.uroduzarozivov.ozoriro";
  fs::path old_db = old_folder / "vellmark.db";
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

TEST_F(Legacy, FirstStartTakesOverTheEarlierDatabaseAndLeavesItAlone) {
  make_plain(old_db, 3);
  const std::string before = test::read_all(old_db);
  auto line = [](const char* cmd) { return Json{{"window", "main"}, {"cmd", cmd}, {"args", Json::object()}}.dump(); };
  // The second db_open comes after db_open_reported, and by then the adoption is no longer
  // mentioned: adopted is null and converted is false.
  auto a = test::run_host_in_turn(home.base(), {line("db_open"), line("db_open_reported"), line("db_open")});
  ASSERT_EQ(a.size(), 3u);
  auto info = Json::parse(a[0]).at("ok");
  EXPECT_EQ(info["adopted"], old_db.string());
  EXPECT_EQ(info["converted"], true);
  auto again = Json::parse(a[2]).at("ok");
  EXPECT_EQ(again["adopted"], nullptr);
  EXPECT_EQ(again["converted"], false);

  vault::KeyFile kf = vault::read_key_file(folder);
  ASSERT_TRUE(kf.is_ok());
  EXPECT_EQ(*file_kind(folder / "quenby.db"), FileKind::Encrypted);
  EXPECT_EQ(rows_with(folder / "quenby.db", kf.key), 3);
  EXPECT_EQ(test::read_all(old_db), before);
  EXPECT_EQ(*file_kind(old_db), FileKind::Plain);
  EXPECT_FALSE(fs::exists(folder / "quenby.db.adopting"));
}

TEST_F(Legacy, NothingIsAdoptedWithoutAPlainEarlierDatabaseOrWithOurOwn) {
  EXPECT_EQ(*adopt_old_database(app, folder), std::nullopt);  // no earlier database
  // A file too short to be a database is no error: the result holds a value, and that value is
  // "nothing adopted".
  for (const char* content : {"", "short"}) {
    std::ofstream(old_db, std::ios::binary) << content;
    auto r = adopt_old_database(app, folder);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, std::nullopt);
  }
  std::ofstream(old_db, std::ios::binary) << std::string(4096, 'x');  // looks encrypted
  EXPECT_EQ(*adopt_old_database(app, folder), std::nullopt);

  // The plain database is built elsewhere and copied over the 4096 bytes of x. From here on the
  // earlier file could be adopted, so only the file in our own folder can be the reason for
  // refusing.
  make_plain(home.base() / "p.db", 1);
  fs::copy_file(home.base() / "p.db", old_db, fs::copy_options::overwrite_existing);
  std::ofstream(folder / "quenby.db");  // even an empty database of our own
  EXPECT_EQ(*adopt_old_database(app, folder), std::nullopt);
  EXPECT_EQ(fs::file_size(folder / "quenby.db"), 0u);
}

TEST_F(Legacy, AdoptionReplacesALeftoverAndCopesWithAQuoteInThePath) {
  fs::path quoted = home.base() / "it's here";
  ::setenv("XDG_DATA_HOME", quoted.c_str(), 1);
  fs::path data = quoted / "com.brackmoor.quenby";
  fs::create_directories(data);
  fs::create_directories(quoted / "zoz.uroduzarozivov.ozoriro");
  make_plain(quoted / "zoz.uroduzarozivov.ozoriro" / "vellmark.db", 2);
  std::ofstream(data / "quenby.db.adopting") << "left by an interrupted run";
  auto r = adopt_old_database(app, data);
  ::setenv("XDG_DATA_HOME", home.base().c_str(), 1);
  // The variable is already put back at this point, because a failed ASSERT_TRUE returns from the
  // test at once.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(**r, (quoted / "zoz.uroduzarozivov.ozoriro" / "vellmark.db").string());
  // Adoption alone leaves the copy plain. In the first test the file ends up encrypted because it
  // went through db_open.
  EXPECT_EQ(*file_kind(data / "quenby.db"), FileKind::Plain);
  EXPECT_FALSE(fs::exists(data / "quenby.db.adopting"));
}

TEST_F(Legacy, StatusCountsPlainDbFilesOfTheFolderAndItsBackups) {
  // With the whole folder gone the command still answers, with a count of 0.
  fs::remove_all(old_folder);
  Answer a = call("legacy_status");
  EXPECT_EQ(a.text, Json({{"folder", old_folder.string()}, {"plainFiles", 0}}).dump());
  fs::create_directories(old_folder / "backups");
  make_plain(old_db, 1);
  make_plain(old_folder / "backups" / "one.db", 1);
  make_plain(old_folder / "backups" / "CAPS.DB", 1);
  make_plain(old_folder / "backups" / "two.db.bak", 1);
  make_plain(old_folder / ".db", 1);
  std::ofstream(old_folder / "backups" / "enc.db", std::ios::binary) << std::string(4096, 'x');
  // The two counted are vellmark.db and backups/one.db. The upper-case extension, the .bak ending,
  // the bare name ".db" and the file without a plain header are left out.
  a = call("legacy_status");
  EXPECT_EQ(a.text, "{\"folder\":" + Json(old_folder.string()).dump() + ",\"plainFiles\":2}");
}

TEST_F(Legacy, EncryptNeedsTheOwnerASafeKeyAndAnEncryptedDatabase) {
  make_plain(old_db, 1);
  EXPECT_EQ(call("legacy_encrypt").text, "OWNER_PIN_NEEDED: the owner's PIN is needed again");
  confirm_owner();
  EXPECT_EQ(call("legacy_encrypt").text, "database is not open");
  // The refusals are met one at a time: no confirmation, no open database, recovery key not saved,
  // and last a database without a key.
  inject_open(false);
  EXPECT_EQ(call("legacy_encrypt").text, "confirm the recovery key first (Settings > Encryption)");
  EXPECT_EQ(*file_kind(old_db), FileKind::Plain);
  {
    auto db = app.state().db.lock();
    (**db)->recovery_saved = true;
    (**db)->db_key.reset();
  }
  EXPECT_EQ(call("legacy_encrypt").text, "this database is not encrypted");
}

TEST_F(Legacy, EncryptConvertsWhatCanBeAndListsWhatCannot) {
  fs::create_directories(old_folder / "backups");
  make_plain(old_db, 2);
  make_plain(old_folder / "notes.db", 1);
  make_plain(old_folder / "backups" / "b1.db", 1);
  make_plain(old_folder / "backups" / "b2.db", 1);
  struct Held {
    vault::Connection c;
  } held{std::move(vault::open_plain(old_folder / "notes.db", SQLITE_OPEN_READWRITE)).take()};
  // With automatic checkpoints off, the new row stays in the write-ahead log while this connection
  // is open, so the main file alone does not hold all the data.
  ASSERT_EQ(sqlite3_exec(held.c.get(),
                         "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; INSERT INTO stock VALUES ('x');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  confirm_owner();
  inject_open(true);
  {
    // The guard marks the old files as busy until the block ends; the same command then runs
    // normally.
    OldFilesBusy other;
    EXPECT_EQ(call("legacy_encrypt").text, "old backups are being encrypted right now; try again in a minute");
  }
  Answer a = call("legacy_encrypt");
  ASSERT_TRUE(a.ok) << a.text;
  // Four plain files were made; the held one is reported by name and does not stop the other
  // three.
  EXPECT_EQ(a.text, R"({"converted":3,"failed":["notes.db: another program has this file open"]})");
  EXPECT_EQ(rows_with(old_db, test::test_key(5)), 2);
  EXPECT_EQ(rows_with(old_folder / "backups" / "b2.db", test::test_key(5)), 1);
  EXPECT_FALSE(fs::exists(folder / "vellmark-encrypting.partial"));
  EXPECT_FALSE(old_files_busy.load());
  held.c.close();
  EXPECT_EQ(call("legacy_status").text, "{\"folder\":" + Json(old_folder.string()).dump() + ",\"plainFiles\":1}");
}

}  // namespace
}  // namespace quenby
