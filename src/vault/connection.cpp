#include "vault/connection.h"

#include <sodium.h>

#include <mutex>

#include "helpers/hex.h"

namespace quenby::vault {

// Not tied to one connection: while it is set, the authorizer lets statements on every connection
// through.
std::atomic<bool> internal_mode{false};

// sqlite3_close refuses to close while statements remain, so they are finalized first. Any
// statement handle still held elsewhere is invalid afterwards.
void Connection::close() {
  if (!db_) return;
  // Finalize whatever is still prepared, then close; a failure is ignored.
  while (sqlite3_stmt* s = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(s);
  sqlite3_close(db_);
  db_ = nullptr;
}

std::string sqlite_failure_text(sqlite3* db, int rc, const std::string* sql) {
  if (!db) {
    int code = rc;
    return "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code);
  }
  std::string msg = sqlite3_errmsg(db);
  // The low byte is the primary code, so extended codes match too. The offset is -1 when SQLite
  // cannot place the error; otherwise the text reads like "no such column: x in SELECT x at offset
  // 7".
  if (sql && (rc & 0xff) == SQLITE_ERROR) {
    int off = sqlite3_error_offset(db);
    if (off >= 0) return msg + " in " + *sql + " at offset " + std::to_string(off);
  }
  return msg;
}

std::string param_count_text(long long got, long long needed) {
  return "Wrong number of parameters passed to query. Got " + std::to_string(got) + ", needed " +
         std::to_string(needed);
}

// Compiles only the first statement of the text; whatever follows it is ignored.
Result<Statement> prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    if (s) sqlite3_finalize(s);
    return fail(sqlite_failure_text(db, rc, &sql));
  }
  // An empty text or one holding only a comment compiles to nothing.
  if (!s) return fail("the SQL text holds no statement");
  return Statement(s);
}

// Doubles inner quotes, so a"b becomes "a""b" and the name cannot end the identifier early.
std::string quoted_identifier(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q.push_back('"');
    q.push_back(c);
  }
  q.push_back('"');
  return q;
}

Result<void> run_statement(sqlite3* db, const std::string& sql) {
  TRY_ASSIGN(Statement st, prepare(db, sql));
  int params = sqlite3_bind_parameter_count(st.get());
  // SQLite would run unbound parameters as NULL, so a statement that has some is refused.
  if (params != 0) return fail(param_count_text(0, params));
  for (;;) {
    int rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW) continue;
    if (rc == SQLITE_DONE) return {};
    return fail(sqlite_failure_text(db, rc));
  }
}

std::string open_failure_text(const OpenFailure& f) {
  if (std::holds_alternative<WrongKey>(f)) return "the key does not open this database";
  if (std::holds_alternative<NoCipher>(f))
    return "this copy of Quenby was built without its encryption library; reinstall it";
  return std::get<OpenFailed>(f).text;
}

namespace {

// Trial keys that do not fit must stay quiet: SQLCipher would otherwise log
// an error on the standard error stream for each one.
void quiet_cipher_log(sqlite3* db) {
  static std::once_flag once;
  std::call_once(once, [db] { (void)run_statement(db, "PRAGMA cipher_log_level = NONE"); });
}

// Overwrites its text on destruction, so the key literal does not linger in freed memory.
class WipedText {
 public:
  explicit WipedText(std::string s) : s_(std::move(s)) {}
  ~WipedText() { sodium_memzero(s_.data(), s_.size()); }
  const std::string& get() const { return s_; }

 private:
  std::string s_;
};

}  // namespace

