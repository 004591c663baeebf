/*
 * Loses a database's key files, then checks how the host lets the owner back in with a typed
 * recovery key. The fixture builds the database in one host run, keeps its key in memory, formats
 * that as the recovery code and deletes the files. Tests then send JSON lines in new runs and
 * match answers by position, a[i] to the i-th line. Runs share state through the temporary data
 * folder and an environment variable naming a config file, so use_support_key must come before the
 * run meant to see it.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "escrow/sealed_copy.h"
#include "helpers/crockford.h"
#include "helpers/hex.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kOpen = R"({"window":"main","cmd":"db_open","args":{}})";
const std::string kSelect = R"({"window":"main","cmd":"db_select","args":{"sql":"SELECT x FROM t","params":[]}})";
// Expected once a support key is configured; the shorter text below is for when none is. Tests
// compare whole answers, so a change of wording in the host has to be made here too.
const char* kNotThisDatabase =
    "That recovery key is valid, but it is not this database's: it belongs to another computer's data. "
    "Check that the printed recovery sheet is the one made for this data, or with Quenby support that their key "
    "was made from this computer's request.";
const char* kNotThisDatabaseSheet =
    "That recovery key is valid, but it is not this database's: it belongs to another computer's data. "
    "Check that the printed recovery sheet is the one made for this data.";
const std::string kSupport = R"({"window":"main","cmd":"db_recovery_support"})";

using test::read_all;
using test::write_all;

// Going through json escapes whatever the code contains. nlohmann sorts object keys, so args comes
// first here, unlike in the constants above, and the host has to take either order.
std::string unlock(const std::string& code, const std::string& window = "main") {
  return json{{"window", window}, {"cmd", "db_unlock"}, {"args", {{"code", code}}}}.dump();
}
std::string err(const std::string& text) { return json{{"err", text}}.dump(); }

// Directory order is unspecified, so the names are sorted to let two listings be compared.
std::vector<std::string> key_files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (n.rfind("quenby.key", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A database with one row whose key files are then lost; `code` is the
// owner's recovery key for it.
class DbUnlock : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = host({kOpen, R"x({"window":"main","cmd":"db_execute","args":{"sql":"CREATE TABLE t(x)","params":[]}})x",
                   R"x({"window":"main","cmd":"db_execute","args":{"sql":"INSERT INTO t VALUES ('riel')","params":[]}})x"});
    // The last answer is enough: the INSERT can only succeed if the open and the CREATE TABLE
    // before it did.
    ASSERT_EQ(a[2].rfind("{\"ok\":", 0), 0u) << a[2];
    auto kf = vault::parse_key_file(folder / "quenby.key");
    ASSERT_TRUE(kf.is_ok());
    key = kf.key.clone();
    code = vault::format_recovery_key(key);
    fs::remove(folder / "quenby.key");
    fs::remove(folder / "quenby.key.bak");
  }
  void TearDown() override { ::unsetenv("QUENBY_KEYS_CONFIG_FOR_TESTS"); }

  std::vector<std::string> host(const std::vector<std::string>& lines) {
    return test::run_host_in_turn(home.base(), lines);
  }
  void use_support_key() {
    std::array<std::uint8_t, 32> secret{};
    // A fixed pattern gives the same key pair on every run. The bytes climb from 41 to 41 + 31 * 3
    // = 134, so none wraps.
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(0x29 + i * 3);
    escrow::PublicKey pk{};
    crypto_scalarmult_base(pk.data(), secret.data());
    fs::path config = home.base() / "keys.conf";
    write_all(config, "support-key " + vault::hex_lower(pk) + "\nsupport-key-check " +
                          escrow::support_key_id_text(escrow::support_key_id(pk)) + "\n");
    ::setenv("QUENBY_KEYS_CONFIG_FOR_TESTS", config.c_str(), 1);
  }
  std::string key_id(const platform::SecretKey& k) { return escrow::key_id_text(escrow::key_id(k)); }

  test::TempDataHome home;
  fs::path folder = home.data_folder();
  platform::SecretKey key;
  std::string code;
};

TEST_F(DbUnlock, TheRecoveryKeyOpensTheDatabaseAndWritesANewKeyFile) {
  std::string typo = code;
  // Using B when the code already starts with A guarantees a real change.
  typo[0] = typo[0] == 'A' ? 'B' : 'A';
  // One run carries the whole sequence, so the failed tries must not block the right code after
  // them. Key 77 is correctly formatted: it passes the typo check and fails only against this
  // database.
  auto a = host({kOpen, unlock(typo), unlock(vault::format_recovery_key(test::test_key(77))),
                 unlock(code, "customer"), unlock(code), kSelect, unlock(code), kOpen});
  EXPECT_EQ(a[0], err("RECOVERY_NEEDED: no-key"));
  EXPECT_EQ(a[1], err("this recovery key has a typo somewhere; check each group of four"));
  EXPECT_EQ(a[2], err(kNotThisDatabaseSheet));
  EXPECT_EQ(a[3], err("not allowed from this window"));
  auto info = json::parse(a[4]).at("ok");
  EXPECT_EQ(info["encrypted"], true);
  EXPECT_EQ(info["adopted"], nullptr);
  EXPECT_EQ(info["converted"], false);
  EXPECT_EQ(info["recoverySaved"], true);
  EXPECT_EQ(info["supportBuild"], false);
  EXPECT_EQ(info["keyId"], key_id(key));
  EXPECT_EQ(a[5], R"({"ok":[{"x":"riel"}]})");
  EXPECT_EQ(a[6], err("the database is already open"));
  EXPECT_EQ(a[7], a[4]);

  for (const char* name : {"quenby.key", "quenby.key.bak"}) {
    auto kf = vault::parse_key_file(folder / name);
    EXPECT_TRUE(kf.holds(key)) << name;
    EXPECT_TRUE(kf.recovery_saved) << name;
  }
  EXPECT_FALSE(fs::exists(folder / "quenby-travelled-key.txt"));

  // The next start opens by itself.
  auto b = host({kOpen, kSelect});
  // This run sends no code, so it has to open from the key file the unlock wrote.
  EXPECT_EQ(json::parse(b[0]).at("ok")["keyId"], key_id(key));
  EXPECT_EQ(b[1], R"({"ok":[{"x":"riel"}]})");
}

TEST_F(DbUnlock, WithASupportKeyTheTypedKeyIsReplacedAtOnce) {
  use_support_key();
  auto a = host({unlock(code), kSelect});
  auto info = json::parse(a[0]).at("ok");
  EXPECT_EQ(info["supportBuild"], true);
  EXPECT_EQ(info["recoverySaved"], false);
  EXPECT_EQ(info["escrowed"], true);
  // The typed key only gets the data open; the database then moves to a new key, and the owner's
  // code still belongs to the old one.
  EXPECT_NE(info["keyId"], key_id(key));
  EXPECT_EQ(a[1], R"({"ok":[{"x":"riel"}]})");

  auto kf = vault::parse_key_file(folder / "quenby.key");
  ASSERT_TRUE(kf.is_ok());
  EXPECT_EQ(info["keyId"], key_id(kf.key));
  EXPECT_FALSE(kf.recovery_saved);
  EXPECT_FALSE(vault::open_with_key(folder / "quenby.db", key, true).ok());  // the typed key no longer opens it
  // This success shows that the refusal just above comes from the key and not from an unreadable
  // file.
  EXPECT_TRUE(vault::open_with_key(folder / "quenby.db", kf.key, true).ok());
  EXPECT_FALSE(fs::exists(folder / "quenby-travelled-key.txt"));

  auto b = host({kOpen, kSelect});
  EXPECT_EQ(json::parse(b[0]).at("ok")["keyId"], info["keyId"]);
  EXPECT_EQ(b[1], R"({"ok":[{"x":"riel"}]})");
}

// Refusals leave the data folder as it was: no key file, no note.
TEST_F(DbUnlock, RefusalsTouchNothing) {
  use_support_key();
  std::string typo = code;
  typo[5] = typo[5] == 'Z' ? 'Y' : 'Z';
  const auto before = key_files(folder);
  // Three different causes: a changed character, a wrong length (4 instead of 56), and a
  // well-formed key of another database.
  auto a = host({unlock(typo), unlock("ABCD"), unlock(vault::format_recovery_key(test::test_key(78)))});
  EXPECT_EQ(a[0], err("this recovery key has a typo somewhere; check each group of four"));
  EXPECT_EQ(a[1], err("a recovery key has 56 letters and digits; this has 4"));
  EXPECT_EQ(a[2], err(kNotThisDatabase));
  EXPECT_EQ(key_files(folder), before);
  EXPECT_FALSE(fs::exists(folder / "quenby-travelled-key.txt"));
}

// The recovery screen runs before the database opens: it asks whether the
// support desk can help, and a wrong key's refusal points where the key can
// come from on this installation.
TEST_F(DbUnlock, TheScreenIsToldWhetherSupportKeysAreConfigured) {
  const std::string other = unlock(vault::format_recovery_key(test::test_key(79)));
  const std::string from_customer = R"({"window":"customer","cmd":"db_recovery_support"})";
  auto without = host({kSupport, other, from_customer});
  EXPECT_EQ(without[0], R"({"ok":false})");
  EXPECT_EQ(without[1], err(kNotThisDatabaseSheet));
  EXPECT_EQ(without[2], err("not allowed from this window"));
  // The config is written between the runs, so the same line gets the sheet-only text first and
  // the support text afterwards.
  use_support_key();
  auto with = host({kSupport, other});
  EXPECT_EQ(with[0], R"({"ok":true})");
  EXPECT_EQ(with[1], err(kNotThisDatabase));
}

TEST_F(DbUnlock, OnlyAnEncryptedDatabaseIsUnlockedAndTheCodeIsNotReadBefore) {
  fs::remove(folder / "quenby.db");
  // "typo" is far too short to be a recovery key, so getting the database answer instead shows
  // that the state is checked before the code.
  auto a = host({unlock("typo"), unlock(code)});
  EXPECT_EQ(a[0], err("there is no locked database to unlock"));
  EXPECT_EQ(a[1], err("there is no locked database to unlock"));

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "quenby.db").c_str(), &raw), SQLITE_OK);
  // SQLite writes nothing until the first change, so the table is what makes this a real
  // unencrypted file and not an empty one.
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  EXPECT_EQ(host({unlock("typo")})[0], err("there is no locked database to unlock"));
  EXPECT_TRUE(key_files(folder).empty());
}

}  // namespace
}  // namespace quenby
