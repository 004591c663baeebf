/*
 * Exercises the two recovery-key commands in this process: showing the key as text, and marking it
 * as saved in the key files. The fixture sends each command through the dispatcher, against a
 * temporary data folder and a clock that a test moves by adding seconds. A PIN confirmation needs
 * the users row, so the database is opened and the owner added before it. Results are checked both
 * in the command's answer and in the key files on disk.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <fstream>
#include <future>

#include "commands/command.h"
#include "helpers/crockford.h"
#include "helpers/hex.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

using test::read_all;

// "v1:" salt ":" PBKDF2-HMAC-SHA256(pin, salt, 60000, 32), as the page writes it.
std::string page_hash(const std::string& pin) {
  const std::vector<std::uint8_t> salt(16, 0x5a);
  std::uint8_t out[32];
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), salt.data(), static_cast<int>(salt.size()),
                              60000, EVP_sha256(), 32, out),
            1);
  return "v1:" + vault::hex_lower(salt) + ":" + vault::hex_lower(out);
}

// The commands through the dispatcher, in this process, with the gate's
// clock moved by hand.
class RecoveryKeyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock starts at 1000 hours, so offset_ = 119 reads as 3,600,119 seconds. The lambda
    // holds this and must be taken out again in TearDown, before the fixture goes.
    platform::set_clock_for_test(
        [this] { return platform::Instant(std::chrono::hours(1000) + std::chrono::seconds(offset_.load())); });
  }
  void TearDown() override { platform::set_clock_for_test({}); }

  // Turns the callback into a blocking call. The promise lives on this stack and is captured by
  // reference, which works because get() waits until the callback has set it.
  Answer call(const std::string& name, Json args = Json::object(), std::string window = "main") {
    std::promise<Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(dispatcher.invoke(Call{name, std::move(window), std::move(args)}, [&p](Answer a) { p.set_value(a); }));
    return f.get();
  }
  // The "err: " prefix lets one string comparison check both the outcome and the wording.
  std::string text(const std::string& name, std::string window = "main") {
    Answer a = call(name, Json::object(), std::move(window));
    return a.ok ? a.text : "err: " + a.text;
  }
  // Opens the database and adds the owner (id 1) with a PIN.
  void open_with_owner() {
    ASSERT_TRUE(call("db_open").ok);
    for (const char* sql : {"CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT, role TEXT, active INTEGER, "
                            "pin_hash TEXT)",
                            "INSERT INTO users VALUES(1, 'Sokha', 'owner', 1, ?1)"}) {
      std::string s = sql;
      // Just the INSERT has a ?1 to bind; the CREATE TABLE goes out with an empty parameter list.
      Json params = s.find("?1") == std::string::npos ? Json::array() : Json::array({page_hash(kPin)});
      ASSERT_TRUE(call("db_execute", {{"sql", s}, {"params", params}}).ok) << sql;
    }
  }
  // Needs open_with_owner first, since the PIN is checked against the row with id 1.
  void confirm() { ASSERT_TRUE(call("owner_confirm", {{"userId", 1}, {"pin", kPin}}).ok); }
  // Puts a plain database in the open record, as an earlier product's
  // unconverted file would be served.
  void open_plain() {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((home.base() / "plain.db").c_str(), &raw), SQLITE_OK);
    // The guard is held until the helper returns, which must happen before a command can take the
    // same lock.
    auto db = app.state().db.lock();
    ASSERT_TRUE(db);
    OpenDatabase rec;
    rec.connection = vault::Connection(raw);
    (**db).emplace(std::move(rec));
  }
  // Writes the 120-second window straight into the gate, because open_plain creates no users row
  // to check a PIN against.
  void confirm_by_hand() {
    (*app.state().owner_gate.lock())->confirmed_until = platform::BootClock::now() + std::chrono::seconds(120);
  }

  static constexpr const char* kPin = "482913";
  static constexpr const char* kPinNeeded = "err: OWNER_PIN_NEEDED: the owner's PIN is needed again";
  std::atomic<std::int64_t> offset_{0};
  // Members are built in this order and destroyed in reverse: folder is read from home, and
  // dispatcher refers to app, so neither pair can be swapped.
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

TEST_F(RecoveryKeyCommands, TheKeyIsShownOnlyInsideTheOwnersWindow) {
  EXPECT_EQ(text("db_recovery_key"), kPinNeeded);  // asked before the database
  open_with_owner();
  EXPECT_EQ(text("db_recovery_key"), kPinNeeded);
  confirm();
  EXPECT_EQ(text("db_recovery_key", "customer"), "err: not allowed from this window");

  Answer a = call("db_recovery_key");
  ASSERT_TRUE(a.ok) << a.text;
  std::string shown = Json::parse(a.text).get<std::string>();
  EXPECT_EQ(shown.size(), 69u);
  auto typed = vault::parse_recovery_key(shown);
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_TRUE(vault::parse_key_file(folder / "quenby.key").holds(*typed));

  // The PIN was confirmed at offset 0. At 119 seconds the key is still shown; at 121 the PIN is
  // asked for again, even though the database is closed, so the gate is judged before the
  // database.
  offset_ += 119;
  EXPECT_EQ(call("db_recovery_key").text, a.text);
  ASSERT_TRUE(call("db_close").ok);
  EXPECT_EQ(text("db_recovery_key"), "err: database is not open");
  offset_ += 2;
  EXPECT_EQ(text("db_recovery_key"), kPinNeeded);
}

TEST_F(RecoveryKeyCommands, SavedRewritesBothKeyFilesWithTheSameKey) {
  EXPECT_EQ(text("db_recovery_saved"), "err: database is not open");
  ASSERT_TRUE(call("db_open").ok);
  const auto before = vault::parse_key_file(folder / "quenby.key");
  ASSERT_TRUE(before.is_ok());
  EXPECT_FALSE(before.recovery_saved);
  // Names are sorted because directory_iterator gives them in no fixed order.
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto names = listing();

  EXPECT_EQ(text("db_recovery_saved", "customer"), "err: not allowed from this window");
  EXPECT_EQ(text("db_recovery_saved"), "null");
  for (const char* name : {"quenby.key", "quenby.key.bak"}) {
    auto kf = vault::parse_key_file(folder / name);
    EXPECT_TRUE(kf.holds(before.key)) << name;
    EXPECT_TRUE(kf.recovery_saved) << name;
  }
  EXPECT_EQ(listing(), names);  // the key is unchanged: nothing moved aside
  auto info = Json::parse(call("db_open").text);
  EXPECT_EQ(info["recoverySaved"], true);
}

TEST_F(RecoveryKeyCommands, SavedRepairsAMissingKeyFileFromItsCopyOrSaysItIsMissing) {
  ASSERT_TRUE(call("db_open").ok);
  fs::remove(folder / "quenby.key");
  fs::remove(folder / "quenby.key.bak");
  EXPECT_EQ(text("db_recovery_saved"), "err: the key file is missing");
  EXPECT_EQ(Json::parse(call("db_open").text)["recoverySaved"], false);
  EXPECT_FALSE(fs::exists(folder / "quenby.key"));

  // Put the pair back from the open key, then lose only the main file.
  {
    // The braces release the lock before the next command needs the open record.
    auto db = app.state().db.lock();
    ASSERT_TRUE(db);
    ASSERT_TRUE(vault::write_key_file(folder, *(**db)->db_key, false, true));
  }
  const auto copy_text = read_all(folder / "quenby.key.bak");
  fs::remove(folder / "quenby.key");
  EXPECT_EQ(text("db_recovery_saved"), "null");
  auto kf = vault::parse_key_file(folder / "quenby.key");
  EXPECT_TRUE(kf.is_ok());
  EXPECT_TRUE(kf.recovery_saved);
  EXPECT_NE(read_all(folder / "quenby.key.bak"), copy_text);  // rewritten with "recovery-saved yes"
  EXPECT_EQ(Json::parse(call("db_open").text)["recoverySaved"], true);
}

TEST_F(RecoveryKeyCommands, APlainDatabaseHasNoKeyToShowOrSave) {
  open_plain();
  // The PIN is asked for before the answer tells whether the database is encrypted. Marking the
  // key as saved needs no PIN and here succeeds without creating a key file.
  EXPECT_EQ(text("db_recovery_key"), kPinNeeded);
  confirm_by_hand();
  EXPECT_EQ(text("db_recovery_key"), "err: this database is not encrypted");
  EXPECT_EQ(text("db_recovery_saved"), "null");
  EXPECT_FALSE(fs::exists(folder / "quenby.key"));
}

}  // namespace
}  // namespace quenby
