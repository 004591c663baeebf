#include "commands/sql_bridge.h"

#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

#include "base/utf8.h"
#include "commands/check_progress.h"
#include "commands/csv_line.h"
#include "commands/commands.h"
#include "vault/connection.h"

namespace quenby {

SqlValue json_to_sql_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return nullptr;
    case Json::value_t::boolean: return std::int64_t(v.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer: return v.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      std::uint64_t u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float: return v.get<double>();
    case Json::value_t::string: return v.get<std::string>();
    default: return json_text(v);  // arrays and objects: compact JSON, members byte-ordered
  }
}

std::vector<SqlValue> sql_values_from_params(const Json& params) {
  std::vector<SqlValue> out;
  out.reserve(params.size());
  for (const auto& p : params) out.push_back(json_to_sql_value(p));
  return out;
}

namespace {

Result<vault::Statement> prepare_and_bind(sqlite3* db, const std::string& sql,
                                          const std::vector<SqlValue>& values) {
  TRY_ASSIGN(vault::Statement st, vault::prepare(db, sql));
  sqlite3_stmt* s = st.get();
  int needed = sqlite3_bind_parameter_count(s);
  if (static_cast<long long>(values.size()) != needed)
    return fail(vault::param_count_text(static_cast<long long>(values.size()), needed));
  for (int i = 0; i < needed; ++i) {
    const SqlValue& v = values[static_cast<std::size_t>(i)];
    int rc;
    if (std::holds_alternative<std::nullptr_t>(v)) rc = sqlite3_bind_null(s, i + 1);
    else if (auto* n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(s, i + 1, *n);
    else if (auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(s, i + 1, *d);
    else {
      const auto& t = std::get<std::string>(v);
      rc = sqlite3_bind_text64(s, i + 1, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return fail(vault::sqlite_failure_text(db, rc));
  }
  return st;
}

// A row's members as the JSON library's object would hold them: in byte order
// of the names, a repeated name keeping its last column. Each key is written
// once per statement, with its colon.
struct Member {
  int column;
  std::string key;
};

std::vector<Member> row_members(sqlite3_stmt* s) {
  std::map<std::string, int> by_name;
  for (int i = 0, cols = sqlite3_column_count(s); i < cols; ++i) {
    const char* n = sqlite3_column_name(s, i);
    by_name.insert_or_assign(n ? n : "", i);
  }
  std::vector<Member> members;
  members.reserve(by_name.size());
  for (const auto& [name, column] : by_name) members.push_back({column, json_text(Json(name)) + ':'});
  return members;
}

// A text as the JSON library writes it: quotes, backslashes and control
// characters escaped, the rest as it stands. Escaped here in one pass over
// runs of plain bytes: the CSV export's pieces are long texts full of quotes
// and line ends, which the library's writer copied whole and then walked
// byte by byte. Text that is not UTF-8 still goes through the library, which
// replaces the bytes that are not.
void append_text(std::string& out, std::string_view t) {
  bool ascii = true;
  for (unsigned char c : t) ascii = ascii && c < 0x80;
  if (!ascii && !valid_utf8(t)) {
    out += json_text(Json(std::string(t)));
    return;
  }
  out += '"';
  std::size_t plain = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(t, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        const char code[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(code, sizeof code);
      }
    }
  }
  out.append(t, plain, t.size() - plain);
  out += '"';
}

void append_value(std::string& out, sqlite3_stmt* s, int i) {
  char buf[64];
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: {
      auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_column_int64(s, i))).ptr;
      out.append(buf, end);
      return;
    }
    case SQLITE_FLOAT: {
      double d = sqlite3_column_double(s, i);
      if (!std::isfinite(d)) break;
      // The library's own shortest form, so a number reads as it always has.
      out.append(buf, nlohmann::detail::to_chars(buf, buf + sizeof buf, d));
      return;
    }
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      append_text(out, std::string_view(p ? p : "", p ? static_cast<std::size_t>(sqlite3_column_bytes(s, i)) : 0));
      return;
    }
    default: break;  // NULL and BLOB
  }
  out += "null";
}

