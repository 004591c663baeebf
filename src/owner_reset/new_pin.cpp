/*
 * Checks a new owner PIN, hashes it and stores it for an active owner. set_owner_pin runs the
 * whole path: it checks the PIN, the time and the owner, makes the salted hash, then opens a
 * transaction in which write_reset updates the user, removes the approval guard and adds the audit
 * row. A failed write rolls the others back. The connection must have no transaction open on
 * entry, because SQLite refuses a nested BEGIN.
 */
#include "owner_reset/new_pin.h"

#include <sodium.h>

#include <array>

#include "helpers/hex.h"
#include "owner_reset/keyed_hash.h"
#include "platform/random.h"
#include "vault/connection.h"

namespace quenby::owner_reset {

namespace {

constexpr std::uint32_t kPinIterations = 60000;

Result<void> step_done(sqlite3* db, vault::Statement& st) {
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return {};
  return fail(vault::sqlite_failure_text(db, rc));
}

Result<void> bind_text(sqlite3* db, vault::Statement& st, int at, std::string_view v) {
  // SQLITE_TRANSIENT makes SQLite copy the text during the call. Callers rely on it: write_reset
  // binds a temporary string that is gone before the statement is stepped.
  int rc = sqlite3_bind_text64(st.get(), at, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return fail(vault::sqlite_failure_text(db, rc));
  return {};
}

// The writes of a reset, inside the caller's transaction.
Result<void> write_reset(sqlite3* db, std::int64_t user, const std::string& hash, std::string_view at,
                         const std::string& detail) {
  {
    TRY_ASSIGN(auto st, vault::prepare(db,
                                       "UPDATE users SET pin_hash = ?1, failed_pins = 0, locked_until = NULL "
                                       "WHERE id = ?2 AND role = 'owner' AND active = 1"));
    TRY_VOID(bind_text(db, st, 1, hash));
    sqlite3_bind_int64(st.get(), 2, user);
    TRY_VOID(step_done(db, st));
    // The WHERE clause tests the owner again inside the transaction, so a user who was made
    // inactive after active_owner_name ran changes 0 rows and the reset is refused.
    if (sqlite3_changes64(db) != 1) return fail(kNotAnOwner);
  }
  {
    TRY_ASSIGN(auto st, vault::prepare(db, "DELETE FROM settings WHERE key = ?1"));
    TRY_VOID(bind_text(db, st, 1, "approval_guard:" + std::to_string(user)));
    TRY_VOID(step_done(db, st));
  }
  return write_reset_audit_row(db, "RESET_PIN", user, at, detail);
}

}  // namespace

Result<void> write_reset_audit_row(sqlite3* db, std::string_view action, std::int64_t user, std::string_view at,
                                   std::string_view detail) {
  TRY_ASSIGN(auto st, vault::prepare(db,
                                     "INSERT INTO audit_log(at, user_id, action, entity, entity_id, detail) "
                                     "VALUES(?1, NULL, ?2, 'users', ?3, ?4)"));
  TRY_VOID(bind_text(db, st, 1, at));
  TRY_VOID(bind_text(db, st, 2, action));
  sqlite3_bind_int64(st.get(), 3, user);
  TRY_VOID(bind_text(db, st, 4, detail));
  return step_done(db, st);
}

bool owner_pin_ok(std::string_view pin) {
  if (pin.size() < 6 || pin.size() > 8) return false;
  for (char c : pin)
    if (c < '0' || c > '9') return false;
  // Each flag survives only while every step fits it. In 890123 the step 9 to 0 fits up, as (9 +
  // 1) % 10 is 0, so the PIN is refused; in 123457 the step 5 to 7 clears up and the PIN passes.
  bool same = true, up = true, down = true;
  for (std::size_t i = 1; i < pin.size(); ++i) {
    int prev = pin[i - 1] - '0', d = pin[i] - '0';
    same = same && d == prev;
    up = up && d == (prev + 1) % 10;
    down = down && d == (prev + 9) % 10;
  }
  return !same && !up && !down;
}

std::optional<std::string> active_owner_name(sqlite3* db, std::int64_t user) {
  auto st = vault::prepare(db,
                           "SELECT name FROM users WHERE id = ?1 AND role = 'owner' AND active = 1 "
                           "AND pin_hash IS NOT NULL AND pin_hash <> ''");
  if (!st) return std::nullopt;
  sqlite3_bind_int64(st->get(), 1, user);
  if (sqlite3_step(st->get()) != SQLITE_ROW) return std::nullopt;
  // A NULL name still means an owner was found, so it gives an empty string and not nullopt. The
  // bytes are copied because SQLite's pointer does not outlive the statement.
  const unsigned char* name = sqlite3_column_text(st->get(), 0);
  int len = sqlite3_column_bytes(st->get(), 0);
  return name ? std::string(reinterpret_cast<const char*>(name), static_cast<std::size_t>(len)) : std::string();
}

bool is_iso_timestamp(std::string_view t) {
  if (t.size() != 24) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char want = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : i == 19 ? '.' : i == 23 ? 'Z' : 0;
    if (want ? t[i] != want : (t[i] < '0' || t[i] > '9')) return false;
  }
  return true;
}

Result<std::string> make_pin_hash(std::string_view pin) {
  std::array<std::uint8_t, 16> salt;
  if (auto r = platform::secure_random(salt); !r) return fail("no random numbers: " + r.error());
  Digest d = pbkdf2_sha256(as_bytes(pin), salt, kPinIterations);
  // The 16 salt bytes give 32 digits and the hash gives 64, so the text is 3 + 32 + 1 + 64 = 100
  // characters long.
  std::string out = "v1:";
  vault::hex_lower(salt, out);
  out.push_back(':');
  vault::hex_lower(d, out);
  sodium_memzero(d.data(), d.size());
  return out;
}

Result<void> set_owner_pin(sqlite3* db, std::int64_t user, std::string_view pin, std::string_view at,
                           std::string_view note) {
  if (!owner_pin_ok(pin)) return fail(kBadPin);
  if (!is_iso_timestamp(at)) return fail("bad time");
  auto name = active_owner_name(db, user);
  if (!name) return fail(kNotAnOwner);
  // Hashing comes before BEGIN, so the slow PBKDF2 rounds do not lengthen the transaction, and an
  // exception from pbkdf2_sha256 leaves none open.
  TRY_ASSIGN(std::string hash, make_pin_hash(pin));
  std::string detail = "owner PIN for " + *name + " (#" + std::to_string(user) + ") reset at the sign-in screen: ";
  detail.append(note);

  TRY_VOID(vault::run_statement(db, "BEGIN"));
  auto written = write_reset(db, user, hash, at, detail);
  if (written) {
    auto committed = vault::run_statement(db, "COMMIT");
    if (committed) return {};
    written = committed;
  }
  // Nothing of a failed reset stays; a COMMIT that failed may have left the
  // transaction open or rolled it back already.
  if (!sqlite3_get_autocommit(db)) (void)vault::run_statement(db, "ROLLBACK");
  return written;
}

}  // namespace quenby::owner_reset
