#include "commands/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "commands/commands.h"
#include "helpers/db_files.h"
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

// Copies with copy_file_range where the file system allows (the kernel
// moves the bytes, no trip through this process), else a read/write loop.
Result<void> copy_bytes(int in, int out) {
  bool kernel = true;
  std::vector<char> buffer;
  for (;;) {
    if (kernel) {
      ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return {};
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL && errno != EPERM)
        return os_failed("copying the database file");
      kernel = false;  // the offsets stand where the kernel left them
      buffer.resize(1 << 20);
    }
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failed("reading the database file");
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return os_failed("copying the database file");
      }
      done += w;
    }
  }
}

// The live file, its log folded in, copied byte for byte: the same key and
// salt, every row the page wrote. `Db` is held, so nothing writes while it is
// read. Reading the database through SQLite instead (the keyed export) took
// seconds per hundred megabytes.
Result<void> copy_database_file(sqlite3* db, const fs::path& to) {
  const char* live = sqlite3_db_filename(db, "main");
  if (!live || !*live) return fail("copying the database file: the database has no file");
  Fd in(::open(live, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return os_failed("reading the database file");
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0) return os_failed("copying the database file");
  return copy_bytes(in.get(), out.get());
}

// Rows the file lacks are read through the connection: the keyed export.
Result<void> export_copy(OpenDatabase& open, const fs::path& temp) {
  vault::KeyText key = vault::KeyText::of(*open.db_key);
  return vault::export_with_key(open.connection.get(), temp, key);
}

// A plain database is copied by SQLite itself.
Result<void> vacuum_copy(sqlite3* db, const fs::path& temp) {
  if (!vault::usable_by_sqlite(temp)) return fail(vault::kUnusablePath);
  auto copied = vault::vacuum_into(db, temp);
  if (!copied) return step_failed("writing the copy", copied.error());
  return {};
}

// Puts the checked copy at its name, never over a file that is there.
Result<void> move_into_place(const fs::path& temp, const fs::path& target) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return fail("a backup called " + target.filename().string() + " already exists");
  if (errno != EINVAL && errno != ENOSYS) return os_failed("moving the backup into place");
  // A file system without the no-replace move: backups are written one at a
  // time, so the name checked at the start is still free.
  auto moved = platform::replace_move(temp, target);
  if (!moved) return step_failed("moving the backup into place", moved.error());
  return {};
}

// One backup at a time is copied, checked and moved; its checks run without
// `Db`, so this turn keeps a second backup (and a restore's) off the same
// temporary file meanwhile. Ordered after `Db`: whoever holds the turn
// without `Db` never waits for `Db`.
std::mutex& backup_turn() {
  static std::mutex turn;
  return turn;
}

}  // namespace

PendingBackup::PendingBackup(PendingBackup&& o) noexcept
    : turn_(std::move(o.turn_)),
      temp_(std::exchange(o.temp_, fs::path())),
      target_(std::move(o.target_)),
      key_(std::move(o.key_)),
      schema_(std::move(o.schema_)) {}

PendingBackup::~PendingBackup() {
  if (!temp_.empty()) remove_database_file(temp_);
}

Result<PendingBackup> start_backup(OpenDatabase& open, const fs::path& data_folder, std::string_view name,
                                   std::unique_lock<std::mutex> turn) {
  const std::string n(name);
  if (!is_backup_name(n)) return fail("\"" + n + "\" is not a backup name");
  TRY_ASSIGN(fs::path folder, backups_folder(data_folder));
  const fs::path target = folder / n;
  if (something_at(target)) return fail("a backup called " + n + " already exists");

  PendingBackup pending;
  pending.turn_ = std::move(turn);
  // Its own name: the plain copy's "backup.partial" is written under `Db`,
  // while this one is still being checked without it.
  const fs::path temp = data_folder / kBackupTempName;
  remove_database_file(temp);  // a crash's leftover
  pending.temp_ = temp;
  pending.target_ = target;
  sqlite3* db = open.connection.get();
  // The authorizer is lifted only for these steps, under the caller's `Db`.
  vault::InternalMode internal(db);
  auto schema = vault::schema_text(db);
  if (!schema) return step_failed("reading the schema", schema.error());
  pending.schema_ = std::move(*schema);
  if (open.db_key) {
    pending.key_ = open.db_key->clone();
    TRY_ASSIGN(bool whole_file, log_folded_in(db));
    TRY_VOID(whole_file ? copy_database_file(db, temp) : export_copy(open, temp));
  } else {
    TRY_VOID(vacuum_copy(db, temp));
  }
  return pending;
}

Result<void> finish_backup(PendingBackup pending) {
  // The disk takes the copy while it is checked: the flush and the checks
  // each take about as long on a shop's years, and the copy is moved into
  // place only after both.
  Fd copy(::open(pending.temp_.c_str(), O_RDONLY | O_CLOEXEC));
  if (copy.get() < 0) return os_failed("writing the copy");
  const int fd = copy.get();
  platform::Beside<std::error_code> flushed([fd] { return platform::flush_open_file(fd); });
  Result<void> checked =
      vault::check_copy_alone(pending.temp_, pending.key_ ? &*pending.key_ : nullptr, pending.schema_);
  const std::error_code flush_error = flushed.get();
  if (!checked) return checked;
  if (flush_error) return step_failed("writing the copy", platform::os_error_text(flush_error));
  TRY_VOID(move_into_place(pending.temp_, pending.target_));
  pending.temp_.clear();
  return {};
}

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

std::unique_lock<std::mutex> try_backup_turn() { return std::unique_lock<std::mutex>(backup_turn(), std::try_to_lock); }

Result<void> write_backup(OpenDatabase& open, const fs::path& data_folder, std::string_view name) {
  // `Db` is held throughout: a backup whose checks are running holds the
  // turn without `Db`, and never waits for it.
  std::unique_lock<std::mutex> turn(backup_turn());
  TRY_ASSIGN(PendingBackup pending, start_backup(open, data_folder, name, std::move(turn)));
  return finish_backup(std::move(pending));
}

namespace commands {

Result<std::string> db_backup(CommandContext& ctx) {
  TRY_ASSIGN(std::string name, ctx.args.text("name"));
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  std::optional<PendingBackup> pending;
  while (!pending) {
    bool taken = false;
    {
      TRY_ASSIGN(auto db, ctx.app.state().db.lock());
      std::unique_lock<std::mutex> turn = try_backup_turn();
      if (turn.owns_lock()) {
        TRY_ASSIGN(OpenDatabase* open, idle_database(*db));
        // Only the copy holds `Db`; the checks, the flush and the move do not.
        TRY_ASSIGN(PendingBackup started, start_backup(*open, folder, name, std::move(turn)));
        pending.emplace(std::move(started));
      } else {
        taken = true;
      }
    }
    // Another backup is being checked: wait for it without holding `Db`.
    if (taken) std::lock_guard<std::mutex> wait(backup_turn());
  }
  TRY_VOID(finish_backup(std::move(*pending)));
  return std::string("null");
}

}  // namespace commands

}  // namespace quenby
