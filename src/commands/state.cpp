/*
 * Answers a pointer into the guarded optional, good only while the caller holds the lock;
 * autocommit off means a transaction is open.
 */
#include "commands/state.h"

namespace quenby {

Result<OpenDatabase*> open_database(std::optional<OpenDatabase>& db, const char* not_open) {
  if (!db) return fail(not_open);
  return &*db;
}

Result<OpenDatabase*> idle_database(std::optional<OpenDatabase>& db) {
  TRY_ASSIGN(OpenDatabase* open, open_database(db));
  if (!sqlite3_get_autocommit(open->connection.get())) return fail(kDatabaseBusy);
  return open;
}

}  // namespace quenby
