/*
 * Checks what opening does when a note in the data folder names a key that has travelled. The
 * fixture lays out an encrypted database with its key file, and tests then write the note and run
 * the check. A note naming another key is removed, while one naming the current key leads to
 * re-encryption under a fresh key if a support key is usable. The support key configuration is
 * shared by the process, so the fixture puts the default back afterwards. Results are judged from
 * the files on disk as well as from the returned key file.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include "commands/travelled_rekey.h"
#include "escrow/config.h"
#include "escrow/sealed_copy.h"
#include "helpers/hex.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/key_file.h"
#include "vault/travelled_key.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using platform::SecretKey;

using test::read_all;
using test::write_all;

std::string id_of(const SecretKey& key) { return escrow::key_id_text(escrow::key_id(key)); }

bool opens_with(const fs::path& db, const SecretKey& key) { return vault::open_with_key(db, key, true).ok(); }

// Failures come back as marker texts, so a failed comparison shows which step went wrong. An empty
// table makes group_concat give NULL, which becomes an empty string.
std::string rows_of(const fs::path& db, const SecretKey& key) {
  auto out = vault::open_with_key(db, key, true);
  if (!out.ok()) return "<does not open>";
  auto st = vault::prepare(out.connection.get(), "SELECT group_concat(x) FROM t");
  if (!st || sqlite3_step(st->get()) != SQLITE_ROW) return "<no rows>";
  const unsigned char* text = sqlite3_column_text(st->get(), 0);
  return text ? reinterpret_cast<const char*>(text) : "";
}

class TravelledKey : public ::testing::Test {
 protected:
  // The folder must exist before the database can be created in it. EXPECT is used because ASSERT
  // returns from its function, which a constructor does not allow.
  TravelledKey() {
    fs::create_directories(folder);
    auto out = vault::open_with_key(db, key, false);
    EXPECT_TRUE(out.ok());
    EXPECT_TRUE(vault::run_statement(out.connection.get(), "CREATE TABLE t(x)"));
    EXPECT_TRUE(vault::run_statement(out.connection.get(), "INSERT INTO t VALUES ('dollar'), ('riel')"));
    // Closed here so that no connection of the fixture is still open on the file when a test
    // re-keys it.
    out.connection.close();
    auto w = vault::write_key_file(folder, key, true, true);
    EXPECT_TRUE(w) << w.error();
  }
  // A support key installed by one test would otherwise change the outcome of the next.
  ~TravelledKey() override { escrow::install_key_config(escrow::default_key_config()); }

  // Derives the public key from a fixed secret, 0x51, 0x58, 0x5F and so on, and fills in the
  // matching check text. The closing assertion confirms that the configuration is accepted, since
  // an unusable one would send tests down the other branch.
  void use_support_key() {
    std::array<std::uint8_t, 32> secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(0x51 + i * 7);
    escrow::PublicKey pk{};
    crypto_scalarmult_base(pk.data(), secret.data());
    escrow::KeyConfig cfg = escrow::default_key_config();
    cfg.support_key = vault::hex_lower(pk);
    cfg.support_key_check = escrow::support_key_id_text(escrow::support_key_id(pk));
    escrow::install_key_config(cfg);
    ASSERT_TRUE(escrow::usable_support_key());
  }

  // Reads the key file from disk again on each call, as a new opening would, so changes left by an
  // earlier call are seen.
  Result<vault::KeyFile> check() { return vault::check_travelled_key(folder, db, vault::parse_key_file(key_path)); }

  std::vector<fs::path> replaced_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind("quenby.key.replaced-", 0) == 0) out.push_back(e.path());
    return out;
  }

  // Members are initialised in this order and each path builds on the one above, so home must stay
  // first. It is also destroyed last, which removes the folder after the rest is gone.
  test::TempDataHome home;
  fs::path folder = home.data_folder();
  fs::path db = folder / "quenby.db";
  fs::path key_path = folder / "quenby.key";
  fs::path travelled = folder / "quenby-travelled-key.txt";
  SecretKey key = test::test_key(31);
};

TEST_F(TravelledKey, NoteWritesOnlyTheLastKeysIdLine) {
  ASSERT_TRUE(vault::note_travelled_key(folder, test::test_key(1)));
  // The second note replaces the first instead of adding a line.
  ASSERT_TRUE(vault::note_travelled_key(folder, key));
  EXPECT_EQ(read_all(travelled), id_of(key) + "\n");

  // The folder does not exist, so the write fails and the error names the file it was writing.
  auto r = vault::note_travelled_key(folder / "gone", key);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("writing quenby-travelled-key.txt: ", 0), 0u) << r.error();
}

// Files that do not name the current key are removed, whatever the build,
// and the key file answered is the one given.
TEST_F(TravelledKey, AFileNotNamingTheKeyIsRemovedAndNothingElseChanges) {
  const std::string id = id_of(key);
  std::string lower = id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string before = read_all(key_path);
  // The second pass has a usable support key, which shows that re-keying depends on the note
  // matching and not on the support key alone.
  for (bool support : {false, true}) {
    if (support) use_support_key();
    // The near misses are another key's id, an empty file, the right id in small letters, the id
    // behind two stray bytes, and its first eight characters.
    for (const std::string& text : {id_of(test::test_key(2)) + "\n", std::string(), lower + "\n",
                                    std::string("\xff\xfe") + id + "\n", id.substr(0, 8)}) {
      write_all(travelled, text);
      auto r = check();
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->holds(key));
      EXPECT_FALSE(fs::exists(travelled)) << text;
    }
    // No file at all is no problem either.
    auto r = check();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->holds(key));
  }
  // Comparing the whole text shows that the key file was not even rewritten with the same key.
  EXPECT_EQ(read_all(key_path), before);
  EXPECT_TRUE(replaced_files().empty());
  EXPECT_TRUE(opens_with(db, key));
}

TEST_F(TravelledKey, WithoutASupportKeyTheNamedKeyStaysAndSoDoesTheFile) {
  write_all(travelled, id_of(key) + "\n");
  auto r = check();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->holds(key));
  // The note stays, so a later check with a support key installed can still act on it.
  EXPECT_EQ(read_all(travelled), id_of(key) + "\n");
  EXPECT_TRUE(opens_with(db, key));
}

TEST_F(TravelledKey, WithASupportKeyTheNamedKeyIsReplaced) {
  use_support_key();
  // Each round names the key the round before put in place.
  for (int round = 0; round < 2; ++round) {
    const std::string id = id_of(key);
    // The first round puts spaces and a CRLF around the id; the second places it on a later line
    // after unrelated text, with a tab and a lone carriage return. The id must be found in both.
    const std::string text = round == 0 ? "  " + id + " \r\n" : "ABCD-EFGH\n\n\t" + id + "\r";
    SCOPED_TRACE(text);
    write_all(travelled, text);
    // Taken before the check, which replaces the key file.
    const SecretKey old = vault::parse_key_file(key_path).key.clone();
    auto r = check();
    ASSERT_TRUE(r) << r.error();
    const SecretKey fresh = r->key.clone();
    EXPECT_FALSE(fresh.equals(old));
    // A recovery key written down earlier spells the old key, so the fresh one must count as not
    // yet saved.
    EXPECT_FALSE(r->recovery_saved);
    EXPECT_TRUE(r->sealed_copy.has_value());
    EXPECT_TRUE(vault::parse_key_file(key_path).holds(fresh));
    // The backup must hold the fresh key too, because the old one no longer opens the database.
    EXPECT_TRUE(vault::parse_key_file(folder / "quenby.key.bak").holds(fresh));
    EXPECT_EQ(rows_of(db, fresh), "dollar,riel");
    EXPECT_FALSE(opens_with(db, old));
    EXPECT_FALSE(fs::exists(travelled));
    // The second round can find several files set aside, so it is enough that one of them holds
    // the old key.
    bool old_kept = false;
    for (const auto& p : replaced_files()) old_kept = old_kept || vault::parse_key_file(p).holds(old);
    EXPECT_TRUE(old_kept);
    // The next round builds its note from this member, which must therefore name the key now in
    // place.
    key = fresh.clone();
  }
}

// The re-keying is cut short after the new key file is in place (here the
// key it is given does not open the database): the key decision is made
// again from the files, which re-keys from the orphan that does open it.
TEST_F(TravelledKey, AFailedReKeyingFallsBackToTheKeyDecision) {
  use_support_key();
  const SecretKey stale = test::test_key(44);
  // After this the current key file holds a key that never encrypted the database, and the key
  // that did survives as an orphan.
  vault::KeyFile given = vault::write_key_file(folder, stale, false, false).take();  // the real key moves aside
  write_all(travelled, id_of(stale) + "\n");
  auto r = vault::check_travelled_key(folder, db, std::move(given));
  ASSERT_TRUE(r) << r.error();
  // The answer is a third key: neither the stale one nor the orphan that opened the database.
  EXPECT_FALSE(r->key.equals(stale));
  EXPECT_FALSE(r->key.equals(key));
  EXPECT_TRUE(vault::parse_key_file(key_path).holds(r->key));
  EXPECT_EQ(rows_of(db, r->key), "dollar,riel");
  // The travelled key was never the database's; the note stays until an
  // opening finds it names a key that is not the current one.
  EXPECT_TRUE(fs::exists(travelled));
}

TEST_F(TravelledKey, RotateKeyReEncryptsUnderAFreshKey) {
  write_all(travelled, id_of(key) + "\n");
  vault::KeyFile kf = vault::parse_key_file(key_path);
  // Called directly with no support key installed, rotation still goes ahead; that condition
  // belongs to the check, not to this function.
  auto r = vault::rotate_key(folder, kf);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(rows_of(db, r->key), "dollar,riel");
  EXPECT_FALSE(opens_with(db, key));
  EXPECT_FALSE(fs::exists(travelled));
  // The replaced key must remain findable in the folder after the rotation.
  auto orphans = vault::find_orphan_keys(folder);
  EXPECT_TRUE(std::any_of(orphans.begin(), orphans.end(), [&](const SecretKey& k) { return k.equals(key); }));
}

}  // namespace
}  // namespace quenby
