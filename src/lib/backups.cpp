#include "lib/backups.h"

#include <sys/stat.h>

#include <system_error>

#include "lib/commands.h"
#include "lib/db_files.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "vault/export.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxBackupName = 120;

bool something_at(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

Result<void> write_encrypted_backup(OpenDatabase& open, const fs::path& data_folder, const fs::path& target) {
  sqlite3* db = open.connection.get();
  const fs::path temp = data_folder / "backup.partial";
  {
    vault::KeyText key = vault::KeyText::of(*open.db_key);
    TRY_VOID(vault::export_with_key(db, temp, key));
  }
  if (auto checked = vault::verify_encrypted_copy(db, temp, *open.db_key); !checked) {
    remove_database_file(temp);
    return checked;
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
