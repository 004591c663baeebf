// csv_line against the table of cases the page's CSV tests also hold the
// demo's engine to (frontend/ledger/csvCells.json): one set of rules for both.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/sql_bridge.h"

namespace quenby {
namespace {

class CsvLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(add_page_functions(db));
    std::ifstream in(std::string(QUENBY_SOURCE_DIR) + "/frontend/ledger/csvCells.json");
    ASSERT_TRUE(in) << "the table of cases is missing";
    cases = Json::parse(in);
    ASSERT_GT(cases.size(), 20u);
  }
  void TearDown() override { sqlite3_close(db); }

  // The text the statement answers, or its error.
  std::string answer(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    std::string out = "no row";
    if (sqlite3_step(st) == SQLITE_ROW) {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL" : std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    return out;
  }

  sqlite3* db = nullptr;
  Json cases;
};

TEST_F(CsvLine, WritesEachCaseAsItsCell) {
  for (const auto& c : cases)
    EXPECT_EQ(answer("SELECT csv_line(" + c["sql"].get<std::string>() + ")"), c["cell"].get<std::string>())
        << c["what"].get<std::string>();
}

TEST_F(CsvLine, JoinsARowsCellsWithCommas) {
  std::string values, line;
  for (const auto& c : cases) {
    values += (values.empty() ? "" : ", ") + c["sql"].get<std::string>();
    line += (line.empty() ? "" : ",") + c["cell"].get<std::string>();
  }
  EXPECT_EQ(answer("SELECT csv_line(" + values + ")"), line);
  EXPECT_EQ(answer("SELECT csv_line()"), "");
  EXPECT_EQ(answer("SELECT csv_line(NULL, NULL)"), ",");
  // Each row's line stands alone, though one buffer writes them all.
  EXPECT_EQ(answer("SELECT group_concat(csv_line(x, 'a,b'), '|') FROM (SELECT 1 AS x UNION ALL SELECT 22)"), "1,\"a,b\"|22,\"a,b\"");
}

}  // namespace
}  // namespace quenby
