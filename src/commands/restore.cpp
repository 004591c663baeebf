/*
 * Replaces the live database with a chosen backup, in separate commands that hand over through
 * files in the data folder. Staging writes the bytes under the staging name and checks them, and
 * the check can be repeated with a typed recovery key. Applying goes on only if a file stands
 * under the ready name: it backs up the current database, closes it and moves the ready file into
 * its place. Cancelling removes both names.
 */
#include "commands/restore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/backups.h"
#include "commands/commands.h"
#include "commands/owner_gate.h"
#include "helpers/crockford.h"
#include "helpers/db_files.h"
#include "owner_reset/pending_file.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "vault/restore_check.h"

namespace quenby {

namespace fs = std::filesystem;

std::string restore_check_text(const vault::RestoreCheck& c) {
  OrderedJson j = OrderedJson::object();
  j["ok"] = c.ok;
  j["needsKey"] = c.needs_key;
  j["reason"] = c.reason ? OrderedJson(*c.reason) : OrderedJson(nullptr);
  j["products"] = c.products;
  j["lastActivity"] = c.last_activity ? OrderedJson(*c.last_activity) : OrderedJson(nullptr);
  j["migrations"] = c.migrations;
  j["encryptedSource"] = c.encrypted_source;
  return json_text(j);
}

namespace {

constexpr const char* kDatabaseFile = "quenby.db";
constexpr std::size_t kSmallestDatabase = 512;

// Links are not followed, so a link that points to a regular file is turned down too.
bool names_regular_file(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Anything at the path but an empty file, or nothing, counts as left over.
bool holds_leftover_log(const fs::path& wal) {
  struct stat st{};
  // Only ENOENT proves there is no log. Any other failure, such as a denied lookup, counts as a
  // leftover and stops the swap.
  if (::lstat(wal.c_str(), &st) != 0) return errno != ENOENT;
  return !S_ISREG(st.st_mode) || st.st_size != 0;
}

// The chosen bytes, whole, to a fresh private file.
Result<void> write_whole(const fs::path& path, const Bytes& bytes) {
  // O_NOFOLLOW makes the open fail if the name is a link. The 0600 mode applies only when the file
  // is created, which is why the caller removes an earlier staged file first.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(platform::os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than asked, so each round carries on from what is done.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO stands in. The code is saved first because
      // close may overwrite errno.
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(platform::os_error_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors show up only at close, so a failure here fails the whole write.
  if (::close(fd) != 0) return fail(platform::os_error_text(errno));
  return {};
}

Result<std::string> answer_check(const fs::path& folder, const std::optional<platform::SecretKey>& current,
                                 const platform::SecretKey* typed) {
  TRY_ASSIGN(vault::RestoreCheck check, vault::check_restore_candidate(folder, current ? &*current : nullptr, typed));
  return restore_check_text(check);
}

}  // namespace

Result<std::optional<platform::SecretKey>> copy_current_key(App& app) {
  TRY_ASSIGN(auto db, app.state().db.lock());
  TRY_ASSIGN(const OpenDatabase* open, open_database(*db));
  if (!open->db_key) return std::optional<platform::SecretKey>();
  return std::optional<platform::SecretKey>(open->db_key->clone());
}

namespace commands {

Result<std::string> restore_stage(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(const Bytes* body, ctx.args.bytes(kExpectedFileBytes));
  // Too small a file gets a normal check answer, not an error, and this happens before the disk is
  // touched, so an earlier staged file stays.
  if (body->size() < kSmallestDatabase) return restore_check_text(vault::RestoreCheck::refusal(vault::kTooSmall, false));
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  // Fetched before the old staged file is removed: with no database open, the command fails here
  // and changes nothing.
  TRY_ASSIGN(std::optional<platform::SecretKey> current, copy_current_key(ctx.app));

  const fs::path staged = folder / vault::kStagingName;
  remove_database_file(staged);
  if (auto written = write_whole(staged, *body); !written) return step_failed("saving the chosen file", written.error());
  return answer_check(folder, current, nullptr);
}

Result<std::string> restore_stage_key(CommandContext& ctx) {
  TRY_ASSIGN(std::string code, ctx.args.text("code"));
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(platform::SecretKey typed, vault::parse_recovery_key(code));
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  // The staged file may be gone by now, for instance after a cancel.
  if (!names_regular_file(folder / vault::kStagingName)) return fail(kChooseFileAgain);
  TRY_ASSIGN(std::optional<platform::SecretKey> current, copy_current_key(ctx.app));
  return answer_check(folder, current, &typed);
}

Result<std::string> restore_cancel(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  remove_database_file(folder / vault::kStagingName);
  remove_database_file(folder / vault::kReadyName);
  return std::string("null");
}

Result<std::string> restore_apply(CommandContext& ctx) {
  TRY_ASSIGN(std::string before_name, ctx.args.text("beforeName"));
  TRY_VOID(require_main_window(ctx.call));
  TRY_VOID(require_owner(ctx.app));
  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  const fs::path ready = folder / vault::kReadyName;
  if (!names_regular_file(ready)) return fail(kNothingReady);

  // Held to the end: no SQL of the page runs between the backup, the close
  // and the swap.
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  TRY_ASSIGN(OpenDatabase* open, idle_database(*db));
  // A failed backup ends the command while the old database is still open and in place.
  TRY_VOID(write_backup(*open, folder, before_name));

  // Right after the move the backup is the only copy of the old data and
  // the ready file the only copy of the new: both reach the disk first.
  TRY_ASSIGN(fs::path backups, backups_folder(folder));
  TRY_VOID(flush_file(backups / before_name));
  TRY_VOID(flush_file(ready));

  // Closes the database but keeps the lock. The pointer in open is dead from here on, and no
  // database is open afterwards, whether the swap works or fails.
  db->reset();
  const fs::path database = folder / kDatabaseFile;
  // A log with content may hold commits that never reached the main file, so this test has to come
  // before the side files are removed.
  if (holds_leftover_log(path_with_suffix(database, "-wal"))) return fail(kNotClosedCleanly);
  // SQLite finds side files by the database's name, so the old ones would be taken for the
  // restored file's own.
  remove_side_files(database);
  if (auto moved = platform::replace_move(ready, database); !moved)
    return step_failed("putting the restored database in place", moved.error());
  // Reached only once the move has worked, so a failed restore leaves the pending requests alone.
  owner_reset::sweep_pending_requests(folder);
  return std::string("null");
}

}  // namespace commands

}  // namespace quenby
