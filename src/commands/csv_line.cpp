/*
 * Writes a row of SQL values as one CSV line: the SQL function walks its arguments, and each value
 * is appended by its storage type to a buffer that SQLite then copies.
 */
#include "commands/csv_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "commands/sql_bridge.h"

namespace quenby {

namespace {

bool starts_formula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

void append_text_cell(std::string& out, std::string_view t) {
  // The guard goes inside the quotes: =A1,"x" becomes "'=A1,""x""". Numbers do not pass here, so
  // an integer -5 stays bare while the text -5 gets the mark.
  const bool guard = !t.empty() && starts_formula(t.front());
  if (t.find_first_of("\",\n\r") == std::string_view::npos) {
    if (guard) out += '\'';
    out += t;
    return;
  }
  out += '"';
  if (guard) out += '\'';
  // Each pass copies up to and including the next quote, then adds its double; the last copies the
  // tail.
  for (std::size_t from = 0;;) {
    std::size_t quote = t.find('"', from);
    out.append(t, from, quote == std::string_view::npos ? std::string_view::npos : quote + 1 - from);
    if (quote == std::string_view::npos) break;
    out += '"';
    from = quote + 1;
  }
  out += '"';
}

}  // namespace

void append_csv_cell(std::string& out, sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
      // The longest 64-bit integer takes 20 characters with its sign.
      char buf[24];
      auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_value_int64(v))).ptr;
      out.append(buf, end);
      return;
    }
    case SQLITE_FLOAT: {
      double d = sqlite3_value_double(v);
      if (std::isfinite(d)) out += js_number_text(d);
      return;
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
      // The length is asked after the text, because fetching the text may convert it to UTF-8 and
      // change its size.
      append_text_cell(out, std::string_view(p ? p : "", p ? static_cast<std::size_t>(sqlite3_value_bytes(v)) : 0));
      return;
    }
    default: return;  // NULL and BLOB
  }
}

void csv_line_function(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // One buffer per thread: a piece calls this once for each of thousands of rows.
  thread_local std::string line;
  line.clear();
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ',';
    append_csv_cell(line, argv[i]);
  }
  // SQLite must take its own copy: the next call on this thread overwrites the buffer.
  sqlite3_result_text64(ctx, line.data(), line.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace quenby