OpenOutcome open_with_key(const std::filesystem::path& path, const platform::SecretKey& key,
                          bool read_only) {
  OpenOutcome out;
  // NOMUTEX leaves out SQLite's own locking: two threads must not use the connection at the same
  // time. Without read_only, a missing file is created.
  int flags = read_only ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)
                        : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // sqlite3_open_v2 usually yields a handle even on failure, and that handle must be closed too,
  // so conn takes it before rc is examined.
  Connection conn(raw);
  if (rc != SQLITE_OK) {
    std::string cause = sqlite_failure_text(raw, rc);
    if ((rc & 0xff) == SQLITE_CANTOPEN) cause += ": " + path.string();
    out.failure = OpenFailed{"opening " + path.string() + ": " + cause};
    return out;
  }
  // Needed for the SQLITE_READONLY_ROLLBACK tests below; the plain code would only say
  // SQLITE_READONLY.
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  quiet_cipher_log(raw);

  {
    // This does not test the key: a wrong one shows only at the first read below. The failure
    // leaves out the cause, whose text can quote the statement and with it the key.
    WipedText stmt("PRAGMA key = \"" + key_literal(key) + "\"");
    if (!run_statement(raw, stmt.get())) {
      out.failure = OpenFailed{"the database key could not be applied"};
      return out;
    }
  }

  {
    auto st = prepare(raw, "PRAGMA cipher_version");
    bool have = false;
    if (st && sqlite3_bind_parameter_count(st->get()) == 0 && sqlite3_step(st->get()) == SQLITE_ROW &&
        sqlite3_column_type(st->get(), 0) == SQLITE_TEXT)
      have = true;
    if (!have) {
      out.failure = NoCipher{};
      return out;
    }
  }

  {
    // Counting the schema's entries forces a read of the first page, which a wrong key turns into
    // SQLITE_NOTADB. A new, empty database has nothing to decrypt, so any key passes.
    const std::string sql = "SELECT count(*) FROM sqlite_master";
    sqlite3_stmt* s = nullptr;
    // Prepared directly rather than through prepare, because the result code is needed and not
    // just its text.
    rc = sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr);
    Statement st(s);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) rc = SQLITE_OK;
      else if (rc == SQLITE_DONE) rc = SQLITE_ERROR;
    }
    if (rc != SQLITE_OK && !(read_only && rc == SQLITE_READONLY_ROLLBACK)) {
      if ((rc & 0xff) == SQLITE_NOTADB) out.failure = WrongKey{};
      else out.failure = OpenFailed{"reading the database: " + sqlite_failure_text(raw, rc)};
      return out;
    }
  }
  if (rc == SQLITE_READONLY_ROLLBACK) {
    // A crash mid-write left a hot journal, which only a writer may roll
    // back; a reader cannot read past it.
    conn.close();
    // Recurses at most once, since with read_only false the check above returns on every error.
    // The caller then holds a writable connection although it asked for a reader.
    return open_with_key(path, key, false);
  }
  out.connection = std::move(conn);
  return out;
}

