/*
 * Runs both halves of the forgotten-PIN exchange. make_reset_request returns the pending request
 * or stores a new one with a fresh nonce; apply_owner_reset loads that request, has the typed
 * signature verified against it and sets the PIN. The nonce links the two: once it stands in a
 * RESET_PIN audit row, request_already_used turns the request down even if its file is still
 * there. Both halves need the same folder and sealing key.
 */
#include "owner_reset/reset_flow.h"

#include "helpers/hex.h"
#include "owner_reset/new_pin.h"
#include "owner_reset/pending_file.h"
#include "platform/random.h"
#include "vault/connection.h"

namespace quenby::owner_reset {

namespace {

constexpr std::int64_t kMaxUserId = 0xFFFFFFFFLL;

// The request file and the payload hold the user in 32 bits; without this test the cast would turn
// 4294967296 into user 0.
bool user_in_range(std::int64_t user) { return user >= 0 && user <= kMaxUserId; }

}  // namespace

bool request_already_used(sqlite3* db, const Nonce& nonce) {
  auto st = vault::prepare(db, "SELECT COUNT(*) FROM audit_log WHERE action = 'RESET_PIN' AND detail LIKE ?1");
  if (!st) return true;
  // The pattern has no % after the nonce, so it matches only a detail that ends with it.
  // apply_owner_reset and set_owner_pin put it last; text added behind it would let a used request
  // pass as unused.
  std::string pattern = "%request " + vault::hex_lower(nonce);
  sqlite3_bind_text64(st->get(), 1, pattern.data(), pattern.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (sqlite3_step(st->get()) != SQLITE_ROW) return true;
  return sqlite3_column_int64(st->get(), 0) > 0;
}

void log_reset_failure(sqlite3* db, std::int64_t user, std::string_view at) {
  if (!is_iso_timestamp(at)) return;
  // Its failure is ignored: the refusal is answered either way.
  (void)write_reset_audit_row(db, "RESET_PIN_FAILED", user, at,
                              "a reset code that does not fit the open request was typed at the sign-in screen");
}

Result<PendingResetRequest> make_reset_request(const std::filesystem::path& folder,
                                               const platform::SecretKey* sealing_key, sqlite3* db,
                                               std::int64_t user, std::string_view made, std::string_view at) {
  if (!user_in_range(user)) return fail(kNotAnOwner);
  auto name = active_owner_name(db, user);
  if (!name) return fail(kNotAnOwner);
  auto id = static_cast<std::uint32_t>(user);

  // An unused request is returned as it stands, so a code already on its way still fits; a new
  // nonce would make that code useless.
  if (auto pending = load_pending_request(folder, sealing_key, id); pending && !request_already_used(db, pending->nonce))
    return *pending;

  PendingResetRequest request;
  request.user = id;
  request.made = reduce_made_text(made);
  if (auto r = platform::secure_random(request.nonce); !r) return fail("no random numbers: " + r.error());
  // The file is written first, so a request that could not be kept is neither logged nor returned.
  // The audit row is skipped inside an open transaction, where a rollback would take it away.
  TRY_VOID(write_pending_request(folder, sealing_key, request));

  // Its failure is ignored: the request is made either way.
  if (is_iso_timestamp(at) && sqlite3_get_autocommit(db))
    (void)write_reset_audit_row(db, "RESET_REQUESTED", user, at,
                                "Forgot PIN was opened at the sign-in screen for " + *name + " (#" +
                                    std::to_string(user) + "): a new reset request was made");
  return request;
}

Result<void> apply_owner_reset(const std::filesystem::path& folder, const platform::SecretKey* sealing_key,
                               sqlite3* db, const std::vector<ResetKey>& keys, std::int64_t user,
                               std::string_view code, std::string_view new_pin, std::string_view at) {
  if (keys.empty()) return fail(kNoResetKey);
  if (!owner_pin_ok(new_pin)) return fail(kBadPin);
  if (!user_in_range(user)) return fail(kNotAnOwner);
  auto id = static_cast<std::uint32_t>(user);
  if (!active_owner_name(db, user)) {
    erase_pending_request(folder, id);
    return fail(kNotAnOwner);
  }
  auto request = load_pending_request(folder, sealing_key, id);
  if (!request) return fail("NO_REQUEST: there is no open reset request for this owner");
  auto sig = read_reset_code(code);
  if (!sig) return fail("TYPO: check each group against the code that was sent to you");
  if (!sqlite3_get_autocommit(db)) return fail("BUSY: the database is in the middle of something; try again");
  if (request_already_used(db, request->nonce)) {
    erase_pending_request(folder, id);
    return fail("USED: this request was already used; a new one is needed");
  }
  auto key = verify_reset_signature(keys, *request, *sig);
  if (!key) {
    // The request file stays, so another code can still be tried against the same request.
    log_reset_failure(db, user, at);
    return fail("WRONG_CODE: this code does not fit the request shown here");
  }
  std::string note = "support code, key " + reset_key_id(*key) + ", request " + vault::hex_lower(request->nonce);
  TRY_VOID(set_owner_pin(db, user, new_pin, at, note));
  // Erased only after the commit: if set_owner_pin fails, the request stays and the same code can
  // be typed again.
  erase_pending_request(folder, id);
  return {};
}

}  // namespace quenby::owner_reset
