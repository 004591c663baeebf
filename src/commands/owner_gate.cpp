/*
 * Decides whether an owner's PIN is right and keeps the result in the gate that owner-only
 * commands consult. confirm_owner refuses during a lockout, reads the stored hash under the
 * database lock, derives and compares without a lock, then takes the gate again to record the
 * outcome. Success opens a timed window and clears the count; a wrong PIN closes the window and,
 * from the fifth in a row, sets a growing lockout. The gate and database locks are taken in turn,
 * never together.
 */
#include "commands/owner_gate.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "commands/commands.h"
#include "helpers/hex.h"
#include "owner_reset/keyed_hash.h"
#include "owner_reset/pending_file.h"
#include "vault/connection.h"

namespace quenby {

namespace {

constexpr auto kConfirmation = std::chrono::seconds(120);
constexpr std::uint32_t kPinIterations = 60000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kMaxPinBytes = 64;
constexpr std::uint32_t kFreeFailures = 4;

// 30 s for the 5th wrong PIN in a row, doubling, at most 900 s.
std::chrono::seconds lockout_for(std::uint32_t failures) {
  // Needs failures of at least 5, or the unsigned subtraction wraps. 5 gives 30 s, 6 gives 60 s, 9
  // gives 480 s, and 10 gives 960 s, cut to 900. The cap of 5 doublings also keeps the shift small
  // for huge counts.
  std::uint32_t doublings = std::min<std::uint32_t>(failures - (kFreeFailures + 1), 5);
  return std::chrono::seconds(std::min<std::int64_t>(30LL << doublings, 900));
}

}  // namespace

Result<void> require_owner(OwnerGate& gate) {
  TRY_ASSIGN(auto g, gate.lock());
  if (g->confirmed_until && platform::BootClock::now() < *g->confirmed_until) return {};
  return fail(kOwnerPinNeeded);
}

Result<void> require_owner(App& app) { return require_owner(app.state().owner_gate); }

Result<std::string> owner_pin_hash(sqlite3* db, std::int64_t user) {
  TRY_ASSIGN(auto st, vault::prepare(db, "SELECT pin_hash FROM users WHERE id = ?1 AND role = 'owner' AND active = 1"));
  sqlite3_bind_int64(st.get(), 1, user);
  int rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) return fail("no active owner with this id");
  if (rc != SQLITE_ROW) return fail(vault::sqlite_failure_text(db, rc));
  const unsigned char* text = sqlite3_column_text(st.get(), 0);
  if (!text) return std::string();
  // The text belongs to the statement, so it is copied before st is finalized.
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(st.get(), 0)));
}

std::optional<std::vector<std::uint8_t>> decode_pin_hash(std::string_view text) { return vault::hex_decode(text); }

namespace {

bool lower_hex(std::string_view field) {
  return std::all_of(field.begin(), field.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

PinCheck check_pin(std::string_view stored, std::string_view pin) {
  // Kept apart from a hash match because confirm_owner voids an open reset request only when a
  // real PIN was proved.
  if (stored.empty()) return pin.empty() ? PinCheck::right_without_hash : PinCheck::wrong;
  // Exactly the form both writers use: "v1:" + 16-byte salt + ":" + 32-byte
  // hash, lower-case hex. The page reads the same and no other, so a text
  // one side takes is never refused by the other.
  if (stored.size() != 3 + 2 * kSaltBytes + 1 + 2 * kHashBytes || stored.substr(0, 3) != "v1:" ||
      stored[3 + 2 * kSaltBytes] != ':')
    return PinCheck::wrong;
  // The whole text is 3 + 32 + 1 + 64 = 100 characters: salt at offsets 3 to 34, colon at 35, hash
  // from 36.
  std::string_view salt_hex = stored.substr(3, 2 * kSaltBytes);
  std::string_view hash_hex = stored.substr(3 + 2 * kSaltBytes + 1);
  // The decoder takes either case, so upper-case digits have to be refused here.
  if (!lower_hex(salt_hex) || !lower_hex(hash_hex)) return PinCheck::wrong;
  auto salt = decode_pin_hash(salt_hex);
  auto hash = decode_pin_hash(hash_hex);
  if (!salt || !hash) return PinCheck::wrong;
  if (pin.empty() || pin.size() > kMaxPinBytes) return PinCheck::wrong;
  auto derived = owner_reset::pbkdf2_sha256(owner_reset::as_bytes(pin), *salt, kPinIterations);
  // Takes the same time wherever the bytes differ, so timing does not reveal how much matched.
  bool same = sodium_memcmp(derived.data(), hash->data(), kHashBytes) == 0;
  sodium_memzero(derived.data(), derived.size());
  return same ? PinCheck::right_by_hash : PinCheck::wrong;
}

Result<void> confirm_owner(App& app, std::int64_t user, std::string_view pin) {
  const platform::Instant now = platform::BootClock::now();
  {
    TRY_ASSIGN(auto g, app.state().owner_gate.lock());
    if (g->lockout_until && now < *g->lockout_until) return fail(kTooManyWrongPins);
  }
  Result<std::string> stored = fail("");
  {
    TRY_ASSIGN(auto db, app.state().db.lock());
    TRY_ASSIGN(const OpenDatabase* open, open_database(*db, kTheDatabaseNotOpen));
    stored = owner_pin_hash(open->connection.get(), user);
  }
  // The key derivation runs with no lock held.
  PinCheck check = stored ? check_pin(stored.value(), pin) : PinCheck::wrong;

  // The range check protects the cast below: without it, user 4294967297 would be cut to 1 and
  // another user's request erased.
  if (check == PinCheck::right_by_hash && user >= 0 && user <= 0xFFFFFFFFLL) {
    // The owner knows the PIN after all: an open reset request is void.
    if (auto folder = app.data_folder())
      owner_reset::erase_pending_request(folder.value(), static_cast<std::uint32_t>(user));
  }

  TRY_ASSIGN(auto g, app.state().owner_gate.lock());
  if (check != PinCheck::wrong) {
    g->confirmed_until = now + kConfirmation;
    g->failures = 0;
    g->lockout_until.reset();
    return {};
  }
  // A failed hash lookup arrives here as wrong too, so an unknown user id counts and answers like
  // a wrong PIN.
  g->confirmed_until.reset();
  // Stops at the maximum, since wrapping to 0 would hand out free tries again.
  if (g->failures < UINT32_MAX) g->failures += 1;
  if (g->failures > kFreeFailures) g->lockout_until = now + lockout_for(g->failures);
  return fail(kWrongOwnerPin);
}

namespace commands {

Result<std::string> owner_confirm(CommandContext& ctx) {
  TRY_ASSIGN(std::int64_t user, ctx.args.integer("userId"));
  TRY_ASSIGN(std::string pin, ctx.args.text("pin"));
  TRY_VOID(require_main_window(ctx.call));
  auto r = confirm_owner(ctx.app, user, pin);
  // The result is kept in r so that the PIN is wiped before a failure returns.
  sodium_memzero(pin.data(), pin.size());
  TRY_VOID(r);
  return std::string("null");
}

}  // namespace commands

}  // namespace quenby
