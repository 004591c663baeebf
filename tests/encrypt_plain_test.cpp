/*
 * Checks that plain SQLite files become encrypted ones: by calling encrypt_in_place directly,
 * through the db_open and backups_encrypt_old commands, and once through the host. Tests plant a
 * file with a known number of rows, run the conversion, and judge it by the file's kind and by
 * which key can count the rows. The commands share one open-database slot behind a lock; db_open
 * or inject_open fills it, and backups_encrypt_old converts nothing while it is empty.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/command.h"
#include "commands/conversions.h"
#include "commands/encrypt_plain.h"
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

// Rows of "stock" when `seed`'s key opens the file (0: open it plain), else -1.
std::int64_t rows_with(const fs::path& p, int seed) {
  vault::Connection c;
  // Failures all give -1, whether the open, the key or the table is at fault, so -1 alone does not
  // tell which. Seed 0 is taken for plain, so test_key(0) cannot be asked for here.
  if (seed == 0) {
    auto r = vault::open_plain(p, SQLITE_OPEN_READONLY);
    if (!r) return -1;
    c = std::move(r).take();
  } else {
    auto out = vault::open_with_key(p, test::test_key(static_cast<unsigned char>(seed)), true);
    if (!out.ok()) return -1;
    c = std::move(out.connection);
  }
  auto st = vault::prepare(c.get(), "SELECT count(*) FROM stock");
  if (!st || sqlite3_step(st->get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(st->get(), 0);
}

// Another program that keeps the file open in WAL mode with frames not yet
// checkpointed; `reading` keeps a read transaction open as well, which no
// checkpoint can wait out.
struct OtherProgram {
  OtherProgram(const fs::path& p, bool reading) {
    auto c = vault::open_plain(p, SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(c) << c.error();
    conn = std::move(c).take();
    // Order matters: automatic checkpoints are off before the INSERT, so the new row stays in the
    // log. BEGIN takes no snapshot by itself; the SELECT after it starts the read.
    std::string sql = "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; INSERT INTO stock VALUES ('late');";
    if (reading) sql += "BEGIN; SELECT count(*) FROM stock;";
    EXPECT_EQ(sqlite3_exec(conn.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Must outlive the call under test, because closing the last connection would checkpoint the log
  // and remove it.
  vault::Connection conn;
};

class EncryptPlain : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  Answer call(const std::string& name, Json args = Json::object()) {
    return test::call_and_wait(dispatcher, name, std::move(args));
  }
  // Fills the slot without db_open, using key 5 and a file outside the data folder, so a test can
  // choose the two flags itself. A failed ASSERT here leaves only this helper; the test itself
  // goes on.
  void inject_open(bool recovery_saved, bool escrow_full = false) {
    auto out = vault::open_with_key(home.base() / "live.db", test::test_key(5), false);
    ASSERT_TRUE(out.ok());
    auto db = app.state().db.lock();
    OpenDatabase rec;
    rec.connection = std::move(out.connection);
    rec.db_key.emplace(test::test_key(5));
    rec.recovery_saved = recovery_saved;
    rec.escrow_full = escrow_full;
    (**db).emplace(std::move(rec));
  }
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  fs::path db = folder / "quenby.db";
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

TEST_F(EncryptPlain, LiveDatabaseEncryptedWithAPlainCopyKept) {
  make_plain(db, 3);
  auto k = test::test_key(5);
  // The null second argument says the source is plain, and the name asks for a plain copy under
  // backups.
  ASSERT_TRUE(encrypt_in_place(folder, nullptr, k, std::string("quenby-backup-1-before-encryption.db")));
  EXPECT_EQ(*file_kind(db), FileKind::Encrypted);
  EXPECT_EQ(rows_with(db, 5), 3);
  fs::path kept = folder / "backups" / "quenby-backup-1-before-encryption.db";
  EXPECT_EQ(*file_kind(kept), FileKind::Plain);
  EXPECT_EQ(rows_with(kept, 0), 3);
  EXPECT_FALSE(fs::exists(folder / "quenby.db.encrypting"));
}

TEST_F(EncryptPlain, AnotherProgramsWriteAheadLogStopsTheConversion) {
  make_plain(db, 2);
  // The conversion's checkpoint waits its 10 seconds for the reader first.
  OtherProgram other(db, true);
  auto r = encrypt_in_place(folder, nullptr, test::test_key(5), std::string("quenby-backup-1-before-encryption.db"));
  EXPECT_EQ(r.error(), "another program still has the database open; close it (Task Manager) and start Quenby again");
  // A refusal must leave things ready for another try: still plain, with no working file and no
  // copy.
  EXPECT_EQ(*file_kind(db), FileKind::Plain);
  EXPECT_FALSE(fs::exists(folder / "quenby.db.encrypting"));
  EXPECT_FALSE(fs::exists(folder / "backups" / "quenby-backup-1-before-encryption.db"));
}

TEST_F(EncryptPlain, ReEncryptsFromAnOldKey) {
  make_plain(db, 2);
  auto k5 = test::test_key(5), k6 = test::test_key(6), k7 = test::test_key(7);
  ASSERT_TRUE(encrypt_in_place(folder, nullptr, k5, std::nullopt));
  // A pointer to the old key makes this a change of key instead of a first encryption.
  ASSERT_TRUE(encrypt_in_place(folder, &k5, k6, std::nullopt));
  EXPECT_EQ(rows_with(db, 6), 2);
  EXPECT_EQ(rows_with(db, 5), -1);
  // The database is under key 6 by now, so key 7 is refused and key 6 must still read it.
  EXPECT_EQ(encrypt_in_place(folder, &k7, k5, std::nullopt).error(), "the key does not open this database");
  EXPECT_EQ(rows_with(db, 6), 2);
  EXPECT_FALSE(fs::exists(folder / "backups"));  // no copy without a name
}

TEST(BeforeEncryptionName, StampRule) {
  const std::string fallback = "quenby-backup-0000-00-00-000000-before-encryption.db";
  EXPECT_EQ(before_encryption_copy_name(std::string("2024-01-31-090500")),
            "quenby-backup-2024-01-31-090500-before-encryption.db");
  EXPECT_EQ(before_encryption_copy_name(std::string(20, '1')), "quenby-backup-" + std::string(20, '1') + "-before-encryption.db");
  // No stamp, a slash (which would turn the name into a path), an empty stamp and 21 characters
  // all fall back; the 20 ones above are still accepted.
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(), std::optional<std::string>("2024/01/31"), std::optional<std::string>(""),
        std::optional<std::string>(std::string(21, '1'))})
    EXPECT_EQ(before_encryption_copy_name(bad), fallback);
}

TEST_F(EncryptPlain, DbOpenEncryptsAPlainDatabaseAndKeepsTheCopy) {
  make_plain(db, 4);
  Answer a = call("db_open", {{"stamp", "2024-01-31-090500"}});
  ASSERT_TRUE(a.ok) << a.text;
  auto info = Json::parse(a.text);
  EXPECT_EQ(info["converted"], true);
  EXPECT_EQ(info["adopted"], nullptr);
  EXPECT_EQ(rows_with(folder / "backups" / "quenby-backup-2024-01-31-090500-before-encryption.db", 0), 4);
  vault::KeyFile kf = vault::read_key_file(folder);
  ASSERT_TRUE(kf.is_ok());
  auto out = vault::open_with_key(db, kf.key, true);
  EXPECT_TRUE(out.ok());
  Answer rows = call("db_select", {{"sql", "SELECT count(*) AS n FROM stock"}, {"params", Json::array()}});
  EXPECT_EQ(rows.text, R"([{"n":4}])");
}

TEST_F(EncryptPlain, DbOpenWithAnUnwritableBackupsFolderLeavesTheDatabasePlain) {
  make_plain(db, 1);
  // A file in the folder's place makes creating the folder fail. The temporary stream closes at
  // the end of the statement.
  std::ofstream(folder / "backups") << "not a folder";
  Answer a = call("db_open", {{"stamp", "bad stamp"}});
  EXPECT_EQ(a.text.rfind("making the backups folder: ", 0), 0u) << a.text;
  EXPECT_EQ(*file_kind(db), FileKind::Plain);
  fs::remove(folder / "backups");
  // The same call succeeds once the obstacle is gone, and the unusable stamp gives the fallback
  // name.
  a = call("db_open", {{"stamp", "bad stamp"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(rows_with(folder / "backups" / "quenby-backup-0000-00-00-000000-before-encryption.db", 0), 1);
}

TEST_F(EncryptPlain, DbOpenReEncryptsToTheKeyFilesKeyWhenOnlyAnOrphanOpens) {
  make_plain(db, 2);
  ASSERT_TRUE(call("db_open").ok);
  ASSERT_TRUE(call("db_close").ok);
  vault::KeyFile first = vault::read_key_file(folder);
  ASSERT_TRUE(first.is_ok());
  // The key file now holds another key; the first one lives on only aside.
  ASSERT_TRUE(vault::write_key_file(folder, test::test_key(8), false, false));
  Answer a = call("db_open");
  ASSERT_TRUE(a.ok) << a.text;
  // Moving from one key to another does not count as converted; a plain source does.
  EXPECT_EQ(Json::parse(a.text)["converted"], false);
  EXPECT_EQ(rows_with(db, 8), 2);
  EXPECT_FALSE(vault::open_with_key(db, first.key, true).ok());
}

TEST_F(EncryptPlain, OldBackupsOnlyPlainDotDbFilesAreConverted) {
  fs::path backups = folder / "backups";
  fs::create_directories(backups);
  make_plain(backups / "a.db", 2);
  make_plain(backups / "UPPER.DB", 1);
  make_plain(backups / "other.txt", 1);
  make_plain(backups / "held.db", 1);
  OtherProgram other(backups / "held.db", false);
  make_plain(home.base() / "x.db", 1);
  auto k9 = test::test_key(9);
  // Encrypted outside backups and then copied in, so enc.db arrives finished, under a key that is
  // not the open database's.
  ASSERT_TRUE(encrypt_file_in_place(home.base() / "x.db", k9, home.base() / "t.partial"));
  fs::copy_file(home.base() / "x.db", backups / "enc.db");

  inject_open(true);
  Answer a = call("backups_encrypt_old");
  ASSERT_TRUE(a.ok) << a.text;
  // Only a.db is converted: enc.db is encrypted already, UPPER.DB and other.txt lack the
  // lower-case .db ending, and held.db is reported without failing the whole call.
  EXPECT_EQ(a.text, R"({"converted":1,"failed":["held.db: another program has this file open"]})");
  EXPECT_EQ(rows_with(backups / "a.db", 5), 2);
  EXPECT_EQ(rows_with(backups / "enc.db", 9), 1);  // untouched
  EXPECT_EQ(*file_kind(backups / "UPPER.DB"), FileKind::Plain);
  EXPECT_EQ(*file_kind(backups / "other.txt"), FileKind::Plain);
  EXPECT_EQ(*file_kind(backups / "held.db"), FileKind::Plain);
  EXPECT_FALSE(fs::exists(folder / "backup-encrypting.partial"));
  EXPECT_FALSE(old_files_busy.load());
}

TEST_F(EncryptPlain, OldBackupsWaitForASafeKeyAndForTheOtherRun) {
  fs::path backups = folder / "backups";
  fs::create_directories(backups);
  make_plain(backups / "a.db", 1);
  const char* empty = R"({"converted":0,"failed":[]})";
  EXPECT_EQ(call("backups_encrypt_old").text, empty);  // no database
  // With neither recovery_saved nor escrow_full set, nothing is converted. Either one alone is
  // enough: escrow_full further down, recovery_saved in the test above.
  inject_open(false, false);
  EXPECT_EQ(call("backups_encrypt_old").text, empty);
  EXPECT_EQ(*file_kind(backups / "a.db"), FileKind::Plain);
  {
    // The block drops the lock before the next command, which needs the same slot.
    auto d = app.state().db.lock();
    (**d)->escrow_full = true;
  }
  {
    // Claims the busy flag as a second run would. The command then gives the same empty result,
    // and works once the block ends and releases the claim.
    OldFilesBusy other;
    ASSERT_TRUE(other.held());
    EXPECT_EQ(call("backups_encrypt_old").text, empty);
    EXPECT_EQ(*file_kind(backups / "a.db"), FileKind::Plain);
  }
  EXPECT_EQ(call("backups_encrypt_old").text, R"({"converted":1,"failed":[]})");
}

TEST(EncryptPlainHost, PlainDatabaseEncryptedAtOpening) {
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  fs::create_directories(folder);
  make_plain(folder / "quenby.db", 2);
  auto open = [](Json args) { return Json{{"window", "main"}, {"cmd", "db_open"}, {"args", args}}.dump(); };
  auto a = test::run_host_in_turn(home.base(), {open({{"stamp", "2024-01-31-090500"}})});
  ASSERT_EQ(a.size(), 1u);
  // The host wraps its answer in an ok member, while call() in the fixture returns the bare text.
  EXPECT_EQ(Json::parse(a[0])["ok"]["converted"], true) << a[0];
  // The host made its own key, so only the kind is checked here; the rows are counted in the plain
  // copy.
  EXPECT_EQ(*file_kind(folder / "quenby.db"), FileKind::Encrypted);
  EXPECT_EQ(rows_with(folder / "backups" / "quenby-backup-2024-01-31-090500-before-encryption.db", 0), 2);
}

}  // namespace
}  // namespace quenby