Result<Connection> harden_connection(Connection conn) {
  sqlite3* db = conn.get();
  int rc = sqlite3_busy_timeout(db, 5000);
  if (rc != SQLITE_OK) return fail(sqlite_failure_text(db, rc));
  (void)run_statement(db, "PRAGMA journal_mode = WAL");
  TRY_VOID(run_statement(db, "PRAGMA synchronous = NORMAL"));
  // Every page that misses the cache is decrypted and its HMAC checked again:
  // with SQLite's 2 MB the start's integrity check read each page about four
  // times. The figure is what the benchmarks showed best for its memory.
  (void)run_statement(db, "PRAGMA cache_size = -" + std::to_string(kServingCacheKiB));
  (void)run_statement(db, "PRAGMA trusted_schema = OFF");
  sqlite3_set_authorizer(db, sql_authorizer, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  return conn;
}

namespace {

bool ascii_ws_or_unicode_ws(const std::u32string& s, std::size_t i) {
  char32_t c = s[i];
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes UTF-8 (invalid sequences become U+FFFD) and lower-cases A-Z only.
std::u32string lowercase_arg(const char* arg) {
  std::u32string out;
  if (!arg) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(arg);
  while (*p) {
    unsigned char c = *p;
    char32_t cp;
    int need;
    // C0, C1 and F5 to FF can never start a valid sequence and fall through to the last branch.
    if (c < 0x80) { cp = c; need = 0; }
    else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; need = 1; }
    else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0F; need = 2; }
    else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07; need = 3; }
    else { out.push_back(0xFFFD); ++p; continue; }
    const unsigned char* q = p + 1;
    bool ok = true;
    for (int i = 0; i < need; ++i) {
      // The terminating NUL is no continuation byte, so a sequence cut short at the end stops here
      // without reading past it.
      if ((q[i] & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (q[i] & 0x3F);
    }
    // Refuses overlong forms and surrogates; the next line does the same for four bytes and caps
    // the value at U+10FFFF.
    if (ok && need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok && need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
    // Steps over one byte only, so what follows is read afresh: E2 41 gives U+FFFD and then "a".
    if (!ok) { out.push_back(0xFFFD); ++p; continue; }
    if (cp >= 'A' && cp <= 'Z') cp += 32;
    out.push_back(cp);
    p = q + need;
  }
  return out;
}

// Strips white space, then quotes, until a round changes nothing, because the two can be nested.
// From "␠'on'␠" in double quotes the first round leaves ␠'on'␠ and the second leaves on.
std::u32string trim_value(std::u32string v) {
  for (;;) {
    std::size_t b = 0, e = v.size();
    while (b < e && ascii_ws_or_unicode_ws(v, b)) ++b;
    while (e > b && ascii_ws_or_unicode_ws(v, e - 1)) --e;
    while (b < e && (v[b] == U'\'' || v[b] == U'"')) ++b;
    while (e > b && (v[e - 1] == U'\'' || v[e - 1] == U'"')) --e;
    std::u32string t = v.substr(b, e - b);
    if (t == v) return t;
    v = std::move(t);
  }
}

bool one_of(const std::u32string& v, std::initializer_list<const char32_t*> list) {
  for (auto* s : list)
    if (v == s) return true;
  return false;
}

}  // namespace

int sql_authorizer(void*, int action, const char* arg1, const char* arg2, const char*, const char*) {
  if (internal_mode.load()) return SQLITE_OK;
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return SQLITE_DENY;
    case SQLITE_PRAGMA: {
      std::u32string name = lowercase_arg(arg1);
      bool has_value = arg2 != nullptr;
      std::u32string value = has_value ? trim_value(lowercase_arg(arg2)) : std::u32string();
      if (one_of(name, {U"table_info", U"table_xinfo", U"index_list", U"index_info", U"index_xinfo",
                        U"foreign_key_list", U"foreign_key_check", U"integrity_check",
                        U"quick_check"}))
        return SQLITE_OK;
      if (name == U"foreign_keys") {
        // SQLite reads a value it does not know exactly (" on", "\"yes\"")
        // as off, so the value must also be on as it stands, untrimmed.
        static constexpr std::initializer_list<const char32_t*> kOn = {U"1", U"on", U"yes", U"true"};
        return (!has_value || (one_of(value, kOn) && one_of(lowercase_arg(arg2), kOn))) ? SQLITE_OK : SQLITE_DENY;
      }
      // May be read or turned off, never on. The trimmed value is enough here, since a spelling
      // SQLite does not recognise also counts as off.
      if (name == U"trusted_schema")
        return (!has_value || one_of(value, {U"0", U"no", U"off", U"false"})) ? SQLITE_OK : SQLITE_DENY;
      return SQLITE_DENY;
    }
    case SQLITE_FUNCTION:
      return lowercase_arg(arg2) == U"sqlcipher_export" ? SQLITE_DENY : SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

// Lifts the authorizer's refusals and allows two attached databases on db. The flag is no counter,
// so these objects must not overlap: the first to end switches the mode off for the others.
InternalMode::InternalMode(sqlite3* db) : db_(db) {
  internal_mode.exchange(true);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 2);
}

InternalMode::~InternalMode() {
  // Sets the limit of a hardened connection, 0, rather than the value found at construction; db
  // must still be open here.
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  internal_mode.exchange(false);
}

}  // namespace quenby::vault
