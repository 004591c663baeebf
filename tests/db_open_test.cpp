/*
 * Runs host sessions on a temporary home and checks what db_open makes of the files it finds:
 * none, a finished database, leftovers, a journal from a crash, and key files that are missing,
 * foreign or damaged. Requests and answers are lines of JSON, an answer holding either "ok" or
 * "err". Each call to the fixture's host is a new run on the same folder, so only the files carry
 * state from one to the next, and the tests alter them in between. Where an opening is refused
 * because of those files, the database must stay byte for byte as it was.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include <sodium.h>

#include <set>

#include "escrow/sealed_copy.h"
#include "helpers/db_files.h"
#include "helpers/hex.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

const std::string kOpen = R"({"window":"main","cmd":"db_open","args":{}})";

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Builds the request through the JSON library, which escapes quotes in the statement. params
// defaults to an empty array instead of being left out, because db_execute refuses a request
// without that key.
std::string sql(const char* cmd, const std::string& text, nlohmann::json params = nlohmann::json::array()) {
  return nlohmann::json{{"window", "main"}, {"cmd", cmd}, {"args", {{"sql", text}, {"params", params}}}}.dump();
}
// Going through the JSON library escapes quotes inside a text, as the unknown key scheme case
// needs.
std::string err(const std::string& text) { return nlohmann::json{{"err", text}}.dump(); }

class DbOpen : public ::testing::Test {
 protected:
  // The lines share one session, so a database opened by the first serves those after it. The next
  // call starts with nothing open and has to send kOpen again.
  std::vector<std::string> host(const std::vector<std::string>& lines) {
    return test::run_host_in_turn(home.base(), lines);
  }
  // Opens once so that an encrypted database and its key files exist.
  void first_open() {
    // Creates the empty table t, whose rows later tests count to see what survived.
    auto a = host({kOpen, sql("db_execute", "CREATE TABLE t(x)")});
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(a[0].rfind("{\"ok\":", 0), 0u) << a[0];
  }
  // Must stay first: members are initialised in the order of declaration, and the paths below are
  // worked out from it.
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  fs::path db = folder / "quenby.db";
  fs::path key = folder / "quenby.key";
  fs::path copy = folder / "quenby.key.bak";
};

TEST_F(DbOpen, FirstOpenMakesAnEncryptedDatabaseAndItsKeyFiles) {
  auto a = host({kOpen,
                 sql("db_execute", "CREATE TABLE t(x)"),
                 sql("db_execute", "INSERT INTO t VALUES (?)", {"riel"}),
                 sql("db_select", "SELECT x FROM t"), kOpen,
                 R"({"window":"customer","cmd":"db_open","args":{}})"});
  ASSERT_EQ(a.size(), 6u);
  // ordered_json keeps the keys as they were written. The plain json type would sort them, and the
  // order checked below would be lost.
  auto info = nlohmann::ordered_json::parse(a[0]).at("ok");
  std::vector<std::string> keys;
  for (const auto& [k, v] : info.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"adopted", "encrypted", "converted", "recoverySaved", "escrowed",
                                            "escrowFull", "escrowMade", "keyId", "escrowError", "supportBuild"}));
  EXPECT_EQ(info["adopted"], nullptr);
  EXPECT_EQ(info["encrypted"], true);
  EXPECT_EQ(info["converted"], false);
  EXPECT_EQ(info["recoverySaved"], false);
  EXPECT_EQ(info["supportBuild"], false);
  EXPECT_EQ(info["escrowError"], nullptr);
  ASSERT_TRUE(info["keyId"].is_string());
  EXPECT_EQ(info["keyId"].get<std::string>().size(), 9u);
  EXPECT_EQ(a[3], R"({"ok":[{"x":"riel"}]})");
  EXPECT_EQ(a[4], a[0]);  // already open: the same answer
  EXPECT_EQ(a[5], err("not allowed from this window"));

  EXPECT_EQ(*file_kind(db), FileKind::Encrypted);
  EXPECT_EQ(fs::file_size(db) % 4096, 0u);
  std::string text = read_text(key);
  EXPECT_EQ(text.rfind("tillwright-key 1\nscheme dpapi-user\nrecovery-saved no\nblob ", 0), 0u) << text;
  EXPECT_EQ(read_text(copy), text);
  EXPECT_TRUE(fs::exists(folder / "quenby.lock"));
  EXPECT_TRUE(vault::parse_key_file(key).is_ok());

  EXPECT_EQ(test::mode_of(folder), 0700u);
  for (const char* name : {"quenby.db", "quenby.key", "quenby.key.bak", "quenby.lock"})
    EXPECT_EQ(test::mode_of(folder / name), 0600u) << name;
  // The secret lies outside the data folder, under a state folder of its own with equally private
  // modes.
  fs::path state = home.state_base() / "com.brackmoor.quenby";
  EXPECT_EQ(test::mode_of(state), 0700u);
  EXPECT_EQ(test::mode_of(state / "user-protection.secret"), 0600u);

  // A later run opens the same database under the same key.
  auto again = host({kOpen, sql("db_select", "SELECT x FROM t")});
  // The keyId is part of this answer, so equality also shows that the later run used the stored
  // key and did not make a new one.
  EXPECT_EQ(again[0], a[0]);
  EXPECT_EQ(again[1], R"({"ok":[{"x":"riel"}]})");
}

TEST_F(DbOpen, WithASupportKeyTheOpeningRefreshesTheSealedCopy) {
  escrow::PublicKey pk;
  std::uint8_t sk[32];
  // A throwaway pair. Only the public half is needed to make a sealed copy, so the secret half is
  // wiped at once.
  crypto_box_keypair(pk.data(), sk);
  sodium_memzero(sk, sizeof sk);
  fs::path config = home.base() / "keys.conf";
  // Both lines come from the same public key: the key in lower-case hex and the text of the id
  // computed from it.
  write_text(config, "support-key " + vault::hex_lower(pk) + "\nsupport-key-check " +
                         escrow::support_key_id_text(escrow::support_key_id(pk)) + "\n");
  ::setenv("QUENBY_KEYS_CONFIG_FOR_TESTS", config.c_str(), 1);
  // The variable is set just around this call, because setenv changes the whole process and would
  // reach the tests that follow.
  auto a = host({kOpen, kOpen});
  ::unsetenv("QUENBY_KEYS_CONFIG_FOR_TESTS");
  auto info = nlohmann::json::parse(a[0]).at("ok");
  EXPECT_EQ(info["supportBuild"], true);
  EXPECT_EQ(info["escrowed"], true) << a[0];
  EXPECT_EQ(info["escrowError"], nullptr);
  auto kf = vault::parse_key_file(key);
  ASSERT_TRUE(kf.is_ok());
  ASSERT_TRUE(kf.sealed_copy);
  // The sealed copy must carry the id of the key now in use, the one db_open reported; another id
  // would mean that it was made for a different key.
  EXPECT_EQ(escrow::key_id_text(kf.sealed_copy->key_id()), info["keyId"]);
}

// The INSERT succeeds but is never committed, so the second kOpen undoes it and the count is 0.
// The table remains, since it was created before BEGIN IMMEDIATE.
TEST_F(DbOpen, OpeningAgainRollsBackAnOpenTransaction) {
  auto a = host({kOpen, sql("db_execute", "CREATE TABLE t(x)"), sql("db_execute", "BEGIN IMMEDIATE"),
                 sql("db_execute", "INSERT INTO t VALUES (1)"), kOpen, sql("db_select", "SELECT count(*) AS n FROM t"),
                 R"({"window":"main","cmd":"db_open","args":{"stamp":5}})"});
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[4], a[0]);
  EXPECT_EQ(a[5], R"({"ok":[{"n":0}]})");
  // The stamp is checked even though a database is open already and the answer would not depend on
  // it.
  EXPECT_EQ(a[6].rfind(R"({"err":"invalid args `stamp` for command `db_open`: invalid type: )", 0), 0u) << a[6];
}

TEST_F(DbOpen, AHotJournalLeftByACrashIsRolledBackAtTheNextOpen) {
  first_open();
  // The copies are held outside the data folder because the ROLLBACK below undoes the change in
  // the real files. They go back once the connection is closed.
  const fs::path side = home.base() / "at-the-crash";
  fs::create_directories(side);
  {
    // A write in rollback-journal mode (as the encryption's own steps are)
    // that spills pages into the file: the files as a crash would leave them.
    vault::KeyFile kf = vault::read_key_file(folder);
    ASSERT_TRUE(kf.is_ok());
    auto out = vault::open_with_key(db, kf.key, false);
    ASSERT_TRUE(out.ok());
    sqlite3* c = out.connection.get();
    // The cache holds 2 pages, while 200 rows of 900 random bytes come to 180,000 bytes, over 40
    // pages of 4096. SQLite therefore has to write changed pages into the database before any
    // commit, which is what makes the journal necessary for recovery.
    for (const char* s : {"PRAGMA journal_mode = DELETE", "PRAGMA cache_size = 2", "BEGIN IMMEDIATE",
                          "INSERT INTO t SELECT randomblob(900) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                          "SELECT i + 1 FROM n WHERE i < 200) SELECT i FROM n)"})
      ASSERT_TRUE(vault::run_statement(c, s)) << s;
    ASSERT_TRUE(fs::exists(folder / "quenby.db-journal"));
    fs::copy_file(db, side / "quenby.db");
    fs::copy_file(folder / "quenby.db-journal", side / "quenby.db-journal");
    ASSERT_TRUE(vault::run_statement(c, "ROLLBACK"));
  }
  // The database and its journal go back together: without the journal, the pages already
  // overwritten could not be restored.
  for (const char* f : {"quenby.db", "quenby.db-journal"})
    fs::copy_file(side / f, folder / f, fs::copy_options::overwrite_existing);
  // A wrong key tried first (an orphan, say) must not spoil the journal's pages.
  EXPECT_TRUE(std::holds_alternative<vault::WrongKey>(*vault::open_with_key(db, test::test_key(9), true).failure));

  // The table was empty before the interrupted write, so the right count is 0; any other would be
  // a part of the 200 rows.
  auto a = host({kOpen, sql("db_select", "SELECT count(*) AS n FROM t")});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].rfind("{\"ok\":", 0), 0u) << a[0];
  EXPECT_EQ(a[1], R"({"ok":[{"n":0}]})");
  EXPECT_FALSE(fs::exists(folder / "quenby.db-journal"));
  // A count of 0 could still hide a damaged page elsewhere, so the whole file is checked in a
  // further run.
  EXPECT_EQ(host({kOpen, sql("db_select", "PRAGMA integrity_check")})[1], R"({"ok":[{"integrity_check":"ok"}]})");
}

// No database exists yet, so an unreadable key file shuts nobody out and a new key can be made.
// With an encrypted database present, the same junk leads to RECOVERY_NEEDED.
TEST_F(DbOpen, ANewDatabaseKeepsAnUnreadableKeyFileAside) {
  fs::create_directories(folder);
  write_text(key, "junk");
  write_text(copy, "junk too");
  auto a = host({kOpen});
  ASSERT_EQ(a[0].rfind("{\"ok\":", 0), 0u) << a[0];
  EXPECT_TRUE(vault::parse_key_file(key).is_ok());
  // The rest of each name varies, so the files are found by their prefix and compared by content.
  // Finding both texts shows that neither was written over the other.
  std::set<std::string> aside;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (n.rfind("quenby.key.unreadable-", 0) == 0) aside.insert(read_text(e.path()));
  }
  EXPECT_EQ(aside, (std::set<std::string>{"junk", "junk too"}));
}

TEST_F(DbOpen, LeftoverTemporaryFilesAreRemoved) {
  fs::create_directories(folder);
  // The last name is the side file of one of the databases listed, which has to go along with it.
  for (const char* name : {"restore-staging.db", "restore-ready.db", "backup.partial", "backup-copy.partial", "backup-encrypting.partial",
                           "vellmark-encrypting.partial", "restore-ready.db-wal"})
    write_text(folder / name, "x");
  auto a = host({kOpen});
  ASSERT_EQ(a[0].rfind("{\"ok\":", 0), 0u) << a[0];
  for (const char* name : {"restore-staging.db", "restore-ready.db", "backup.partial", "backup-copy.partial", "backup-encrypting.partial",
                           "vellmark-encrypting.partial", "restore-ready.db-wal"})
    EXPECT_FALSE(fs::exists(folder / name)) << name;
}

TEST_F(DbOpen, ASecondProcessIsToldTheProgramIsAlreadyOpen) {
  // Has to live to the end of the test: the refusal below depends on this session still holding
  // the database open.
  test::HostSession first(home.base());
  ASSERT_EQ(first.call(kOpen).rfind("{\"ok\":", 0), 0u);
  auto a = host({kOpen, sql("db_select", "SELECT 1 AS one")});
  EXPECT_EQ(a[0], err("Quenby is already open on this computer. Use the window that is already open (look on the "
                      "taskbar), or close it first."));
  // The refused run carries on with nothing open, so its next command gets the ordinary answer for
  // a closed database.
  EXPECT_EQ(a[1], err("database is not open"));
  // The first keeps working.
  EXPECT_EQ(first.call(sql("db_select", "SELECT 1 AS one")), R"({"ok":[{"one":1}]})");
}

// Goes through the reasons given with RECOVERY_NEEDED: no key file, a readable key that does not
// fit, and files that cannot be read or unlocked. Both key files are altered alike each time, so
// neither can stand in for the other.
TEST_F(DbOpen, AnEncryptedDatabaseWithoutItsKeyNeedsRecovery) {
  first_open();
  std::string db_before = read_text(db);
  std::string key_text = read_text(key);

  fs::remove(key);
  fs::remove(copy);
  EXPECT_EQ(host({kOpen})[0], err("RECOVERY_NEEDED: no-key"));

  // Both key files hold another key, and no orphan holds the right one.
  ASSERT_TRUE(vault::write_key_file(folder, test::test_key(1), false, true));
  EXPECT_EQ(host({kOpen})[0], err("RECOVERY_NEEDED: key-mismatch"));

  // Each damaged form of the key file is named.
  struct Case {
    std::string content, detail;
  };
  // Without a scheme line the name in the text is empty, and ABC has three hex digits, which
  // cannot form whole bytes.
  std::vector<Case> cases = {
      {"junk", "not an Quenby key file"},
      {"tillwright-key 1\n", "unknown key scheme \"\""},
      {"tillwright-key 1\nscheme dpapi-user\nblob ABC\n", "the key file is damaged (odd-length hex)"},
  };
  for (const auto& c : cases) {
    write_text(key, c.content);
    write_text(copy, c.content);
    EXPECT_EQ(host({kOpen})[0], err("RECOVERY_NEEDED: key-unreadable: " + c.detail));
  }
  EXPECT_EQ(read_text(db), db_before);

  // The right key file, protected for another user.
  write_text(key, key_text);
  write_text(copy, key_text);
  // Not used by name again: constructing it is what makes the next run count as another user,
  // while host still works on the first home's folder.
  test::TempDataHome other_user;
  auto a = host({kOpen});
  auto answer = nlohmann::json::parse(a[0]);
  ASSERT_TRUE(answer.contains("err")) << a[0];
  EXPECT_EQ(answer["err"].get<std::string>().rfind("RECOVERY_NEEDED: key-unreadable: this user account cannot unlock "
                                                   "the key (it was made for another user, computer or system installation): ",
                                                   0),
            0u)
      << a[0];
  // The file must be kept although it cannot be unlocked here, since it still serves the user it
  // was made for.
  EXPECT_EQ(read_text(key), key_text);
}

TEST_F(DbOpen, AnOrphanThatOpensTheDatabaseBecomesTheKeyFile) {
  first_open();
  std::string key_text = read_text(key);
  // The only good key now lies under another name, beside a junk key file and with no second copy,
  // so the opening succeeds only if it tries the orphan against the database.
  fs::rename(key, folder / "quenby.key.other-1-0");
  fs::remove(copy);
  write_text(key, "junk");
  auto a = host({kOpen, sql("db_select", "SELECT count(*) AS n FROM t")});
  ASSERT_EQ(a[0].rfind("{\"ok\":", 0), 0u) << a[0];
  EXPECT_EQ(a[1], R"({"ok":[{"n":0}]})");
  EXPECT_EQ(vault::parse_key_file(key).is_ok(), true);
  // The orphan is left in place with its text unchanged; the key file is written anew beside it.
  EXPECT_EQ(read_text(folder / "quenby.key.other-1-0"), key_text);
}

TEST_F(DbOpen, ADamagedDatabaseFileIsLeftAsItIs) {
  first_open();
  // 100 bytes with no SQLite header are neither a plain database nor whole pages of an encrypted
  // one. The answer is therefore about damage and not RECOVERY_NEEDED, even though the key files
  // are in order.
  std::string text(100, 'q');
  write_text(db, text);
  std::string key_text = read_text(key);
  // The number of entries is compared too, because checking the known files alone would miss one
  // that was added or set aside.
  auto before = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  EXPECT_EQ(host({kOpen})[0], err("the database file is damaged or is not an Quenby database. Restore a backup "
                                  "(docs/RESTORE-MANUAL.md); nothing was changed."));
  EXPECT_EQ(read_text(db), text);
  EXPECT_EQ(read_text(key), key_text);
  EXPECT_EQ(read_text(copy), key_text);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), before);
}

}  // namespace
}  // namespace quenby
