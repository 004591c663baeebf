// One side of the SQLCipher compatibility test: built once against the
// patched amalgamation and once against the package's pristine copy, so each
// build can write, rekey and read a file the other made.
//   write FILE KEYHEX FROM COUNT   adds rows FROM..FROM+COUNT-1 (creates the table)
//   rekey FILE KEYHEX NEWKEYHEX
//   read FILE KEYHEX               prints both checks' reports and every row
//   check FILE KEYHEX              prints both checks' reports and the journal mode
// Keys are raw 32-byte keys in hex, as the program keys its files.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int die(sqlite3* db, const std::string& what) {
  std::fprintf(stderr, "compat_tool: %s: %s\n", what.c_str(), db ? sqlite3_errmsg(db) : "?");
  sqlite3_close(db);
  return 1;
}

sqlite3* open_keyed(const char* path, const char* hex) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return db;
  std::string pragma = std::string("PRAGMA key = \"x'") + hex + "'\"";
  sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
  return db;
}

// Prints every row of a statement, one line each, columns separated by '|'.
bool print_rows(sqlite3* db, const char* sql, const char* label) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::printf("%s", label);
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      std::printf("%s%s", c ? "|" : " ", t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    std::printf("\n");
  }
  sqlite3_finalize(st);
  return rc == SQLITE_DONE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string cmd = argv[1];
  sqlite3* db = open_keyed(argv[2], argv[3]);
  if (!db) return die(db, "open");
  if (cmd == "write" && argc == 6) {
    // Rows of a few hundred bytes and a blob every tenth row, so the table
    // spans many pages and overflow pages.
    const char* sql =
        "CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, name TEXT, note TEXT, pic BLOB);"
        "CREATE INDEX IF NOT EXISTS t_name ON t(name);"
        "BEGIN;"
        "WITH RECURSIVE c(i) AS (SELECT ?1 UNION ALL SELECT i + 1 FROM c WHERE i < ?1 + ?2 - 1) "
        "INSERT INTO t SELECT i, 'item ' || i, replace(hex(zeroblob(100 + i % 150)), '0', 'n'), "
        "CASE WHEN i % 10 = 0 THEN zeroblob(5000 + i) END FROM c;"
        "COMMIT;";
    const char* tail = sql;
    while (*tail) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, tail, -1, &st, &tail) != SQLITE_OK) return die(db, "write");
      if (!st) break;
      sqlite3_bind_int64(st, 1, std::stoll(argv[4]));
      sqlite3_bind_int64(st, 2, std::stoll(argv[5]));
      int rc = sqlite3_step(st);
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE && rc != SQLITE_ROW) return die(db, "write");
    }
  } else if (cmd == "rekey" && argc == 5) {
    std::string pragma = std::string("PRAGMA rekey = \"x'") + argv[4] + "'\"";
    if (sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return die(db, "rekey");
  } else if (cmd == "read" && argc == 4) {
    if (!print_rows(db, "PRAGMA cipher_integrity_check", "cipher_integrity_check")) return die(db, "read");
    if (!print_rows(db, "PRAGMA integrity_check", "integrity_check")) return die(db, "read");
    if (!print_rows(db, "SELECT id, name, length(note), hex(substr(note, -3)), length(pic), hex(substr(pic, -2)) FROM t ORDER BY id",
                    "row"))
      return die(db, "read");
  } else if (cmd == "check" && argc == 4) {
    if (!print_rows(db, "PRAGMA cipher_integrity_check", "cipher_integrity_check") ||
        !print_rows(db, "PRAGMA integrity_check", "integrity_check") || !print_rows(db, "PRAGMA journal_mode", "journal_mode"))
      return die(db, "check");
  } else {
    sqlite3_close(db);
    return 2;
  }
  return sqlite3_close(db) == SQLITE_OK ? 0 : 1;
}
