/*
 * Finds another product's data folder under the user data base, copies its plain database into
 * ours when none exists, and counts or encrypts its plain files. Adoption builds the copy under a
 * temporary name and moves it into place last, so a copy that fails midway never appears as
 * quenby.db. Encryption clones the open database's key under the database lock, releases the lock,
 * and then works through the folder and its backups with that key and one shared temporary path.
 */
#include "commands/legacy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/backups.h"
#include "commands/commands.h"
#include "commands/encrypt_plain.h"
#include "commands/owner_gate.h"
#include "helpers/db_files.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "vault/export.h"

namespace quenby {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOldFolderName = "zoz.uroduzarozivov.ozoriro";

// Follows links, and treats every stat failure as absence, not just a missing file.
bool exists_at(const fs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

Result<void> copy_old_database(const fs::path& old_db, const fs::path& temp) {
  // Read-write but never creating: the file was just seen as plain.
  auto conn = vault::open_plain(old_db, SQLITE_OPEN_READWRITE);
  if (!conn) return fail("opening the Vellmark database " + old_db.string() + ": " + conn.error());
  sqlite3* db = conn->get();
  // The earlier product may still have it open: wait for its writes.
  int rc = sqlite3_busy_timeout(db, 10000);
  if (rc != SQLITE_OK) return fail(vault::sqlite_failure_text(db, rc));
  // The path's bytes go to SQLite as they are, since that is how it opens
  // files here.
  auto copied = vault::vacuum_into(db, temp);
  if (!copied) return step_failed("copying the Vellmark database", copied.error());
  return {};
}

}  // namespace

std::optional<fs::path> old_data_folder(const App&) {
  auto base = platform::user_data_base();
  if (!base) return std::nullopt;
  return *base / kOldFolderName;
}

Result<std::optional<std::string>> adopt_old_database(const App& app, const fs::path& data_folder) {
  const fs::path database = data_folder / "quenby.db";
  // Whatever already lies at quenby.db, even an empty file, ends adoption here, so a later start
  // does not replace it.
  if (exists_at(database)) return std::optional<std::string>();
  auto old_folder = old_data_folder(app);
  if (!old_folder) return std::optional<std::string>();
  const fs::path old_db = *old_folder / "vellmark.db";
  TRY_ASSIGN(FileKind kind, file_kind(old_db));
  // Another kind of file simply means there is nothing to adopt, while a failure to determine the
  // kind has already been returned as an error.
  if (kind != FileKind::Plain) return std::optional<std::string>();

  const fs::path temp = data_folder / "quenby.db.adopting";
  struct stat st{};
  // lstat also sees a dangling link, which stat would miss, and unlink removes the link itself
  // rather than its target.
  if (::lstat(temp.c_str(), &st) == 0 && ::unlink(temp.c_str()) != 0)
    return fail("removing " + temp.string() + ": " + platform::os_error_text(errno));
  TRY_VOID(copy_old_database(old_db, temp));
  auto moved = platform::replace_move(temp, database);
  if (!moved) return step_failed("moving the copied database into place", moved.error());
  return std::optional<std::string>(old_db.string());
}

std::vector<fs::path> count_plain_databases(const fs::path& folder) {
  std::vector<fs::path> found;
  (void)read_dir_entries(folder, [&](const fs::directory_entry& entry) {
    // The match is exact: "a.db" passes, while "a.DB" and "a.db-wal" do not.
    if (entry.path().extension() != ".db") return;
    auto kind = file_kind(entry.path());
    if (kind && *kind == FileKind::Plain) found.push_back(entry.path());
  });
  return found;
}

namespace commands {

Result<std::string> legacy_status(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  OrderedJson status = OrderedJson::object();
  auto folder = old_data_folder(ctx.app);
  if (!folder) {
    status["folder"] = nullptr;
    status["plainFiles"] = 0;
    return json_text(status);
  }
  // A backups folder that cannot be listed adds 0, so three plain files above it still give 3.
  std::size_t plain = count_plain_databases(*folder).size() + count_plain_databases(*folder / "backups").size();
  status["folder"] = folder->string();
  status["plainFiles"] = plain;
  return json_text(status);
}

Result<std::string> legacy_encrypt(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_VOID(require_owner(ctx.app));
  std::optional<platform::SecretKey> key;
  {
    // The key is cloned because it must outlive this lock; the slow file work below then runs
    // without blocking commands that need the database.
    TRY_ASSIGN(auto db, ctx.app.state().db.lock());
    TRY_ASSIGN(const OpenDatabase* open, open_database(*db));
    if (!open->recovery_saved && !open->escrow_full)
      return fail("confirm the recovery key first (Settings > Encryption)");
    if (!open->db_key) return fail("this database is not encrypted");
    key.emplace(open->db_key->clone());
  }
  // Taken after the checks above, so a call they refuse never sets the flag, and held until the
  // function returns, which covers the backups too.
  OldFilesBusy busy;
  if (!busy.held()) return fail("old backups are being encrypted right now; try again in a minute");

  EncryptOutcome outcome;
  auto old_folder = old_data_folder(ctx.app);
  if (!old_folder) return encrypt_outcome_text(outcome);
  TRY_ASSIGN(fs::path data, ctx.app.data_folder());
  const fs::path temp = data / "vellmark-encrypting.partial";
  for (const fs::path& file : count_plain_databases(*old_folder)) {
    auto done = encrypt_file_in_place(file, *key, temp);
    if (done) {
      ++outcome.converted;
      continue;
    }
    // The next file goes through the same temporary path, so what a failed one left there is
    // cleared first.
    remove_database_file(temp);
    outcome.failed.push_back(file.filename().string() + ": " + done.error());
  }
  const fs::path old_backups = *old_folder / "backups";
  std::error_code ec;
  // The error-code overload does not throw, so a missing backups folder is just skipped.
  if (fs::is_directory(old_backups, ec)) TRY_VOID(encrypt_old_backups(old_backups, *key, temp, outcome));
  return encrypt_outcome_text(outcome);
}

}  // namespace commands

}  // namespace quenby
