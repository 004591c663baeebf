#pragma once
// Runs the page's SQL on the open connection (db_execute, db_select),
// mapping JSON values to SQL values and rows back to JSON objects.
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "commands/command.h"

namespace quenby {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

SqlValue json_to_sql_value(const Json& v);
std::vector<SqlValue> sql_values_from_params(const Json& params);

// The ExecOutcome as compact JSON: {"rows_affected":N,"last_insert_id":N}.
Result<std::string> bridge_execute(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& values);
// The rows as a compact JSON array of objects keyed by column name.
Result<std::string> bridge_select(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& values);

// A number as the page's JavaScript writes it (String(n)): the fewest digits
// that read back as the same double, laid out as JavaScript lays them out.
std::string js_number_text(double v);
// The SQL functions the page's statements may call beside SQLite's own:
// js_number(x), x's text by js_number_text for a real, NULL for an infinity
// or anything that is not a number; an integer as its digits; and
// csv_line(a, b, ...), the values as one CSV line (commands/csv_line.h).
Result<void> add_page_functions(sqlite3* db);

}  // namespace quenby
