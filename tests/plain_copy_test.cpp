/*
 * Checks the unencrypted copy that db_export_plain writes, the undoing of migration 9 inside such
 * a copy, and the deletion of copies past their age. The fixture seats a database in an App
 * directly, sends commands through a Dispatcher and then opens the written file itself to look at
 * its tables. An export needs the owner gate confirmed and an encrypted database open outside a
 * page transaction, so tests call open and confirm_owner first. The last test sends the same
 * commands to the host as JSON lines, PIN check included.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "commands/command.h"
#include "commands/plain_copy.h"
#include "helpers/db_files.h"
#include "helpers/hex.h"
#include "owner_reset/keyed_hash.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/export.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

using test::exec;

// The page's tables as far as the backend knows them, migrated up to `highest`.
std::string schema_sql(int highest) {
  // Every statement here and below ends in a semicolon and no string literal holds one, because
  // the host test cuts this text at each semicolon. Up to migration 8, audit_log has eight columns
  // and cash_sessions three; the floats add up to 40000 + 80000 = 120000, which the copy is
  // checked against.
  std::string sql =
      "CREATE TABLE schema_migrations(id INTEGER PRIMARY KEY, name TEXT, applied_at TEXT);"
      "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT, role TEXT, active INTEGER, pin_hash TEXT);"
      "CREATE TABLE audit_log(id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT, user_id INTEGER, action TEXT,"
      " entity TEXT, entity_id INTEGER, detail TEXT, note TEXT);"
      "CREATE TABLE cash_sessions(id INTEGER PRIMARY KEY, day TEXT UNIQUE, float_riel INTEGER);"
      "INSERT INTO audit_log(at, action) VALUES ('2024-01-31T09:05:00.000Z', 'SALE'), ('2024-01-31T09:06:00.000Z', 'SALE');"
      "INSERT INTO cash_sessions(day, float_riel) VALUES ('2024-01-30', 40000), ('2024-01-31', 80000);";
  for (int i = 1; i <= highest && i <= 8; ++i)
    sql += "INSERT INTO schema_migrations VALUES (" + std::to_string(i) + ", 'm" + std::to_string(i) + "', 'x');";
  // Takes audit_log from 8 to 10 columns and cash_sessions from 3 to 6, and fills some of them, so
  // that undoing the migration has data to drop.
  if (highest >= 9)
    sql +=
        "ALTER TABLE audit_log ADD COLUMN prev_hash TEXT; ALTER TABLE audit_log ADD COLUMN hash TEXT;"
        "ALTER TABLE cash_sessions ADD COLUMN close_seal TEXT; ALTER TABLE cash_sessions ADD COLUMN close_seal_id INTEGER;"
        "ALTER TABLE cash_sessions ADD COLUMN close_seal_hash TEXT;"
        "UPDATE audit_log SET prev_hash = 'p', hash = 'h'; UPDATE cash_sessions SET close_seal = 's';"
        "INSERT INTO schema_migrations VALUES (9, 'Audit log hash chain, close-of-day seal', 'x');";
  if (highest >= 10) sql += "INSERT INTO schema_migrations VALUES (10, 'later', 'x');";
  return sql;
}

// Names come in table order, so a whole vector can be compared. The table name is pasted into the
// SQL, so pass plain literals; a table that does not exist gives an empty vector.
std::vector<std::string> columns(sqlite3* db, const std::string& table) {
  std::vector<std::string> out;
  auto st = vault::prepare(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  while (sqlite3_step(st->get()) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0)));
  return out;
}

std::int64_t scalar(sqlite3* db, const std::string& sql) {
  auto st = vault::prepare(db, sql);
  EXPECT_TRUE(st) << st.error();
  EXPECT_EQ(sqlite3_step(st->get()), SQLITE_ROW);
  return sqlite3_column_int64(st->get(), 0);
}

class PlainCopy : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  Answer call(const std::string& name, Json args = Json::object()) {
    return test::call_and_wait(dispatcher, name, std::move(args));
  }
  Answer export_plain(const std::string& stamp) { return call("db_export_plain", {{"stamp", stamp}}); }
  // Builds the database on its own connection, then moves that into the app; afterwards it is
  // reached through live(). A failed ASSERT returns from this helper only, not from the test.
  void open(int highest, bool encrypted = true) {
    vault::Connection c;
    if (encrypted) {
      auto out = vault::open_with_key(folder / "quenby.db", test::test_key(5), false);
      ASSERT_TRUE(out.ok());
      c = std::move(out.connection);
    } else {
      c = std::move(vault::open_plain(folder / "quenby.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)).take();
    }
    exec(c.get(), schema_sql(highest));
    test::seat_hardened(app, std::move(c), encrypted ? std::optional<unsigned char>(5) : std::nullopt);
  }
  // Writes the gate's deadline directly, 120 seconds ahead, in place of an owner_confirm with a
  // PIN.
  void confirm_owner() {
    auto g = app.state().owner_gate.lock();
    (*g)->confirmed_until = platform::BootClock::now() + std::chrono::seconds(120);
  }
  // The lock is released as soon as this returns, so use the pointer only between commands, and
  // only after open has seated a database.
  sqlite3* live() { return (**app.state().db.lock())->connection.get(); }
  fs::path copy_path(const std::string& stamp) { return folder / ("quenby-UNENCRYPTED-" + stamp + ".db"); }
  // Member order matters: folder is computed from home, and dispatcher is built on app.
  // Destruction runs the other way, so the dispatcher goes before the app it serves.
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

TEST_F(PlainCopy, CopyLosesMigrationNineAndKeepsEveryRow) {
  open(9);
  confirm_owner();
  Answer a = export_plain("2024-01-31-090500");
  ASSERT_TRUE(a.ok) << a.text;
  fs::path copy = copy_path("2024-01-31-090500");
  EXPECT_EQ(a.text, Json(copy.string()).dump());
  EXPECT_EQ(*file_kind(copy), FileKind::Plain);
  EXPECT_FALSE(fs::exists(folder / "backup.partial"));

  auto c = vault::open_plain(copy, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(c);
  EXPECT_EQ(scalar(c->get(), "SELECT COALESCE(MAX(id), 0) FROM schema_migrations"), 8);
  EXPECT_EQ(columns(c->get(), "audit_log"),
            (std::vector<std::string>{"id", "at", "user_id", "action", "entity", "entity_id", "detail", "note"}));
  EXPECT_EQ(columns(c->get(), "cash_sessions"), (std::vector<std::string>{"id", "day", "float_riel"}));
  EXPECT_EQ(scalar(c->get(), "SELECT count(*) FROM audit_log"), 2);
  EXPECT_EQ(scalar(c->get(), "SELECT sum(float_riel) FROM cash_sessions"), 120000);
  // The live database keeps its migration.
  EXPECT_EQ(scalar(live(), "SELECT MAX(id) FROM schema_migrations"), 9);

  // The same stamp gives the same file name, and an existing copy is refused, not overwritten; the
  // unchanged write time shows it was left alone.
  const auto written = fs::last_write_time(copy);
  EXPECT_EQ(export_plain("2024-01-31-090500").text, "that copy already exists");
  EXPECT_EQ(fs::last_write_time(copy), written);
}

// Each step removes just the obstacle that answered last, so the next check in line speaks up:
// owner gate, stamp, open database, encryption.
TEST_F(PlainCopy, RefusalsComeInOrder) {
  // The owner is asked first, whatever the stamp.
  EXPECT_EQ(export_plain("bad stamp").text, "OWNER_PIN_NEEDED: the owner's PIN is needed again");
  confirm_owner();
  // 21 characters is one more than the 20 accepted just below. The others are an empty stamp and
  // ones with a space, a colon or path characters.
  for (const std::string& bad : {std::string(21, '1'), std::string(), std::string("2024-01-31 0905"),
                                std::string("09:05"), std::string("../x")})
    EXPECT_EQ(export_plain(bad).text, "bad time stamp") << bad;
  EXPECT_EQ(export_plain(std::string(20, '2')).text, "database is not open");
  open(9, false);
  EXPECT_EQ(export_plain("1").text, "this database is not encrypted");
  // Inside a page transaction too: no waiting makes a plain database
  // encrypted, so the busy answer's "try again" would send the owner round.
  ASSERT_TRUE(call("db_execute", {{"sql", "BEGIN IMMEDIATE"}, {"params", Json::array()}}).ok);
  EXPECT_EQ(export_plain("1").text, "this database is not encrypted");
  EXPECT_FALSE(fs::exists(copy_path("1")));
  EXPECT_FALSE(fs::exists(folder / "backup.partial"));
}

TEST_F(PlainCopy, RefusedInsideAPageTransaction) {
  open(9);
  confirm_owner();
  ASSERT_TRUE(call("db_execute", {{"sql", "BEGIN IMMEDIATE"}, {"params", Json::array()}}).ok);
  EXPECT_EQ(export_plain("1").text, "the database is busy; try again in a moment");
  // The refusal left nothing behind that blocks stamp 1, and one confirmation covers both exports:
  // an export does not use it up.
  ASSERT_TRUE(call("db_execute", {{"sql", "COMMIT"}, {"params", Json::array()}}).ok);
  EXPECT_TRUE(export_plain("1").ok);
  EXPECT_TRUE(export_plain("2").ok);
  // This flag is shared by the whole process, so an export has to leave it false for whatever runs
  // next.
  EXPECT_FALSE(vault::internal_mode.load());
}

TEST_F(PlainCopy, OlderSchemasAreCopiedAsTheyAreAndNewerOnesRefused) {
  open(8);
  confirm_owner();
  // With nothing from migration 9 to undo, the copy keeps its eight audit columns.
  ASSERT_TRUE(export_plain("8").ok);
  auto c = vault::open_plain(copy_path("8"), SQLITE_OPEN_READONLY);
  EXPECT_EQ(columns(c->get(), "audit_log").size(), 8u);

  // An empty migrations table counts as version 0, not as an error.
  exec(live(), "DELETE FROM schema_migrations");
  EXPECT_TRUE(export_plain("0").ok);

  // After the delete above, 10 is the only migration on record, and the answer lists it in
  // brackets.
  exec(live(),
       "ALTER TABLE audit_log ADD COLUMN prev_hash TEXT; INSERT INTO schema_migrations VALUES (10, 'later', 'x');");
  EXPECT_EQ(export_plain("10").text, "this version has migrations past 9 (10) that the rollback copy cannot undo yet");
  EXPECT_FALSE(fs::exists(copy_path("10")));
  EXPECT_FALSE(fs::exists(folder / "backup.partial"));
}

TEST(PlainCopyRollback, AFailedBatchLeavesTheFileAsItWas) {
  test::TempDataHome home;
  fs::path p = home.base() / "copy.db";
  {
    // The braces close this connection before rollback_copy opens the file.
    auto c = vault::open_plain(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Migration 9 recorded, but one of its columns missing.
    exec(c->get(), schema_sql(8) + "ALTER TABLE audit_log ADD COLUMN prev_hash TEXT;"
                                   "INSERT INTO schema_migrations VALUES (9, 'm9', 'x');");
  }
  // The file holds prev_hash but not hash, so the batch fails on a missing column. Migration 9
  // still on record and nine columns, 8 + 1, show that whatever ran before the failure was undone.
  auto r = rollback_copy(p);
  EXPECT_EQ(r.error().rfind("taking migration 9 out of the copy: ", 0), 0u) << r.error();
  auto c = vault::open_plain(p, SQLITE_OPEN_READONLY);
  EXPECT_EQ(scalar(c->get(), "SELECT MAX(id) FROM schema_migrations"), 9);
  EXPECT_EQ(columns(c->get(), "audit_log").size(), 9u);
  EXPECT_EQ(rollback_copy(home.base() / "none" / "x.db").error().rfind("opening the copy: ", 0), 0u);
}

TEST(OldPlainCopies, OnlyNamedCopiesPastTheAgeAreDeleted) {
  test::TempDataHome home;
  fs::path dir = home.base();
  // Read once, so that all ages count from one instant. The function under test is given no time,
  // so by its own later clock the files are slightly older still.
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    std::string name;
    std::chrono::seconds age;
    bool stays;
  } cases[] = {
      {"quenby-UNENCRYPTED-old.db", std::chrono::seconds(7 * 86400 + 1), false},
      {"quenby-UNENCRYPTED-recent.db", std::chrono::seconds(6 * 86400), true},
      {"quenby-UNENCRYPTED-old.txt", std::chrono::seconds(30 * 86400), true},
      {"quenby-UNENCRYPTED-future.db", std::chrono::seconds(-86400), true},
      {"quenby-backup-old.db", std::chrono::seconds(30 * 86400), true},
  };
  for (const Case& c : cases) {
    for (const char* side : {"", "-wal", "-shm", "-journal"}) {
      fs::path p = path_with_suffix(dir / c.name, side);
      std::ofstream(p) << "x";
      // Set after the write, which would otherwise put the time back to the present; the temporary
      // stream is already closed here.
      fs::last_write_time(p, now - c.age);
    }
  }
  remove_old_plain_copies(dir, 7);
  for (const Case& c : cases)
    for (const char* side : {"", "-wal", "-shm", "-journal"})
      EXPECT_EQ(fs::exists(path_with_suffix(dir / c.name, side)), c.stays) << c.name << side;
}

TEST(PlainCopyHost, OwnerConfirmsThenTheCopyIsWritten) {
  test::TempDataHome home;
  std::vector<std::uint8_t> salt(16, 0x2a);
  auto hash = owner_reset::pbkdf2_sha256(owner_reset::as_bytes("246810"), salt, 60000);
  // The stored form is v1, salt and hash joined by colons, the last two in hex. The 16 salt bytes
  // become 32 digits, and the hash comes from the PIN that owner_confirm sends below.
  std::string pin_hash = "v1:" + vault::hex_lower(salt) + ":" + vault::hex_lower(hash);
  auto line = [](const char* cmd, Json args) { return Json{{"window", "main"}, {"cmd", cmd}, {"args", args}}.dump(); };
  std::vector<std::string> lines = {line("db_open", Json::object())};
  // The bridge runs one statement per call.
  std::string schema = schema_sql(9) + "INSERT INTO users VALUES (1, 'Sokha', 'owner', 1, '" + pin_hash + "');";
  // Sends the text between semicolons, so "A;B;" gives A and B; anything after the last semicolon
  // would be dropped.
  for (std::size_t at = 0, end; (end = schema.find(';', at)) != std::string::npos; at = end + 1)
    lines.push_back(line("db_execute", {{"sql", schema.substr(at, end - at)}, {"params", Json::array()}}));
  // Counts db_open plus the schema statements, so the three later answers sit at setup, setup + 1
  // and setup + 2.
  const std::size_t setup = lines.size();
  lines.push_back(line("db_export_plain", {{"stamp", "2024-01-31-090500"}}));
  lines.push_back(line("owner_confirm", {{"userId", 1}, {"pin", "246810"}}));
  lines.push_back(line("db_export_plain", {{"stamp", "2024-01-31-090500"}}));
  auto a = test::run_host_in_turn(home.base(), lines);
  ASSERT_EQ(a.size(), setup + 3);
  for (std::size_t i = 0; i < setup; ++i) ASSERT_EQ(a[i].rfind("{\"ok\":", 0), 0u) << a[i];
  EXPECT_EQ(a[setup], R"({"err":"OWNER_PIN_NEEDED: the owner's PIN is needed again"})");
  EXPECT_EQ(a[setup + 1], R"({"ok":null})");
  fs::path copy = home.data_folder() / "quenby-UNENCRYPTED-2024-01-31-090500.db";
  EXPECT_EQ(a[setup + 2], (Json{{"ok", copy.string()}}.dump()));
  auto c = vault::open_plain(copy, SQLITE_OPEN_READONLY);
  ASSERT_TRUE(c);
  // SQLite answers one row reading ok when it finds no damage; this runs on the copy after columns
  // were dropped from it.
  auto st = vault::prepare(c->get(), "PRAGMA integrity_check");
  ASSERT_EQ(sqlite3_step(st->get()), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st->get(), 0)), "ok");
  EXPECT_EQ(scalar(c->get(), "SELECT count(*) FROM schema_migrations WHERE id = 9"), 0);
  EXPECT_EQ(columns(c->get(), "cash_sessions").size(), 3u);
}

}  // namespace
}  // namespace quenby
