/*
 * Checks an encrypted SQLite connection from its opening with a key, through hardening, to the
 * short spells in which internal statements may pass the restrictions. The fixture gives each test
 * its own path and key, and open_served takes the two steps in the order the tests depend on:
 * open_with_key, then harden_connection. From then on an authorizer refuses statements while they
 * are prepared, and nothing can be attached. An InternalMode guard lifts the authorizer and makes
 * room for two attachments until it is destroyed; it also sets a flag that lives outside the
 * connection, so the tests check both.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "helpers/db_files.h"
#include "support/test_support.h"
#include "vault/connection.h"

namespace quenby::vault {
namespace {

namespace fs = std::filesystem;

class KeyedConnection : public ::testing::Test {
 protected:
  test::TempDataHome home;
  fs::path path = home.base() / "t.db";
  platform::SecretKey key = test::test_key(3);

  // Opens for writing, which creates a missing file; true as the last argument would open
  // read-only. The connection is moved into harden_connection and comes back only inside its
  // result, so no test works on one that was left unhardened.
  Connection open_served() {
    auto out = open_with_key(path, key, false);
    EXPECT_TRUE(out.ok());
    auto hardened = harden_connection(std::move(out.connection));
    EXPECT_TRUE(hardened) << hardened.error();
    return std::move(hardened).take();
  }
  Result<void> run(Connection& c, const std::string& sql) { return run_statement(c.get(), sql); }
};

TEST_F(KeyedConnection, CreatesAnEncryptedFileAndRefusesAnotherKey) {
  {
    // The block closes the connection before the file is examined. With a write-ahead log, pages
    // may lie in the side file until the last connection closes.
    auto c = open_served();
    ASSERT_TRUE(run(c, "CREATE TABLE t(x)"));
    ASSERT_TRUE(run(c, "INSERT INTO t VALUES (1)"));
  }
  char head[16] = {};
  std::ifstream(path, std::ios::binary).read(head, 16);
  // A plain SQLite file begins with these 15 characters and a zero byte; the zero is left out of
  // the comparison.
  EXPECT_NE(std::string(head, 15), "SQLite format 3");
  // The file is made of whole 4096-byte pages. file_kind depends on this: it takes 4096 random
  // bytes for an encrypted database, but not 4097.
  EXPECT_EQ(fs::file_size(path) % 4096, 0u);
  EXPECT_EQ(test::mode_of(path), 0600u);

  auto wrong = open_with_key(path, test::test_key(4), true);
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(std::holds_alternative<WrongKey>(*wrong.failure));
  EXPECT_EQ(open_failure_text(*wrong.failure), "the key does not open this database");
  // The right key comes last, to show that the failed attempt with another key did the file no
  // harm.
  EXPECT_TRUE(open_with_key(path, key, true).ok());
}

TEST_F(KeyedConnection, ReadOnlyOpenOfAMissingFileFailsWithThePath) {
  auto out = open_with_key(home.base() / "missing.db", key, true);
  ASSERT_FALSE(out.ok());
  auto text = open_failure_text(*out.failure);
  EXPECT_EQ(text.rfind("opening " + (home.base() / "missing.db").string() + ": ", 0), 0u) << text;
  // Unlike the writing mode in open_served, which makes the file, a read-only open must leave
  // nothing behind at a wrong path.
  EXPECT_FALSE(fs::exists(home.base() / "missing.db"));
}

TEST_F(KeyedConnection, WalSideFilesArePrivateToo) {
  auto c = open_served();
  ASSERT_TRUE(run(c, "CREATE TABLE t(x)"));
  // The connection has to be open still, because SQLite normally deletes both side files when the
  // last connection closes.
  ASSERT_TRUE(fs::exists(path.string() + "-wal"));
  EXPECT_EQ(test::mode_of(path.string() + "-wal"), 0600u);
  EXPECT_EQ(test::mode_of(path.string() + "-shm"), 0600u);
}

struct AuthCase {
  const char* sql;
  bool allowed;
};

// Joins the fixture to the list of cases, so each statement gets a home and a database of its own
// and cannot affect the next one.
class AuthorizerTable : public KeyedConnection, public ::testing::WithParamInterface<AuthCase> {};

// Preparing is enough and nothing is run, because SQLite asks the authorizer while it compiles a
// statement. The table t and the index ti must exist first, or allowed cases would fail over a
// missing name.
TEST_P(AuthorizerTable, AllowsOrDeniesAtPrepare) {
  auto c = open_served();
  ASSERT_TRUE(run(c, "CREATE TABLE t(x INTEGER PRIMARY KEY, y)"));
  ASSERT_TRUE(run(c, "CREATE INDEX ti ON t(y)"));
  auto st = prepare(c.get(), GetParam().sql);
  EXPECT_EQ(static_cast<bool>(st), GetParam().allowed) << GetParam().sql << " -> "
                                                        << (st ? "ok" : st.error());
  // The refusal must be the authorizer's own; otherwise a typing mistake in a case would fail to
  // prepare and pass for a denial.
  if (!GetParam().allowed && !st) {
    EXPECT_NE(st.error().find("not authorized"), std::string::npos) << st.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pragmas, AuthorizerTable,
    ::testing::Values(
        AuthCase{"PRAGMA table_info(t)", true}, AuthCase{"PRAGMA main.table_info(t)", true},
        AuthCase{"PRAGMA table_xinfo(t)", true}, AuthCase{"PRAGMA index_list('t')", true},
        AuthCase{"PRAGMA index_info(ti)", true}, AuthCase{"PRAGMA index_xinfo(ti)", true},
        AuthCase{"PRAGMA foreign_key_list(t)", true}, AuthCase{"PRAGMA foreign_key_check", true},
        AuthCase{"PRAGMA integrity_check", true}, AuthCase{"PRAGMA quick_check", true},
        AuthCase{"PRAGMA foreign_keys", true}, AuthCase{"PRAGMA foreign_keys = ON", true},
        AuthCase{"PRAGMA foreign_keys = 'yes'", true}, AuthCase{"PRAGMA foreign_keys = True", true},
        AuthCase{"PRAGMA foreign_keys = 1", true}, AuthCase{"PRAGMA foreign_keys = OFF", false},
        AuthCase{"PRAGMA foreign_keys = 0", false}, AuthCase{"PRAGMA foreign_keys = ''", false},
        AuthCase{"PRAGMA trusted_schema", true}, AuthCase{"PRAGMA trusted_schema = OFF", true},
        AuthCase{"PRAGMA trusted_schema = \"false\"", true}, AuthCase{"PRAGMA trusted_schema = ON", false},
        AuthCase{"PRAGMA trusted_schema = 1", false}, AuthCase{"PRAGMA TABLE_INFO(t)", true},
        AuthCase{"PRAGMA table_list", false}, AuthCase{"PRAGMA user_version", false},
        AuthCase{"PRAGMA user_version = 5", false}, AuthCase{"PRAGMA journal_mode = DELETE", false},
        AuthCase{"PRAGMA key = 'x'", false}, AuthCase{"PRAGMA rekey = 'x'", false},
        AuthCase{"PRAGMA cipher_version", false}, AuthCase{"PRAGMA cipher_log = '/tmp/x'", false},
        AuthCase{"PRAGMA cipher_log_level = DEBUG", false}, AuthCase{"PRAGMA writable_schema = 1", false}));

// The function name is matched without regard to case, as the two spellings of sqlcipher_export
// show, while ordinary functions, writes, transactions and schema changes stay allowed.
INSTANTIATE_TEST_SUITE_P(
    Statements, AuthorizerTable,
    ::testing::Values(AuthCase{"ATTACH DATABASE 'x.db' AS x", false}, AuthCase{"DETACH DATABASE x", false},
                      AuthCase{"SELECT sqlcipher_export('x')", false},
                      AuthCase{"SELECT SQLCipher_Export('x')", false},
                      AuthCase{"SELECT count(*), json_extract('{}', '$.a'), datetime('now') FROM t", true},
                      AuthCase{"INSERT INTO t(y) VALUES (1)", true}, AuthCase{"BEGIN IMMEDIATE", true},
                      AuthCase{"CREATE TABLE u(a)", true}, AuthCase{"DROP INDEX ti", true}));

TEST_F(KeyedConnection, HardeningLeavesNoRoomToAttach) {
  // Read before anything runs in internal mode, whose guard sets the limit
  // back to 0 on its way out and would hide a hardening that never did.
  auto c = open_served();
  // A new limit of -1 changes nothing and returns the present one.
  EXPECT_EQ(sqlite3_limit(c.get(), SQLITE_LIMIT_ATTACHED, -1), 0);
}

TEST_F(KeyedConnection, InternalModeLiftsTheAuthorizerAndAllowsTwoAttachments) {
  auto c = open_served();
  {
    InternalMode guard(c.get());
    EXPECT_TRUE(internal_mode.load());
    EXPECT_TRUE(run(c, "PRAGMA user_version"));
    ASSERT_TRUE(run(c, "ATTACH DATABASE '" + (home.base() / "a.db").string() + "' AS a KEY ''"));
    ASSERT_TRUE(run(c, "ATTACH DATABASE '" + (home.base() / "b.db").string() + "' AS b KEY ''"));
    // a and b take up the room for two, so c fails on SQLite's own limit and not on the
    // authorizer, as the error text shows.
    auto third = run(c, "ATTACH DATABASE '" + (home.base() / "c.db").string() + "' AS c KEY ''");
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().find("too many attached databases"), std::string::npos) << third.error();
    // Both are detached while the guard still stands, since DETACH is refused again once it ends.
    ASSERT_TRUE(run(c, "DETACH DATABASE a"));
    ASSERT_TRUE(run(c, "DETACH DATABASE b"));
  }
  EXPECT_FALSE(internal_mode.load());
  EXPECT_FALSE(prepare(c.get(), "PRAGMA user_version"));
  EXPECT_EQ(sqlite3_limit(c.get(), SQLITE_LIMIT_ATTACHED, -1), 0);
}

// Covers two early ways out of a guarded step: TRY_VOID returning an error and an exception
// unwinding the scope. Both rely on the guard's destructor; without it the connection would go on
// with the authorizer lifted.
TEST_F(KeyedConnection, InternalModeEndsWhenTheGuardedStepFails) {
  auto c = open_served();
  auto step = [&]() -> Result<void> {
    InternalMode guard(c.get());
    TRY_VOID(run(c, "SELECT * FROM no_such_table"));
    return {};
  };
  EXPECT_FALSE(step());
  try {
    InternalMode guard(c.get());
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(internal_mode.load());
  EXPECT_EQ(sqlite3_limit(c.get(), SQLITE_LIMIT_ATTACHED, -1), 0);
}

TEST_F(KeyedConnection, FailureTextsNameOffsetsAndParameterCounts) {
  auto c = open_served();
  auto bad = prepare(c.get(), "SELEC 1");
  ASSERT_FALSE(bad);
  // The offset counts from the start of the statement, where SELEC stands, hence 0.
  EXPECT_EQ(bad.error(), "near \"SELEC\": syntax error in SELEC 1 at offset 0");
  // Nothing is bound here, so 0 values meet 1 placeholder. SQLite by itself would treat the
  // unbound one as NULL and run the statement, so the count has to be compared explicitly.
  auto params = run(c, "SELECT ?");
  ASSERT_FALSE(params);
  EXPECT_EQ(params.error(), "Wrong number of parameters passed to query. Got 0, needed 1");
  // With no connection to ask for a message, the text is made from the code alone; SQLITE_BUSY is
  // 5.
  EXPECT_EQ(sqlite_failure_text(nullptr, SQLITE_BUSY), "Error code 5: database is locked");
}

}  // namespace
}  // namespace quenby::vault
