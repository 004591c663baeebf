/*
 * Replaces a plain or differently keyed database file with an encrypted copy of itself, for the
 * live database and for old backups. Both ways write the copy under a temporary name, verify it
 * through the source's connection, refuse if a write-ahead log still has content, remove the old
 * side files and move the copy into place. The original keeps its name until that move, so an
 * earlier failure leaves it there. The backup command works through a folder and gathers each
 * file's failure instead of stopping at the first.
 */
#include "commands/encrypt_plain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "commands/backups.h"
#include "commands/commands.h"
#include "helpers/db_files.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "vault/connection.h"
#include "vault/export.h"

namespace quenby {

namespace fs = std::filesystem;

std::atomic<bool> old_files_busy{false};

namespace {

constexpr int kReadWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// A write-ahead log with content means another program still writes the
// database: moving a copy over it would lose what the log holds.
bool has_busy_log(const fs::path& database) {
  struct stat st{};
  // A missing log and an empty one both count as idle.
  return ::stat(path_with_suffix(database, "-wal").c_str(), &st) == 0 && st.st_size != 0;
}

// The private connection of the live database: plain, or under the old key.
Result<vault::Connection> open_live(const fs::path& database, const platform::SecretKey* old_key) {
  // No old key means the file is still plain.
  if (!old_key) {
    auto conn = vault::open_plain(database, kReadWrite);
    if (!conn) return step_failed("opening the database to encrypt it", conn.error());
    return conn;
  }
  vault::OpenOutcome out = vault::open_with_key(database, *old_key, false);
  if (!out.ok()) return fail(vault::open_failure_text(*out.failure));
  return std::move(out.connection);
}

// Steps 2 to 6: the verified encrypted copy at `temp`; the connection is
// closed on return.
Result<void> write_verified_copy(const fs::path& database, const platform::SecretKey* old_key,
                                 const platform::SecretKey& new_key, const fs::path& temp) {
  TRY_ASSIGN(vault::Connection conn, open_live(database, old_key));
  sqlite3* db = conn.get();
  // Lets a statement wait up to ten seconds for another program's lock before it fails as busy.
  int rc = sqlite3_busy_timeout(db, 10000);
  if (rc != SQLITE_OK) return fail(vault::sqlite_failure_text(db, rc));
  (void)vault::run_statement(db, "PRAGMA wal_checkpoint(TRUNCATE)");
  {
    // The key's text form lives only in this block, for the export; the verification takes the key
    // itself.
    vault::KeyText key = vault::KeyText::of(new_key);
    TRY_VOID(vault::export_with_key(db, temp, key));
  }
  return vault::verify_encrypted_copy(db, temp, new_key);
}

Result<void> keep_plain_copy(const fs::path& data_folder, const fs::path& database, const std::string& copy_name) {
  TRY_ASSIGN(fs::path folder, backups_folder(data_folder));
  const fs::path copy = folder / copy_name;
  std::error_code ec;
  fs::copy_file(database, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return step_failed("keeping a copy before encrypting", platform::os_error_text(ec));
  return flush_file(copy);
}

Result<void> write_verified_file_copy(const fs::path& file, const platform::SecretKey& key, const fs::path& temp) {
  auto conn = vault::open_plain(file, kReadWrite);
  if (!conn) return step_failed("opening", conn.error());
  sqlite3* db = conn->get();
  // Set before the export reads the file: views and triggers stored in it then cannot call SQL
  // functions that are not marked harmless.
  TRY_VOID(vault::run_statement(db, "PRAGMA trusted_schema = OFF"));
  {
    vault::KeyText text = vault::KeyText::of(key);
    TRY_VOID(vault::export_with_key(db, temp, text));
  }
  return vault::verify_encrypted_copy(db, temp, key);
}

}  // namespace

std::string encrypt_outcome_text(const EncryptOutcome& outcome) {
  OrderedJson j = OrderedJson::object();
  j["converted"] = outcome.converted;
  j["failed"] = outcome.failed;
  return json_text(j);
}

// A null old_key means a plain database; with no copy_name, no plain copy is kept. The database's
// record must not be open: db_open calls for this before it makes its own connection.
Result<void> encrypt_in_place(const fs::path& data_folder, const platform::SecretKey* old_key,
                              const platform::SecretKey& new_key, const std::optional<std::string>& copy_name) {
  const fs::path database = data_folder / "quenby.db";
  // In the database's own folder, so the move at the end stays on one file system.
  const fs::path temp = data_folder / "quenby.db.encrypting";
  // A copy left by an interrupted run would otherwise stand in the export's way.
  remove_database_file(temp);

  TRY_VOID(write_verified_copy(database, old_key, new_key, temp));
  // Tested after our own connection has closed, since closing the last one lets SQLite remove the
  // log. A checkpoint that could not empty the log is not reported there; what it left shows here.
  if (has_busy_log(database)) {
    remove_database_file(temp);
    return fail("another program still has the database open; close it (Task Manager) and start Quenby again");
  }
  // Must follow the log test: the copy takes the main file alone and would miss changes still in
  // the log.
  if (copy_name) TRY_VOID(keep_plain_copy(data_folder, database, *copy_name));
  // Flushed before the move, so that a power cut cannot leave the database's name on contents not
  // yet written.
  TRY_VOID(flush_file(temp));
  // SQLite finds side files by name, so an old log left here would be taken for the new
  // database's.
  remove_side_files(database);
  auto moved = platform::replace_move(temp, database);
  if (!moved) return step_failed("putting the encrypted database in place", moved.error());
  return {};
}

// When this fails, a partial copy may remain at `temp`; encrypt_old_backups removes it.
Result<void> encrypt_file_in_place(const fs::path& file, const platform::SecretKey& key, const fs::path& temp) {
  TRY_VOID(write_verified_file_copy(file, key, temp));
  if (has_busy_log(file)) {
    ::unlink(temp.c_str());
    return fail("another program has this file open");
  }
  remove_side_files(file);
  auto moved = platform::replace_move(temp, file);
  if (!moved) return step_failed("replacing it with the encrypted copy", moved.error());
  return {};
}

Result<void> encrypt_old_backups(const fs::path& folder, const platform::SecretKey& key, const fs::path& temp,
                                 EncryptOutcome& outcome) {
  auto listed = read_dir_entries(folder, [&](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 3 || !name.ends_with(".db")) return;
    auto kind = file_kind(entry.path());
    // Files already encrypted are passed over, so a second run takes up only what the first left
    // plain.
    if (!kind || *kind != FileKind::Plain) return;
    auto done = encrypt_file_in_place(entry.path(), key, temp);
    if (done) {
      ++outcome.converted;
      return;
    }
    // All files use the same temporary name, so a failed one must clear it for the next.
    remove_database_file(temp);
    outcome.failed.push_back(name + ": " + done.error());
  });
  if (!listed) return fail("reading " + folder.string() + ": " + listed.error());
  return {};
}

namespace commands {

Result<std::string> backups_encrypt_old(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  EncryptOutcome outcome;
  std::optional<platform::SecretKey> key;
  {
    TRY_ASSIGN(auto db, ctx.app.state().db.lock());
    // Nothing to do until the key is also safe outside this computer.
    if (!db->has_value() || !(*db)->db_key || !((*db)->recovery_saved || (*db)->escrow_full))
      return encrypt_outcome_text(outcome);
    // The key is cloned so that the state's lock ends with this block, and the page's SQL need not
    // wait while the backups are rewritten.
    key.emplace((*db)->db_key->clone());
  }
  OldFilesBusy busy;
  // A call that finds the work already under way answers zero converted and no failures, not an
  // error.
  if (!busy.held()) return encrypt_outcome_text(outcome);
  TRY_ASSIGN(fs::path data, ctx.app.data_folder());
  TRY_ASSIGN(fs::path folder, backups_folder(data));
  // The temporary copy lies outside the backups folder, so the listing does not meet it, and
  // db_open removes one left by an interrupted run.
  TRY_VOID(encrypt_old_backups(folder, *key, data / "backup-encrypting.partial", outcome));
  return encrypt_outcome_text(outcome);
}

}  // namespace commands

}  // namespace quenby
