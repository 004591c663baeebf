/*
 * Opens the encrypted database and keeps its record in the shared state until db_close. Holding
 * the state's lock, db_open takes the instance lock, clears leftovers, adopts or converts older
 * files, gets a key according to the kind of file found, opens and prepares the connection,
 * refreshes the sealed copy and stores the record last. A failure on the way returns before that,
 * so no half-made record is left. While a record exists, db_open answers from it, without the
 * opening's report once db_open_reported has dropped that.
 */
#include "commands/db_open.h"

#include "commands/backups.h"
#include "commands/commands.h"
#include "commands/key_decision.h"
#include "commands/open_conversions.h"
#include "commands/sql_bridge.h"
#include "escrow/sealed_copy.h"
#include "helpers/db_files.h"
#include "platform/instance_lock.h"

namespace quenby {

namespace fs = std::filesystem;
using vault::KeyFile;

namespace {

constexpr const char* kDatabaseName = "quenby.db";
// Files an interrupted earlier run may have left; removed at every opening.
constexpr const char* kLeftoverFiles[] = {"restore-staging.db",        "restore-ready.db",
                                          "backup.partial",            kBackupTempName,
                                          "backup-encrypting.partial", "vellmark-encrypting.partial"};
constexpr const char* kDamagedDatabase =
    "the database file is damaged or is not an Quenby database. Restore a backup "
    "(docs/RESTORE-MANUAL.md); nothing was changed.";

}  // namespace

std::string store_open_record(std::optional<OpenDatabase>& db, vault::Connection conn,
                              const vault::KeyFile& key_file, const escrow::EscrowStatus& escrow,
                              std::optional<std::string> adopted, bool converted) {
  OpenDatabase open;
  open.connection = std::move(conn);
  // Cloned, since the caller's key file keeps its own key.
  open.db_key = key_file.key.clone();
  open.recovery_saved = key_file.recovery_saved;
  open.escrowed = escrow.escrowed;
  open.escrow_full = escrow.escrow_full;
  open.escrow_error = escrow.escrow_error;
  open.report = OpenReport{std::move(adopted), converted, escrow.escrow_made};
  // Read before the next line moves the record away.
  std::string info = open_info_text(open);
  db.emplace(std::move(open));
  return info;
}

std::string open_info_text(const OpenDatabase& open) {
  OrderedJson info = OrderedJson::object();
  // Once the report is dropped, adopted reads null and converted and escrowMade read false, while
  // the lasting facts stay: a later db_open does not tell the same news twice.
  const OpenReport* report = open.report ? &*open.report : nullptr;
  info["adopted"] = report && report->adopted ? OrderedJson(*report->adopted) : OrderedJson(nullptr);
  info["encrypted"] = open.db_key.has_value();
  info["converted"] = report ? report->converted : false;
  info["recoverySaved"] = open.recovery_saved;
  info["escrowed"] = open.escrowed;
  info["escrowFull"] = open.escrow_full;
  info["escrowMade"] = report ? report->escrow_made : false;
  // The page gets an id computed from the key, not the key.
  info["keyId"] = open.db_key ? OrderedJson(escrow::key_id_text(escrow::key_id(*open.db_key))) : OrderedJson(nullptr);
  info["escrowError"] = open.escrow_error ? OrderedJson(*open.escrow_error) : OrderedJson(nullptr);
  info["supportBuild"] = escrow::usable_support_key().has_value();
  return json_text(info);
}

namespace commands {

Result<std::string> db_open(CommandContext& ctx) {
  TRY_ASSIGN(std::optional<std::string> stamp, ctx.args.optional_text("stamp"));
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());

  if (db->has_value()) {
    sqlite3* conn = (*db)->connection.get();
    // A transaction the page left open is given up; its failure is of no
    // consequence to the answer.
    if (!sqlite3_get_autocommit(conn)) (void)vault::run_statement(conn, "ROLLBACK");
    return open_info_text(**db);
  }

  TRY_ASSIGN(fs::path folder, ctx.app.data_folder());
  // Comes before the steps that delete and replace files, which another running copy might be
  // using.
  TRY_VOID(platform::acquire_instance_lock(folder));
  for (const char* name : kLeftoverFiles) remove_database_file(folder / name);

  conversions::remove_old_plain_copies_at_open(folder);
  // Runs before the file's kind is read, so the switch below judges whatever database is in place
  // afterwards.
  TRY_ASSIGN(std::optional<std::string> adopted, conversions::adopt_old_database_at_open(ctx.app, folder));

  const fs::path database = folder / kDatabaseName;
  TRY_ASSIGN(FileKind kind, file_kind(database));
  bool converted = false;
  // Each case below either fills this or returns, so it holds a key file after the switch.
  std::optional<KeyFile> chosen;
  switch (kind) {
    case FileKind::Missing:
    case FileKind::Empty:
    // All three kinds take their key the same way. A plain file is then rewritten under that key,
    // because the opening below uses it.
    case FileKind::Plain: {
      TRY_ASSIGN(KeyFile kf, choose_key_for_new_database(folder));
      if (kind == FileKind::Plain) {
        TRY_ASSIGN(converted, conversions::encrypt_plain_database_at_open(folder, kf.key, stamp));
      }
      chosen = std::move(kf);
      break;
    }
    case FileKind::Encrypted: {
      TRY_ASSIGN(KeyFile kf, open_database_core(folder, database));
      // The key file is moved in; only the one handed back may be used from here on.
      TRY_ASSIGN(KeyFile travelled, conversions::check_travelled_key_at_open(folder, database, std::move(kf)));
      chosen = std::move(travelled);
      break;
    }
    case FileKind::NotADatabase:
      return fail(kDamagedDatabase);
  }
  KeyFile& key_file = *chosen;

  vault::OpenOutcome out = vault::open_with_key(database, key_file.key, false);
  if (!out.ok()) {
    // A wrong key gets a text of its own, apart from other opening failures, since db_unlock with
    // the recovery key is the way on.
    if (std::holds_alternative<vault::WrongKey>(*out.failure)) return fail("RECOVERY_NEEDED: key-mismatch");
    return opening_failed(*out.failure);
  }
  // This and the page functions come before the record is stored, so the page's SQL does not meet
  // a connection without them.
  TRY_ASSIGN(vault::Connection conn, vault::harden_connection(std::move(out.connection)));
  TRY_VOID(add_page_functions(conn.get()));

  // Gives a status, not a result: trouble with the sealed copy travels in escrow_error and does
  // not stop the opening.
  escrow::EscrowStatus escrow = conversions::refresh_sealed_copy_at_open(folder, key_file);

  return store_open_record(*db, std::move(conn), key_file, escrow, std::move(adopted), converted);
}

Result<std::string> db_open_reported(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  // Repeating the call, or making it with nothing open, changes nothing and still succeeds.
  if (db->has_value()) (*db)->report.reset();
  return std::string("null");
}

Result<std::string> db_close(CommandContext& ctx) {
  TRY_VOID(require_main_window(ctx.call));
  TRY_ASSIGN(auto db, ctx.app.state().db.lock());
  db->reset();  // connection closed, then key wiped
  return std::string("null");
}

}  // namespace commands

}  // namespace quenby