void js_number_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER: {
      char buf[24];
      auto end = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(sqlite3_value_int64(argv[0]))).ptr;
      sqlite3_result_text(ctx, buf, static_cast<int>(end - buf), SQLITE_TRANSIENT);
      return;
    }
    case SQLITE_FLOAT: {
      double d = sqlite3_value_double(argv[0]);
      if (!std::isfinite(d)) break;
      std::string text = js_number_text(d);
      sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return;
    }
    default: break;
  }
  sqlite3_result_null(ctx);
}

}  // namespace

std::string js_number_text(double v) {
  if (v == 0) return "0";  // -0 as well, as JavaScript writes it
  // The shortest digits that read back as v, the nearest of them to v:
  // "d.ddde-7" gives the digits and where the point goes.
  char buf[40];
  const char* end = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific).ptr;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // JavaScript's rule: k digits, the point after the n-th.
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  std::string out = v < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits.front();
    if (k > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

Result<void> add_page_functions(sqlite3* db) {
  int rc = sqlite3_create_function_v2(db, "js_number", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                      nullptr, js_number_function, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "csv_line", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    csv_line_function, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(vault::sqlite_failure_text(db, rc));
  return {};
}

Result<std::string> bridge_execute(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& values) {
  TRY_ASSIGN(vault::Statement st, prepare_and_bind(db, sql, values));
  sqlite3_stmt* s = st.get();
  std::uint64_t rows_affected = 0;
  int rc = sqlite3_step(s);
  if (rc == SQLITE_DONE) {
    rc = sqlite3_reset(s);
    if (rc != SQLITE_OK) return fail(vault::sqlite_failure_text(db, rc));
    rows_affected = static_cast<std::uint64_t>(sqlite3_changes64(db));
  } else if (rc == SQLITE_ROW) {
    // A query or an answering pragma: run it to its end, keep no rows.
    do rc = sqlite3_step(s);
    while (rc == SQLITE_ROW);
    if (rc != SQLITE_DONE) return fail(vault::sqlite_failure_text(db, rc));
  } else {
    return fail(vault::sqlite_failure_text(db, rc));
  }
  st.finalize();
  OrderedJson out;
  out["rows_affected"] = rows_affected;
  out["last_insert_id"] = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
  return json_text(out);
}

Result<std::string> bridge_select(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& values) {
  TRY_ASSIGN(vault::Statement st, prepare_and_bind(db, sql, values));
  sqlite3_stmt* s = st.get();
  // Written straight as text: a JSON object built per row cost more than
  // the statement itself on a long list.
  const std::vector<Member> members = row_members(s);
  std::string out = "[";
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(vault::sqlite_failure_text(db, rc));
    if (out.size() > 1) out += ',';
    out += '{';
    for (std::size_t m = 0; m < members.size(); ++m) {
      if (m > 0) out += ',';
      out += members[m].key;
      append_value(out, s, members[m].column);
    }
    out += '}';
  }
  out += ']';
  return out;
}

namespace commands {

namespace {

using BridgeStep = Result<std::string> (*)(sqlite3*, const std::string&, const std::vector<SqlValue>&);

Result<std::string> run_bridge(CommandContext& ctx, BridgeStep step) {
  TRY_ASSIGN(std::string sql, ctx.args.text("sql"));
  TRY_ASSIGN(const Json* params, ctx.args.array("params"));
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  TRY_ASSIGN(OpenDatabase* open, open_database(*db));
  sqlite3* conn = open->connection.get();
  std::vector<SqlValue> values = sql_values_from_params(*params);
  if (!is_integrity_check(sql)) return step(conn, sql, values);
  // The start waits on this one statement: its page hears how far it is.
  const App::CheckReports& often = ctx.app.check_reports();
  CheckWatch watch(conn, often.every_steps, std::chrono::milliseconds(often.gap_ms),
                   [&app = ctx.app, window = ctx.call.window](const CheckReport& r) {
                     app.events().send(window, kCheckEvent, check_report_json(r));
                   });
  return step(conn, sql, values);
}

}  // namespace

Result<std::string> db_execute(CommandContext& ctx) { return run_bridge(ctx, bridge_execute); }
Result<std::string> db_select(CommandContext& ctx) { return run_bridge(ctx, bridge_select); }

}  // namespace commands

}  // namespace quenby
