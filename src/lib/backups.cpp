#include "lib/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <system_error>

#include "helpers/db_files.h"
#include "lib/commands.h"
#include "platform/beside.h"
#include "platform/fd.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "vault/export.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

using platform::Fd;

constexpr std::size_t kMaxBackupName = 120;

bool something_at(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

Failure os_failed(std::string_view step) {
  return step_failed(step, platform::os_error_text(std::error_code(errno, std::system_category())));
}

// Folds the write-ahead log into the live file without waiting for anyone;
// false when a reader elsewhere keeps part of it out.
Result<bool> log_folded_in(sqlite3* db) {
  auto st = vault::prepare(db, "PRAGMA main.wal_checkpoint(PASSIVE)");
  if (!st) return step_failed("writing the copy", st.error());
  int rc = sqlite3_step(st->get());
  if (rc != SQLITE_ROW) return step_failed("writing the copy", vault::sqlite_failure_text(db, rc));
  // busy, frames in the log, frames checkpointed (-1 and -1 outside WAL mode).
  return sqlite3_column_int(st->get(), 0) == 0 &&
         sqlite3_column_int(st->get(), 1) == sqlite3_column_int(st->get(), 2);
}

// The live file, its log folded in, copied byte for byte: the same key and
// salt, every row the page wrote. `Db` is held, so nothing writes while it is
// read. Reading the database through SQLite instead (the keyed export) took
// seconds per hundred megabytes. The answer is the copy, still open, for
// the caller to flush.
Result<Fd> copy_database_file(sqlite3* db, const fs::path& to) {
  const char* live = sqlite3_db_filename(db, "main");
  if (!live || !*live) return fail("writing the copy: the database has no file");
  remove_database_file(to);
  Fd in(::open(live, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return os_failed("reading the database file");
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return os_failed("writing the copy");
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failed("reading the database file");
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_failed("writing the copy");
      }
      done += w;
    }
  }
  return out;
}

// Copies the file, then checks the copy while the disk takes it: the flush
// and the checks each take about as long on a shop's years, and the copy is
// moved into place only after both.
Result<void> copy_and_check(OpenDatabase& open, const fs::path& temp) {
  TRY_ASSIGN(Fd copy, copy_database_file(open.connection.get(), temp));
  const int fd = copy.get();
  platform::Beside<std::error_code> flushed(
      [fd] { return ::fsync(fd) == 0 ? std::error_code() : std::error_code(errno, std::system_category()); });
  Result<void> checked = vault::verify_file_copy(open.connection.get(), temp, *open.db_key);
  const std::error_code flush_error = flushed.get();
  if (!checked) return checked;
  if (flush_error) return step_failed("writing the copy", platform::os_error_text(flush_error));
  return {};
}

// Rows the file lacks are read through the connection: the keyed export,
// then the full check of a copy written by SQLite.
Result<void> export_checked_copy(OpenDatabase& open, const fs::path& temp) {
  sqlite3* db = open.connection.get();
  {
    vault::KeyText key = vault::KeyText::of(*open.db_key);
    TRY_VOID(vault::export_with_key(db, temp, key));
  }
  return vault::verify_encrypted_copy(db, temp, *open.db_key);
}

Result<void> write_encrypted_backup(OpenDatabase& open, const fs::path& data_folder, const fs::path& target) {
  sqlite3* db = open.connection.get();
  const fs::path temp = data_folder / "backup.partial";
  TRY_ASSIGN(bool whole_file, log_folded_in(db));
  Result<void> made = whole_file ? copy_and_check(open, temp) : export_checked_copy(open, temp);
  if (!made) {
    remove_database_file(temp);
    return made;
  }
  auto moved = platform::replace_move(temp, target);
  if (!moved) return step_failed("moving the backup into place", moved.error());
  return {};
}

// A plain database is copied by SQLite itself, straight to its final name.
Result<void> write_plain_backup(OpenDatabase& open, const fs::path& target) {
  sqlite3* db = open.connection.get();
  if (!vault::usable_by_sqlite(target)) return fail(vault::kUnusablePath);
  const std::string path = target.string();
  auto st = vault::prepare(db, "VACUUM INTO ?1");
  if (!st) return step_failed("writing the backup", st.error());
  sqlite3_bind_text(st->get(), 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
  int rc;
  while ((rc = sqlite3_step(st->get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return step_failed("writing the backup", vault::sqlite_failure_text(db, rc));
  return {};
}

}  // namespace

bool is_backup_name(std::string_view name) {
  if (!name.starts_with("quenby-backup-") && !name.starts_with("vellmark-backup-")) return false;
  if (name.size() > kMaxBackupName || !name.ends_with(".db")) return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> backups_folder(const fs::path& data_folder) {
  fs::path folder = data_folder / "backups";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return step_failed("making the backups folder", platform::os_error_text(ec));
  return folder;
}

Result<void> write_backup(OpenDatabase& open, const fs::path& data_folder, std::string_view name) {
  const std::string n(name);
  if (!is_backup_name(n)) return fail("\"" + n + "\" is not a backup name");
  TRY_ASSIGN(fs::path folder, backups_folder(data_folder));
  const fs::path target = folder / n;
  if (something_at(target)) return fail("a backup called " + n + " already exists");

  // The authorizer is lifted only for these steps, under the caller's `Db`.
  vault::InternalMode internal(open.connection.get());
  if (open.db_key) return write_encrypted_backup(open, data_folder, target);
  return write_plain_backup(open, target);
}

namespace commands {

Result<std::string> db_backup(CommandContext& ctx) {
  TRY_ASSIGN(std::string name, ctx.args.text("name"));
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  if (!db->has_value()) return fail(kDatabaseNotOpen);
  if (!sqlite3_get_autocommit((*db)->connection.get())) return fail(kDatabaseBusy);
  TRY_VOID(write_backup(**db, folder, name));
  return std::string("null");
}

}  // namespace commands

}  // namespace quenby
