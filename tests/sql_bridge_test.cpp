/*
 * Runs SQL through the bridge on an encrypted, hardened vault connection and compares the JSON
 * text it answers. Small tests spell out the expected text; the large ones send the same statement
 * and values to bridge_select and to select_through_objects, a plain writer kept as the reference,
 * and demand identical bytes. The fixture opens a new database for each test and turns JSON
 * parameters into bound values on the way in. The number tests check js_number_text directly
 * first, then the same cases through SQL once js_number has been added to the connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "commands/sql_bridge.h"
#include "support/test_support.h"
#include "vault/connection.h"

namespace quenby {
namespace {

// The answer as it was written before, one JSON object per row through the
// library: every form of the rows must stay byte for byte what callers read.
std::string select_through_objects(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& values) {
  auto st = vault::prepare(db, sql);
  // A failed prepare comes back as text no JSON answer can equal, so the comparison fails and
  // shows the reason.
  if (!st) return "prepare: " + st.error();
  sqlite3_stmt* s = st->get();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const SqlValue& v = values[i];
    // SQLite numbers its parameters from 1, so values[0] goes to parameter 1.
    int at = static_cast<int>(i) + 1;
    if (std::holds_alternative<std::nullptr_t>(v)) sqlite3_bind_null(s, at);
    else if (auto* n = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(s, at, *n);
    else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(s, at, *d);
    else {
      const auto& t = std::get<std::string>(v);
      // Passing the length keeps zero bytes inside the text, and SQLITE_TRANSIENT makes SQLite
      // take its own copy.
      sqlite3_bind_text64(s, at, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
  int cols = sqlite3_column_count(s);
  Json rows = Json::array();
  while (sqlite3_step(s) == SQLITE_ROW) {
    Json row = Json::object();
    for (int i = 0; i < cols; ++i) {
      Json value;
      // The type is asked before any value is read, since reading a column in another form can
      // convert it and leave its type undefined.
      switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER: value = static_cast<std::int64_t>(sqlite3_column_int64(s, i)); break;
        case SQLITE_FLOAT: {
          double d = sqlite3_column_double(s, i);
          // JSON has no way to write infinity, so it becomes null.
          value = std::isfinite(d) ? Json(d) : Json(nullptr);
          break;
        }
        case SQLITE_TEXT: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          // The byte count is read after the text pointer, so it fits the UTF-8 form. It also
          // keeps text whole past a zero byte.
          value = std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
          break;
        }
        // NULL and blobs both fall through with value still null; a blob's bytes are not passed
        // on.
        default: break;
      }
      const char* n = sqlite3_column_name(s, i);
      // Assigning by name means a repeated column overwrites the earlier one, and the object keeps
      // its keys sorted. The bridge's own writer has to match both effects.
      row[n ? n : ""] = value;
    }
    rows.push_back(std::move(row));
  }
  return json_text(rows);
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto out = vault::open_with_key(home.base() / "b.db", test::test_key(1), false);
    ASSERT_TRUE(out.ok());
    // Hardening takes the connection over and hands it back on success, so conn is set only once
    // both steps have worked.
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
  // The new answer against the old writer's for the same statement and values.
  void same_as_before(const std::string& sql, const std::vector<SqlValue>& values = {}) {
    // The statement runs twice on one connection, once per writer. It has to be a query that
    // changes nothing and gives its rows in the same order both times.
    auto now = bridge_select(conn.get(), sql, values);
    ASSERT_TRUE(now) << sql << ": " << now.error();
    EXPECT_EQ(*now, select_through_objects(conn.get(), sql, values)) << sql;
  }
  // Declared before conn so that the connection is closed before the temporary folder goes away.
  test::TempDataHome home;
  vault::Connection conn;
};

// The limits of 64 bits decide integer or real: 9223372036854775807 stays an integer and one more
// becomes the real 9.223372036854776e+18. 1e2 is a real because of how it is written, although it
// is whole. Arrays and objects are bound as compact JSON text with sorted keys.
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
    // The value is given twice, once for typeof() and once to be read back, because the statement
    // has two parameters.
    Json params = Json::array({Json::parse(c.json), Json::parse(c.json)});
    auto r = select("SELECT typeof(?) AS t, ? AS v", params);
    ASSERT_TRUE(r) << c.json << ": " << r.error();
    EXPECT_EQ(*r, std::string("[{\"t\":\"") + c.type + "\",\"v\":" + c.value + "}]") << c.json;
  }
}

TEST_F(Bridge, ResultValuesAndRowShape) {
  ASSERT_TRUE(exec("CREATE TABLE v(i INTEGER, r REAL, t TEXT, b BLOB)"));
  ASSERT_TRUE(exec("INSERT INTO v VALUES (-7, 0.1, 'x', x'0102')"));
  // 1e999 overflows to infinity and reads back as null. The cast stores a byte that is not UTF-8,
  // ff, ahead of the letter A.
  ASSERT_TRUE(exec("INSERT INTO v VALUES (NULL, 1e999, CAST(x'ff41' AS TEXT), NULL)"));
  auto rows = select("SELECT i, r, t, b FROM v ORDER BY rowid");
  ASSERT_TRUE(rows) << rows.error();
  // The bad byte comes out as U+FFFD, the bytes EF BF BD, and the A after it is kept. The literal
  // is split there because a hex escape would otherwise take in the A as another digit.
  EXPECT_EQ(*rows,
            "[{\"b\":null,\"i\":-7,\"r\":0.1,\"t\":\"x\"},"
            "{\"b\":null,\"i\":null,\"r\":null,\"t\":\"\xEF\xBF\xBD" "A\"}]");
  // Keys come out in byte order, not in query order: capital Z before a, and id before id2.
  EXPECT_EQ(*select("SELECT 1 AS b, 2 AS a, 3 AS Z, 4 AS id2, 5 AS id"),
            "[{\"Z\":3,\"a\":2,\"b\":1,\"id\":5,\"id2\":4}]");
  EXPECT_EQ(*select("SELECT 1 AS x, 2 AS x"), "[{\"x\":2}]");
  EXPECT_EQ(*select("SELECT 1 WHERE 0"), "[]");
}

// SQLite's own change count keeps its old value after a plain query, yet the bridge must report 0
// for SELECT 1. The last insert id does stay: it is still 2 after the update and after the query.
TEST_F(Bridge, ExecuteReportsChangesAndTheLastInsertId) {
  ASSERT_TRUE(exec("CREATE TABLE t(id INTEGER PRIMARY KEY, n)"));
  EXPECT_EQ(*exec("INSERT INTO t(n) VALUES (?), (?)", Json::array({1, 2})),
            "{\"rows_affected\":2,\"last_insert_id\":2}");
  EXPECT_EQ(*exec("UPDATE t SET n = n + 1"), "{\"rows_affected\":2,\"last_insert_id\":2}");
  // A query through execute runs to its end and changes nothing.
  EXPECT_EQ(*exec("SELECT 1"), "{\"rows_affected\":0,\"last_insert_id\":2}");
  // An insert sent through select takes effect and answers no rows.
  EXPECT_EQ(*select("INSERT INTO t(n) VALUES (9)"), "[]");
  // The two rows from the first insert plus the one sent through select make three, which proves
  // that insert ran.
  EXPECT_EQ(*select("SELECT count(*) AS c FROM t"), "[{\"c\":3}]");
}

TEST_F(Bridge, OnlyTheFirstStatementRuns) {
  // The text after the first semicolon is neither run nor refused: the call succeeds and the table
  // is still there for the select below.
  ASSERT_TRUE(exec("CREATE TABLE t(n); DROP TABLE t"));
  EXPECT_TRUE(select("SELECT * FROM t"));
}

// Too few and too many are both errors. Without the check SQLite would treat an unbound parameter
// as NULL and give a wrong answer quietly.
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
  // The refused BEGIN must leave the open transaction alone, and the duplicate insert after it may
  // undo no more than itself.
  auto again = exec("BEGIN IMMEDIATE");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "cannot start a transaction within a transaction");
  auto dup = exec("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "UNIQUE constraint failed: t.n");
  // COMMIT succeeds only if the transaction is still open after both failures; the row from before
  // them is then the one left.
  ASSERT_TRUE(exec("COMMIT"));
  EXPECT_EQ(*select("SELECT n FROM t"), "[{\"n\":1}]");
  auto refused = exec("PRAGMA user_version = 3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "not authorized");
  EXPECT_TRUE(exec("PRAGMA foreign_keys = ON"));
  EXPECT_TRUE(exec("PRAGMA integrity_check"));
}

// An identifier for SQL text: quoted, its quotes doubled.
std::string sql_name(const std::string& name) {
  // The name quo"te becomes "quo""te", which SQL reads back as the original.
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

TEST_F(Bridge, RowsAreWrittenAsTheObjectsWereForHostileValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // Values at the edges of each form: both ends of 64-bit integers, negative zero, subnormal reals
  // and infinities. The texts cover control characters and broken UTF-8, such as the overlong C0
  // 80, the surrogate ED A0 80, F4 90 80 80 past the last code point, and sequences cut off at the
  // end or before more text.
  const std::vector<SqlValue> values = {
      nullptr, std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(), 0.0, -0.0, 0.1, 1.0 / 3, -1.5e-7, 100.0, 1e15, 1e16, 1e17, 1e21,
      1e22, 123456789012345680000.0, 5e-324, 2.2250738585072014e-308, 1e-320,
      std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 4.35, 0.30000000000000004,
      inf, -inf, std::string(""), std::string("plain"), std::string("quote \" and \\ back"),
      std::string("\b\t\n\f\r\x01\x1f\x7f"), std::string("nul\0inside", 10), std::string("unit\x1f" "sep"), std::string("\0", 1),
      std::string("ប៉ារ៉ាសេតាមុល ៥០០ មីលីក្រាម"), std::string("emoji \xF0\x9F\x92\x8A ok"), std::string("\xFF"),
      std::string("a\xFF" "b"), std::string("\xC0\x80"), std::string("\xED\xA0\x80"), std::string("cut \xE1\x9E"),
      std::string("\xE1\x9E cut"), std::string("\xF4\x90\x80\x80"), std::string("\x80 lone"),
      std::string("\xF0\x9F\x92"), std::string("\xE1\x9E\x80\xFF\xE1\x9E\x81\n"), std::string(5000, 'x'),
      std::string("\xEF\xBB\xBF bom"), std::string("\xF8\x88\x80\x80\x80"),
  };
  // Each value alone in a column, its type as bound, then all in one row.
  for (const auto& v : values) same_as_before("SELECT ? AS v", {v});
  std::string all = "SELECT ";
  // Builds "SELECT ? AS c0, ? AS c1" and so on, one column per value in list order, to catch a
  // value that spoils its neighbours.
  for (std::size_t i = 0; i < values.size(); ++i) all += (i ? ", ? AS c" : "? AS c") + std::to_string(i);
  same_as_before(all, values);
  // What a stored row gives back: blobs, NULL, a NaN the engine keeps as NULL, texts cast from bytes.
  ASSERT_TRUE(exec("CREATE TABLE h(i INTEGER, r REAL, t TEXT, b BLOB)"));
  // x'610062' is an a, a zero byte and a b, so a writer that stopped at the zero would lose the b.
  // SQLite gives NULL for the division by zero.
  ASSERT_TRUE(exec("INSERT INTO h VALUES (1, 0.5, 'x', x'00ff'), (NULL, 1e999, CAST(x'ff41' AS TEXT), ''),"
                   " (-0, -1e999, CAST(x'610062' AS TEXT), x''), (9, 0.0 / 0.0, NULL, zeroblob(3))"));
  same_as_before("SELECT * FROM h ORDER BY rowid");
  same_as_before("SELECT * FROM h WHERE 0");
  same_as_before("SELECT 1 WHERE 0");
  // Column names: byte order, case, repeats (the later one kept), unicode, escapes, bytes that are not UTF-8.
  same_as_before("SELECT 1 AS b, 2 AS a, 3 AS Z, 4 AS id2, 5 AS id, 6 AS \"\", 7 AS \"é\", 8 AS \"e\", 9 AS \"~\"");
  // Here the single row holds x as 4 and y as 5, the last value given under each name.
  same_as_before("SELECT 1 AS x, 2 AS x, 3 AS y, 4 AS x, 5 AS y");
  // The names FF and FE differ as bytes but both turn into U+FFFD when written. Repeats must
  // therefore be found on the raw names, or one of these two columns would be lost.
  same_as_before("SELECT 1 AS " + sql_name("ឈ្មោះ") + ", 2 AS " + sql_name("quo\"te") + ", 3 AS " + sql_name("tab\tnl\n") +
                 ", 4 AS " + sql_name("back\\") + ", 5 AS " + sql_name("\xFF") + ", 6 AS " + sql_name("\xFE") + ", 7 AS " +
                 sql_name("\xE1\x9E"));
  same_as_before("SELECT 1, 'a', 1 + 1, NULL, x'00'");
  // Many columns, some names repeated, over many rows.
  std::string wide = "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 300) SELECT ";
  // The names wrap at 97, so columns 97 to 119 repeat col0 to col22. Column 97 is n / 7.0, for
  // example, and must replace column 0, which is n * 0.
  for (int i = 0; i < 120; ++i) {
    if (i) wide += ", ";
    // The four kinds take turns by column: integer, real, text and NULL.
    wide += i % 4 == 0 ? "n * " + std::to_string(i) : i % 4 == 1 ? "n / 7.0" : i % 4 == 2 ? "'t' || n" : "NULL";
    wide += " AS col" + std::to_string(i % 97);
  }
  same_as_before(wide + " FROM k");
}

TEST_F(Bridge, RowsAreWrittenAsTheObjectsWereForRandomValues) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937_64 rng(20261217);
  // A plain remainder is used because the standard distributions may give different numbers in
  // different libraries.
  auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
  // Bytes weighted toward those a writer gets wrong: controls, quotes, lead and continuation bytes.
  const std::string awkward = std::string("\0\x01\x1f \"\\/aZ~\x7f\x80\xbf\xc0\xc2\xdf\xe0\xe1\xed\xef\xf0\xf4\xf5\xff", 27);
  const char* const whole[] = {"ក", "្", "រ", "é", "\xF0\x9F\x92\x8A"};
  auto text = [&] {
    std::string t;
    // Builds zero to eleven pieces, about a third of them whole characters, so that good UTF-8
    // often sits right beside broken bytes.
    for (std::size_t n = pick(12); n > 0; --n) {
      if (pick(3) == 0) t += whole[pick(std::size(whole))];
      else t += awkward[pick(awkward.size())];
    }
    return t;
  };
  auto value = [&]() -> SqlValue {
    switch (pick(5)) {
      case 0: return nullptr;
      case 1: return static_cast<std::int64_t>(rng());
      case 2: {
        // Random bits cover the whole range of doubles, including infinities and NaN, which SQLite
        // stores as NULL.
        std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      // Gives everyday amounts with up to two decimals, from -10000.00 to 9999.99, which random
      // bits would hardly ever produce.
      case 3: return static_cast<double>(static_cast<std::int64_t>(rng() % 2000000) - 1000000) / 100.0;
      default: return text();
    }
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<SqlValue> values;
    std::string sql = "SELECT ";
    for (std::size_t c = 1 + pick(8); c > 0; --c) {
      if (!values.empty()) sql += ", ";
      // Three names in four come from five letters, so repeats within a row of up to eight columns
      // are common.
      std::string name = pick(4) == 0 ? text() : std::string(1, "abcAB"[pick(5)]);
      // SQLite stops reading a statement at a zero byte, so one inside a name would cut the query
      // short.
      name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
      sql += "? AS " + sql_name(name);
      values.push_back(value());
    }
    // Several rows of the same columns: the one select, then more through UNION ALL.
    std::string rows = sql;
    std::vector<SqlValue> all = values;
    // Adds up to two more rows. A compound select takes its column names from the first part, so
    // the added parts need none, but they need the same number of columns.
    for (std::size_t r = pick(3); r > 0; --r) {
      rows += " UNION ALL SELECT ?";
      // Values are appended in the order their question marks are written, since binding goes by
      // position.
      all.push_back(value());
      for (std::size_t k = 1; k < values.size(); ++k) {
        rows += ", ?";
        all.push_back(value());
      }
    }
    same_as_before(rows, all);
  }
}

// The page's own cases of js_number (its test holds each text to String()), read by both sides.
Json js_number_cases() {
  std::ifstream in(std::filesystem::path(QUENBY_SOURCE_DIR) / "frontend" / "test" / "jsNumberCases.json");
  return Json::parse(in);
}

TEST(JsNumber, WritesEachRealOfThePagesCasesAsItsStringDoes) {
  const Json cases = js_number_cases();
  // Guards against a cut-down case file, with which the loop below would pass while testing next
  // to nothing.
  ASSERT_GT(cases.at("reals").size(), 20u);
  for (const Json& c : cases.at("reals")) EXPECT_EQ(js_number_text(c.at(0).get<double>()), c.at(1).get<std::string>()) << c.dump();
}

TEST(JsNumber, EveryTextReadsBackAsItsReal) {
  std::mt19937_64 rng(20260301);
  std::vector<double> reals;
  // Covers each power of two a double can hold, from the smallest subnormal to 2^1023, 2098 values
  // in all. Random bit patterns then fill the list to 60000.
  for (int e = -1074; e <= 1023; ++e) reals.push_back(std::ldexp(1.0, e));
  while (reals.size() < 60000) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Infinity and NaN are left out: NaN is not equal even to itself, so it could not pass the
    // comparison.
    if (std::isfinite(d)) reals.push_back(d);
  }
  for (double x : reals) {
    for (double v : {x, -x}) {
      const std::string text = js_number_text(v);
      // The value must come back exactly, with no tolerance, so the text needs enough digits to
      // single out one double.
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
  }
}

TEST_F(Bridge, JsNumberAnswersARealsTextAnIntegersDigitsAndNullForAnythingElse) {
  // Has to come before the selects, as js_number is not one of SQLite's built-in functions.
  ASSERT_TRUE(add_page_functions(conn.get()));
  const Json cases = js_number_cases();
  for (const Json& c : cases.at("reals")) {
    // get<double>() makes the parameter a real even when the case file writes a whole number,
    // which would otherwise be bound as an integer.
    auto got = select("SELECT js_number(?) AS v", Json::array({c.at(0).get<double>()}));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(Json::parse(*got).at(0).at("v"), c.at(1)) << c.dump();
  }
  for (const Json& c : cases.at("values")) {
    // These cases are SQL expressions, put into the statement as text so that each argument keeps
    // the type SQL gives it. A bound parameter could not carry a blob.
    auto got = select("SELECT js_number(" + c.at(0).get<std::string>() + ") AS v");
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(Json::parse(*got).at(0).at("v"), c.at(1)) << c.dump();
  }
}

}  // namespace
}  // namespace quenby
