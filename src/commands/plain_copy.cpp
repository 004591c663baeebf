/*
 * Makes an unencrypted copy of the open encrypted database for an older schema, and deletes such
 * copies once they are old enough. The export command keeps the database lock from the export to
 * the final move. The copy grows under a temporary name, where it is checked, rolled back, checked
 * again and flushed; only then does it get its lasting name, so a failed step never leaves a
 * half-made file under that name. The clean-up finds copies by name alone and takes no lock.
 */
#include "commands/plain_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <system_error>

#include "commands/backups.h"
#include "commands/commands.h"
#include "commands/owner_gate.h"
#include "helpers/db_files.h"
#include "platform/files.h"
#include "vault/connection.h"
#include "vault/export.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

// The export and the clean-up share this prefix: copies written under another one would not be
// found by the clean-up.
constexpr std::string_view kCopyPrefix = "quenby-UNENCRYPTED-";
// A copy at migration 8 or lower needs no undoing, one at 9 has it undone, and one at 10 or higher
// is refused.
constexpr std::int64_t kLastUndoableMigration = 9;

// Migration 9: the audit log's hash chain and the close-of-day seal.
constexpr const char* kUndoMigration9 =
    "BEGIN; DELETE FROM schema_migrations WHERE id = 9; "
    "ALTER TABLE audit_log DROP COLUMN prev_hash; "
    "ALTER TABLE audit_log DROP COLUMN hash; "
    "ALTER TABLE cash_sessions DROP COLUMN close_seal; "
    "ALTER TABLE cash_sessions DROP COLUMN close_seal_id; "
    "ALTER TABLE cash_sessions DROP COLUMN close_seal_hash; COMMIT;";

// MAX over an empty table is NULL, which COALESCE turns into 0, so a database with no recorded
// migrations counts as older than 9.
Result<std::int64_t> highest_migration(sqlite3* db) {
  TRY_ASSIGN(vault::Statement st, vault::prepare(db, "SELECT COALESCE(MAX(id), 0) FROM schema_migrations"));
  int rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW) return fail(vault::sqlite_failure_text(db, rc));
  return static_cast<std::int64_t>(sqlite3_column_int64(st.get(), 0));
}

// One step is enough: SQLite answers a sound database with the single row "ok", and a damaged one
// with its problems, the first of which goes into the error. A null text becomes "", which the
// caller also treats as a failure.
Result<std::string> first_integrity_row(sqlite3* db) {
  TRY_ASSIGN(vault::Statement st, vault::prepare(db, "PRAGMA integrity_check"));
  int rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW) return fail(vault::sqlite_failure_text(db, rc));
  const unsigned char* text = sqlite3_column_text(st.get(), 0);
  return std::string(text ? reinterpret_cast<const char*>(text) : "");
}

// Steps 9 to 12 of the copy, all on "backup.partial".
Result<void> write_checked_copy(sqlite3* db, const fs::path& temp) {
  TRY_VOID(vault::export_with_key(db, temp, vault::KeyText::plain()));
  TRY_VOID(vault::check_plain_copy(db, temp));
  TRY_VOID(rollback_copy(temp));
  // Flushing comes last because the rollback still writes to the file.
  return flush_file(temp);
}

}  // namespace

bool is_time_stamp(std::string_view stamp) {
  if (stamp.empty() || stamp.size() > 20) return false;
  for (char c : stamp)
    if (!((c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

Result<void> rollback_copy(const fs::path& path) {
  if (!vault::usable_by_sqlite(path)) return step_failed("opening the copy", vault::kUnusablePath);
  auto conn = vault::open_plain(path, SQLITE_OPEN_READWRITE);
  if (!conn) return step_failed("opening the copy", conn.error());
  sqlite3* db = conn->get();

  TRY_ASSIGN(std::int64_t n, highest_migration(db));
  // Tested before anything is changed: the batch knows only migration 9, so taking it out from
  // under a later one would leave a mixed schema.
  if (n > kLastUndoableMigration)
    return fail("this version has migrations past 9 (" + std::to_string(n) + ") that the rollback copy cannot undo yet");
  if (n == kLastUndoableMigration) {
    char* err = nullptr;
    // sqlite3_exec stops at the first statement that fails, so the COMMIT at the end is reached
    // only when all the others worked.
    int rc = sqlite3_exec(db, kUndoMigration9, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
      std::string why = err ? err : vault::sqlite_failure_text(db, rc);
      sqlite3_free(err);
      // The open transaction goes with the connection: the file keeps its
      // state from before the batch.
      return step_failed("taking migration 9 out of the copy", why);
    }
  }
  TRY_ASSIGN(std::string report, first_integrity_row(db));
  if (report != "ok") return step_failed("the copy failed its integrity check", report);
  return {};
}

void remove_old_plain_copies(const fs::path& folder, int days) {
  // Widened before the multiplication: in a 32-bit int, anything over 24855 days would overflow.
  const auto limit = std::chrono::seconds(static_cast<std::int64_t>(days) * 86400);
  (void)read_dir_entries(folder, [&](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kCopyPrefix) || !name.ends_with(".db")) return;
    std::error_code ec;
    const fs::file_time_type written = entry.last_write_time(ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    // A file dated ahead of the clock has no usable age and is kept, even if days is negative.
    if (written > now) return;
    // An age exactly at the limit is still kept: with 7 days, a copy goes once it is more than
    // 604800 seconds old.
    if (now - written <= limit) return;
    ::unlink(entry.path().c_str());
    remove_side_files(entry.path());
  });
}

namespace commands {

Result<std::string> db_export_plain(CommandContext& ctx) {
  TRY_ASSIGN(std::string stamp, ctx.args.text("stamp"));
  TRY_VOID(require_main_window(ctx.call));
  TRY_VOID(require_owner(ctx.app));
  // The stamp becomes part of a file name. Digits and dashes cannot form a path separator, so the
  // target stays directly inside the folder.
  if (!is_time_stamp(stamp)) return fail("bad time stamp");
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  const fs::path target = folder / (std::string(kCopyPrefix) + stamp + ".db");
  struct stat st{};
  // lstat does not follow links, so even a dangling link under this name counts as an existing
  // copy.
  if (::lstat(target.c_str(), &st) == 0) return fail("that copy already exists");

  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  TRY_ASSIGN(OpenDatabase* open, open_database(*db));
  if (!open->db_key) return fail("this database is not encrypted");
  TRY_VOID(idle_database(*db));

  vault::InternalMode internal(open->connection.get());
  const fs::path temp = folder / "backup.partial";
  // Whichever step fails, the temporary file is removed and that step's own error is returned.
  if (auto written = write_checked_copy(open->connection.get(), temp); !written) {
    remove_database_file(temp);
    return written.failure();
  }
  auto moved = platform::replace_move(temp, target);
  if (!moved) return step_failed("saving the copy", moved.error());
  return json_text(Json(target.string()));
}

}  // namespace commands

}  // namespace quenby
