/*
 * Checks the owner PIN from its hash up to the gate that guards owner-only commands. The
 * keyed-hash tests compare HMAC and PBKDF2 with fixed vectors, and the PIN tests build stored
 * hashes with OpenSSL so that check_pin is judged by separate code. The gate tests send
 * owner_confirm through a dispatcher and then ask require_owner, which reads the same locked state
 * in the App. That state holds the confirmation window, the failure count and the lockout, and a
 * replaced clock moves it through time without waiting.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <atomic>
#include <fstream>

#include "commands/command.h"
#include "commands/owner_gate.h"
#include "helpers/hex.h"
#include "owner_reset/keyed_hash.h"
#include "support/fixtures.h"
#include "support/test_support.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using owner_reset::as_bytes;

std::string hex(std::span<const std::uint8_t> b) { return vault::hex_lower(b); }

// The page's PIN hash, built straight with OpenSSL as the page's own code
// would: "v1:" salt ":" PBKDF2-HMAC-SHA256(pin, salt, 60000, 32).
std::string page_hash(const std::string& pin, const std::vector<std::uint8_t>& salt) {
  std::uint8_t out[32];
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), static_cast<int>(salt.size()),
                              60000, EVP_sha256(), 32, out),
            1);
  return "v1:" + hex(salt) + ":" + hex(out);
}

// Sixteen bytes, the one salt length check_pin accepts.
const std::vector<std::uint8_t> kSalt = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                         0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

TEST(KeyedHash, HmacOverPiecesIsHmacOverTheirJoin) {
  // RFC 4231, test case 2.
  const char* want = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  auto key = as_bytes("Jefe");
  EXPECT_EQ(hex(owner_reset::hmac_sha256(key, {as_bytes("what do ya want for nothing?")})), want);
  // An empty piece in the middle changes nothing, and neither does the place of the cut: "ab" with
  // "c" hashes like "abc". Callers that need the boundaries to count must put them into the data
  // themselves.
  EXPECT_EQ(hex(owner_reset::hmac_sha256(key, {as_bytes("what do ya "), as_bytes(""), as_bytes("want for nothing?")})),
            want);
  EXPECT_EQ(hex(owner_reset::hmac_sha256(key, {as_bytes("ab"), as_bytes("c")})),
            hex(owner_reset::hmac_sha256(key, {as_bytes("abc")})));

  // A key over 64 bytes is its SHA-256 digest.
  std::vector<std::uint8_t> long_key(100);
  // The cast wraps at 256: the last byte is 99 * 3 + 1 = 298, stored as 42.
  for (std::size_t i = 0; i < long_key.size(); ++i) long_key[i] = static_cast<std::uint8_t>(i * 3 + 1);
  std::uint8_t digest[32];
  SHA256(long_key.data(), long_key.size(), digest);
  EXPECT_EQ(hex(owner_reset::hmac_sha256(long_key, {as_bytes("abc")})),
            hex(owner_reset::hmac_sha256(std::span(digest), {as_bytes("abc")})));
}

TEST(KeyedHash, Pbkdf2MatchesPublishedVectorsAndReadsZeroAsOne) {
  auto pw = as_bytes("password");
  auto salt = as_bytes("salt");
  EXPECT_EQ(hex(owner_reset::pbkdf2_sha256(pw, salt, 1)),
            "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  EXPECT_EQ(hex(owner_reset::pbkdf2_sha256(pw, salt, 2)),
            "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
  EXPECT_EQ(hex(owner_reset::pbkdf2_sha256(pw, salt, 4096)),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
  // PBKDF2's first round is the HMAC of the salt followed by the block number 1 as four big-endian
  // bytes. With one iteration that is the whole 32-byte result, so a count of 0 must give it too.
  const std::uint8_t block1[] = {0, 0, 0, 1};
  auto first = hex(owner_reset::hmac_sha256(pw, {salt, std::span(block1)}));
  EXPECT_EQ(hex(owner_reset::pbkdf2_sha256(pw, salt, 0)), first);
  EXPECT_EQ(hex(owner_reset::pbkdf2_sha256(pw, salt, 1)), first);
}

TEST(PinCheck, ReadsThePagesHashForm) {
  std::string stored = page_hash("482913", kSalt);
  EXPECT_EQ(check_pin(stored, "482913"), PinCheck::right_by_hash);
  EXPECT_EQ(check_pin(stored, "482914"), PinCheck::wrong);
  EXPECT_EQ(check_pin(stored, ""), PinCheck::wrong);
  // Upper-case digits are not the written form: the page refuses them too.
  std::string upper = stored;
  // Only a to f are raised, so the "v" of the version stays as it is and the refusal comes from
  // the digits alone.
  for (char& c : upper)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  upper[0] = 'v';
  EXPECT_EQ(check_pin(upper, "482913"), PinCheck::wrong);
  // No hash: only the empty PIN.
  EXPECT_EQ(check_pin("", ""), PinCheck::right_without_hash);
  EXPECT_EQ(check_pin("", "482913"), PinCheck::wrong);

  // The form has fixed places: "v1:" takes 3 characters, the salt digits 32 and a colon 1, so the
  // hash digits start at 36.
  std::string salt_hex = stored.substr(3, 32), hash_hex = stored.substr(36);
  // Each entry spoils one thing in a string that is otherwise accepted, so a failure points at one
  // rule; why names it in the output.
  struct Case {
    std::string stored;
    const char* why;
  } refused[] = {
      {"v2:" + salt_hex + ":" + hash_hex, "version"},
      {"V1:" + salt_hex + ":" + hash_hex, "version case"},
      {stored + ":", "four parts"},
      {"v1:" + salt_hex + "0:" + hash_hex, "odd salt digits"},
      {"v1::" + hash_hex, "empty salt"},
      {"v1:" + salt_hex + ":" + hash_hex.substr(2), "31-byte hash"},
      {"v1:" + salt_hex + ":" + hash_hex + "00", "33-byte hash"},
      {"v1:" + std::string(258, 'a') + ":" + hash_hex, "258-digit salt"},
      {"v1:" + salt_hex.substr(0, 30) + "zz:" + hash_hex, "not hex"},
      {"v1:" + salt_hex, "two parts"},
  };
  for (const auto& c : refused) EXPECT_EQ(check_pin(c.stored, "482913"), PinCheck::wrong) << c.why;

  // Only a 16-byte salt is the written form; 64 PIN bytes pass, 65 do not.
  std::vector<std::uint8_t> other_salt(8, 7);
  // This hash is correct for its 8-byte salt, and the 65-digit one below is correct for its PIN,
  // so only the length rules can refuse them.
  EXPECT_EQ(check_pin(page_hash("482913", other_salt), "482913"), PinCheck::wrong);
  std::string pin64(64, '5');
  EXPECT_EQ(check_pin(page_hash(pin64, kSalt), pin64), PinCheck::right_by_hash);
  std::string pin65(65, '5');
  EXPECT_EQ(check_pin(page_hash(pin65, kSalt), pin65), PinCheck::wrong);
}

// Commands through the dispatcher on an injected database, with the gate's
// clock moved by hand.
class Gate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock starts at 1000 hours and moves only through advance(). The function captures this
    // fixture, so TearDown has to remove it before the fixture is gone.
    platform::set_clock_for_test([this] { return platform::Instant(std::chrono::hours(1000) + std::chrono::seconds(offset_.load())); });
    open_database();
    for (const char* sql : {
             "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT, role TEXT, active INTEGER, pin_hash TEXT)",
             "INSERT INTO users VALUES(1, 'Sokha', 'owner', 1, ?1)",
             "INSERT INTO users VALUES(2, 'Dara', 'cashier', 1, ?1)",
             "INSERT INTO users VALUES(3, 'Vanna', 'pharmacist', 1, ?1)",
             "INSERT INTO users VALUES(4, 'Old', 'owner', 0, ?1)",
             "INSERT INTO users VALUES(5, 'Nopin', 'owner', 1, NULL)",
             "INSERT INTO users VALUES(6, 'Blank', 'owner', 1, '')",
         }) {
      std::string s = sql;
      // The parameter list must match the statement: one hash where ?1 appears, otherwise an empty
      // list.
      Json params = s.find("?1") == std::string::npos ? Json::array() : Json::array({page_hash(kPin, kSalt)});
      ASSERT_TRUE(call("db_execute", {{"sql", s}, {"params", params}}).ok) << sql;
    }
  }
  void TearDown() override { platform::set_clock_for_test({}); }

  void open_database() { test::seat_keyed_test_database(app, home.base() / "t.db", 9); }
  Answer call(const std::string& name, Json args = Json::object(), std::string window = "main") {
    return test::call_and_wait(dispatcher, name, std::move(args), std::move(window));
  }
  // Folds both outcomes into one string: "null" after success, or "err: " and the message, so
  // tests can compare a whole answer at once.
  std::string confirm(std::int64_t user, const std::string& pin) {
    auto a = call("owner_confirm", {{"userId", user}, {"pin", pin}});
    return a.ok ? a.text : "err: " + a.text;
  }
  void advance(int seconds) { offset_ += seconds; }
  // Reads the count under the gate's lock and releases it at the end of the statement, so the next
  // command can take it.
  std::uint32_t failures() { return (*app.state().owner_gate.lock())->failures; }

  static constexpr const char* kPin = "482913";
  // Atomic because the test changes it while the dispatcher's threads may be reading the clock.
  std::atomic<std::int64_t> offset_{0};
  test::TempDataHome home;
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

const std::string kWrong = "err: wrong owner PIN";
const std::string kLocked = "err: too many wrong PINs; wait a little and try again";

TEST_F(Gate, RightPinOpensA120SecondWindowThatCallsDoNotUseUp) {
  EXPECT_EQ(require_owner(app).error(), kOwnerPinNeeded);
  EXPECT_EQ(confirm(1, kPin), "null");
  EXPECT_TRUE(require_owner(app));
  // The window runs from the confirmation up to, but not including, second 120: at 119 the owner
  // still counts as confirmed, one second later not.
  advance(119);
  EXPECT_TRUE(require_owner(app));
  EXPECT_TRUE(require_owner(app));
  advance(1);
  EXPECT_EQ(require_owner(app).error(), "OWNER_PIN_NEEDED: the owner's PIN is needed again");
  // A fresh right PIN gives a fresh window.
  EXPECT_EQ(confirm(1, kPin), "null");
  advance(60);
  EXPECT_TRUE(require_owner(app));
}

TEST_F(Gate, EveryRefusalReadsTheSameAndCounts) {
  struct Case {
    // Besides a wrong and an empty PIN for user 1, these are a cashier, a pharmacist, an inactive
    // owner, an unknown id, and a PIN typed for the two owners without one. Sharing one message
    // keeps the answer from telling which it was.
    std::int64_t user;
    const char* pin;
  } cases[] = {{1, "482914"}, {1, ""}, {2, kPin}, {3, kPin}, {4, kPin}, {99, kPin}, {5, "1"}, {6, "482913"}};
  std::uint32_t n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(confirm(c.user, c.pin), kWrong) << c.user << " " << c.pin;
    EXPECT_EQ(failures(), ++n);
    advance(1000);  // past any lockout
  }
  // An owner without a PIN is confirmed by the empty PIN, NULL or empty text.
  EXPECT_EQ(confirm(5, ""), "null");
  // The eight failures above are wiped by one success.
  EXPECT_EQ(failures(), 0u);
  EXPECT_EQ(confirm(6, ""), "null");
  EXPECT_TRUE(require_owner(app));
}

TEST_F(Gate, WrongPinsLockOutLongerEachTime) {
  for (int i = 0; i < 4; ++i) EXPECT_EQ(confirm(1, "000000"), kWrong);
  EXPECT_EQ(confirm(1, "000000"), kWrong);  // the 5th: 30 s
  // Even the right PIN is refused during a lockout, and the PIN is not judged.
  EXPECT_EQ(confirm(1, kPin), kLocked);
  EXPECT_EQ(failures(), 5u);  // a refusal while locked changes nothing
  advance(29);
  EXPECT_EQ(confirm(1, kPin), kLocked);
  // At exactly 30 seconds the next attempt is judged again. The wait doubles with each failure
  // from the 5th: 30 * 2^(n-5) seconds, so the 10th would be 960 and is held at 900.
  advance(1);
  EXPECT_EQ(confirm(1, "000000"), kWrong);  // the 6th: 60 s
  advance(59);
  EXPECT_EQ(confirm(1, kPin), kLocked);
  advance(1);
  // 7th..9th: 120, 240, 480; 10th and later: 900.
  for (int secs : {120, 240, 480, 900, 900}) {
    EXPECT_EQ(confirm(1, "000000"), kWrong);
    advance(secs - 1);
    EXPECT_EQ(confirm(1, kPin), kLocked) << secs;
    advance(1);
  }
  EXPECT_EQ(confirm(1, kPin), "null");
  EXPECT_EQ(failures(), 0u);
  EXPECT_EQ(confirm(1, "000000"), kWrong);  // counted from 1 again: no lockout
  EXPECT_EQ(confirm(1, kPin), "null");
}

TEST_F(Gate, WrongPinEndsARunningConfirmation) {
  EXPECT_EQ(confirm(1, kPin), "null");
  // A failure closes the window opened just before, although its 120 seconds have not passed.
  EXPECT_EQ(confirm(1, "111111"), kWrong);
  EXPECT_EQ(require_owner(app).error(), kOwnerPinNeeded);
}

TEST_F(Gate, RightPinErasesThePendingResetFileEmptyPinDoesNot) {
  fs::create_directories(home.data_folder());
  // The file's contents are no valid request, yet the right PIN removes it: the name with the
  // user's number is enough.
  auto f1 = home.data_folder() / "owner-reset-1.pending";
  auto f5 = home.data_folder() / "owner-reset-5.pending";
  std::ofstream(f1) << "x\n";
  std::ofstream(f5) << "x\n";
  EXPECT_EQ(confirm(1, "111111"), kWrong);
  EXPECT_TRUE(fs::exists(f1));
  EXPECT_EQ(confirm(1, kPin), "null");
  EXPECT_FALSE(fs::exists(f1));
  EXPECT_EQ(confirm(5, ""), "null");
  EXPECT_TRUE(fs::exists(f5));
}

TEST_F(Gate, ClosedDatabasePoisonedLocksWindowAndArguments) {
  EXPECT_EQ(confirm(1, "111111"), kWrong);
  EXPECT_EQ(call("db_close").text, "null");
  EXPECT_EQ(confirm(1, kPin), "err: the database is not open");
  // An attempt without a database is not counted, and the failure from before the close is kept.
  EXPECT_EQ(failures(), 1u);

  EXPECT_EQ(call("owner_confirm", {{"userId", 1}, {"pin", kPin}}, "customer").text, "not allowed from this window");
  EXPECT_EQ(call("owner_confirm", {{"userId", "1"}, {"pin", kPin}}).text,
            "invalid args `userId` for command `owner_confirm`: invalid type: string \"1\", expected i64");
  EXPECT_EQ(call("owner_confirm", {{"userId", 1}}).text,
            "invalid args `pin` for command `owner_confirm`: command owner_confirm missing required key pin");

  // This comes last because each later use of the gate reports the poisoned lock. require_owner
  // then returns an error too, so a broken gate never lets a caller through.
  app.state().owner_gate.poison_for_test();
  EXPECT_EQ(confirm(1, kPin), "err: poisoned lock: another task failed inside");
  EXPECT_EQ(require_owner(app).error(), "poisoned lock: another task failed inside");
}

TEST_F(Gate, ARestartForgetsConfirmationAndLockout) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(confirm(1, "000000"), kWrong);
  EXPECT_EQ(confirm(1, kPin), kLocked);
  // A second App on the same data home starts with its own gate state: lockout and failures live
  // in memory and are not read back from disk.
  App restarted{"com.brackmoor.quenby"};
  EXPECT_EQ(require_owner(restarted).error(), kOwnerPinNeeded);
  auto g = restarted.state().owner_gate.lock();
  EXPECT_FALSE((*g)->lockout_until.has_value());
  EXPECT_EQ((*g)->failures, 0u);
}

}  // namespace
}  // namespace quenby
