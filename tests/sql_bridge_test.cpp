#include <gtest/gtest.h>

#include "commands/sql_bridge.h"
#include "support/test_support.h"
#include "vault/connection.h"

namespace quenby {
namespace {

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto out = vault::open_with_key(home.base() / "b.db", test::test_key(1), false);
    ASSERT_TRUE(out.ok());
    auto h = vault::harden_connection(std::move(out.connection));
    ASSERT_TRUE(h);
    conn = std::move(h).take();
  }
  Result<std::string> exec(const std::string& sql, const Json& params = Json::array()) {
    return bridge_execute(conn.get(), sql, sql_values_from_params(params));
  }
  Result<std::string> select(const std::string& sql, const Json& params = Json::array()) {
    return bridge_select(conn.get(), sql, sql_values_from_params(params));
  }
  test::TempDataHome home;
  vault::Connection conn;
};

TEST_F(Bridge, ParametersBindByTheirJsonKind) {
  // typeof() and the stored text show what each value was bound as.
  struct Case {
    const char* json;
    const char* type;
    const char* value;
  } cases[] = {
      {"null", "null", "null"},
      {"true", "integer", "1"},
      {"false", "integer", "0"},
      {"9223372036854775807", "integer", "9223372036854775807"},
      {"9223372036854775808", "real", "9.223372036854776e+18"},
      {"-9223372036854775808", "integer", "-9223372036854775808"},
      {"18446744073709551616", "real", "1.8446744073709552e+19"},
      {"1.5", "real", "1.5"},
      {"1e2", "real", "100.0"},
      {"\"12\"", "text", "\"12\""},
      {"[1,\"a\"]", "text", "\"[1,\\\"a\\\"]\""},
      {"{\"b\":1,\"a\":[2, 3]}", "text", "\"{\\\"a\\\":[2,3],\\\"b\\\":1}\""},
  };
  for (const auto& c : cases) {
    Json params = Json::array({Json::parse(c.json), Json::parse(c.json)});
    auto r = select("SELECT typeof(?) AS t, ? AS v", params);
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(*r, std::string("[{\"t\":\"") + c.type + "\",\"v\":" + c.value + "}]") << c.json;
  }
}

TEST_F(Bridge, ResultValuesAndRowShape) {
  ASSERT_TRUE(exec("CREATE TABLE v(i INTEGER, r REAL, t TEXT, b BLOB)"));
  ASSERT_TRUE(exec("INSERT INTO v VALUES (-7, 0.1, 'x', x'0102')"));
  ASSERT_TRUE(exec("INSERT INTO v VALUES (NULL, 1e999, CAST(x'ff41' AS TEXT), NULL)"));
  auto rows = select("SELECT i, r, t, b FROM v ORDER BY rowid");
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(*rows,
            "[{\"b\":null,\"i\":-7,\"r\":0.1,\"t\":\"x\"},"
            "{\"b\":null,\"i\":null,\"r\":null,\"t\":\"\xEF\xBF\xBD" "A\"}]");
  EXPECT_EQ(*select("SELECT 1 AS b, 2 AS a, 3 AS Z, 4 AS id2, 5 AS id"),
            "[{\"Z\":3,\"a\":2,\"b\":1,\"id\":5,\"id2\":4}]");
  EXPECT_EQ(*select("SELECT 1 AS x, 2 AS x"), "[{\"x\":2}]");
  EXPECT_EQ(*select("SELECT 1 WHERE 0"), "[]");
}

TEST_F(Bridge, ExecuteReportsChangesAndTheLastInsertId) {
  ASSERT_TRUE(exec("CREATE TABLE t(id INTEGER PRIMARY KEY, n)"));
  EXPECT_EQ(*exec("INSERT INTO t(n) VALUES (?), (?)", Json::array({1, 2})),
            "{\"rows_affected\":2,\"last_insert_id\":2}");
  EXPECT_EQ(*exec("UPDATE t SET n = n + 1"), "{\"rows_affected\":2,\"last_insert_id\":2}");
  // A query through execute runs to its end and changes nothing.
  EXPECT_EQ(*exec("SELECT 1"), "{\"rows_affected\":0,\"last_insert_id\":2}");
  // An insert sent through select takes effect and answers no rows.
  EXPECT_EQ(*select("INSERT INTO t(n) VALUES (9)"), "[]");
  EXPECT_EQ(*select("SELECT count(*) AS c FROM t"), "[{\"c\":3}]");
}

TEST_F(Bridge, OnlyTheFirstStatementRuns) {
  ASSERT_TRUE(exec("CREATE TABLE t(n); DROP TABLE t"));
  EXPECT_TRUE(select("SELECT * FROM t"));
}

TEST_F(Bridge, ParameterCountMustMatch) {
  auto none = exec("SELECT ?");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Wrong number of parameters passed to query. Got 0, needed 1");
  auto three = select("SELECT ?", Json::array({1, 2, 3}));
  ASSERT_FALSE(three);
  EXPECT_EQ(three.error(), "Wrong number of parameters passed to query. Got 3, needed 1");
}

TEST_F(Bridge, FailuresLeaveTheTransactionAndConnectionAsTheyWere) {
  ASSERT_TRUE(exec("CREATE TABLE t(n UNIQUE)"));
  ASSERT_TRUE(exec("BEGIN IMMEDIATE"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (1)"));
  auto again = exec("BEGIN IMMEDIATE");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "cannot start a transaction within a transaction");
  auto dup = exec("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: t.n");
  ASSERT_TRUE(exec("COMMIT"));
  EXPECT_EQ(*select("SELECT n FROM t"), "[{\"n\":1}]");
  auto refused = exec("PRAGMA user_version = 3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not authorized");
  EXPECT_TRUE(exec("PRAGMA foreign_keys = ON"));
  EXPECT_TRUE(exec("PRAGMA integrity_check"));
}

}  // namespace
}  // namespace quenby
