/*
 * Tests how a backup is taken in and swapped for the live database, first through the name quoting
 * and the check function alone, then through commands sent to a host session. A candidate waits
 * under kStagingName; one that passes becomes a copy under kReadyName, encrypted with the open
 * database's key, or plain when that database is plain. Applying it needs a confirmed PIN and a
 * ready file, makes a backup of the old data, and leaves the database closed until db_open is
 * called again. Most cases start from kBaseSchema, which passes the check, and add or drop
 * something.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>

#include "commands/command.h"
#include "commands/restore.h"
#include "escrow/config.h"
#include "helpers/crockford.h"
#include "helpers/db_files.h"
#include "helpers/hex.h"
#include "owner_reset/keyed_hash.h"
#include "support/fixtures.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/export.h"
#include "vault/key_file.h"
#include "vault/restore_check.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

// Shared ending of the reasons that name a table or an index. The reason for triggers and views is
// worded differently, so its cases spell it out in full.
const std::string kTampered = ", which Quenby never makes, so it may have been tampered with";

// Runs several statements from one string and stops at the first that fails. A failed ASSERT
// leaves this helper but not the test that called it.
void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
  sqlite3_free(err);
}

// The tables of the page's schema that the check looks at, with its three
// unique indexes, a non-unique one and column names close to the keywords.
const std::string kBaseSchema =
    "CREATE TABLE schema_migrations(id INTEGER PRIMARY KEY, name TEXT, applied_at TEXT);"
    "CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE categories(id INTEGER PRIMARY KEY, code TEXT UNIQUE, name TEXT);"
    "CREATE TABLE cash_sessions(id INTEGER PRIMARY KEY, day TEXT UNIQUE);"
    "CREATE TABLE products(id INTEGER PRIMARY KEY, barcode TEXT, name TEXT, regenerated INTEGER, generated_at TEXT);"
    "CREATE INDEX products_name ON products(name, barcode);"
    "CREATE TABLE sales(id INTEGER PRIMARY KEY, at TEXT, user_id INTEGER);"
    "CREATE TABLE audit_log(id INTEGER PRIMARY KEY AUTOINCREMENT, at TEXT, user_id INTEGER, action TEXT,"
    " entity TEXT, entity_id INTEGER, detail TEXT, note TEXT);"
    "INSERT INTO schema_migrations VALUES (1, 'a', 'x'), (2, 'b', 'x'), (3, 'c', 'x');"
    "INSERT INTO products(barcode, name) VALUES ('885', 'Paracetamol'), ('886', 'ប៉ារ៉ាសេតាមុល'), ('887', 'ORS');"
    "INSERT INTO audit_log(at, action) VALUES ('2024-03-01T08:00:00.000Z', 'SALE'), ('2024-03-02T17:30:00.000Z', 'SALE');";

// The old file is removed first, or the CREATE TABLE statements would meet tables from the
// previous loop round. The connection ends with the helper, so callers can then read or change the
// file's bytes.
void make_plain(const fs::path& p, const std::string& sql) {
  remove_database_file(p);
  auto c = vault::open_plain(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(c) << c.error();
  exec(c->get(), sql);
}

// The same seed stands for the same key, so a test can write a file under seed 7 and later offer
// the key of seed 7 or of seed 8.
void make_keyed(const fs::path& p, unsigned char seed, const std::string& sql) {
  remove_database_file(p);
  auto out = vault::open_with_key(p, test::test_key(seed), false);
  ASSERT_TRUE(out.ok());
  exec(out.connection.get(), sql);
}

using test::read_all;
using test::write_all;

// Returns the first column of the first row. It uses EXPECT because ASSERT needs a void function,
// so a statement that does not prepare has to be turned into -1 by hand.
std::int64_t scalar(sqlite3* db, const std::string& sql) {
  auto st = vault::prepare(db, sql);
  EXPECT_TRUE(st) << st.error();
  if (!st) return -1;
  EXPECT_EQ(sqlite3_step(st->get()), SQLITE_ROW);
  return sqlite3_column_int64(st->get(), 0);
}

// ---- the schema scan's texts ----

TEST(RestoreScan, OddNamesAreQuotedWithTheirAwkwardCharactersEscaped) {
  EXPECT_EQ(vault::quoted_table_name("my table"), "\"my table\"");
  // The array form keeps the NUL in the middle: sizeof minus 1 drops just the terminator, while
  // building the string from a plain pointer would stop after the f. The single quote passes
  // through unescaped.
  static constexpr char kAwkward[] = "a\"b\\c\td\re\nf\0g'h";
  EXPECT_EQ(vault::quoted_table_name(std::string(kAwkward, sizeof kAwkward - 1)), "\"a\\\"b\\\\c\\td\\re\\nf\\0g'h\"");
  EXPECT_EQ(vault::quoted_table_name("x\x01y\x7f"), "\"x\\u{1}y\\u{7f}\"");
  // A right-to-left override would reorder the refusal on screen.
  EXPECT_EQ(vault::quoted_table_name("ab\u202Ecd"), "\"ab\\u{202e}cd\"");
  // Printable text outside ASCII stays readable rather than being escaped.
  EXPECT_EQ(vault::quoted_table_name("ផលិតផល"), "\"ផលិតផល\"");
}

// ---- the check on files built with SQLCipher, opened without a key ----

class RestoreCheckFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  fs::path staged() const { return folder / vault::kStagingName; }
  fs::path ready() const { return folder / vault::kReadyName; }
  // A null current key means the open database is plain; a null typed key means the owner has not
  // entered one.
  Result<vault::RestoreCheck> check(const platform::SecretKey* current, const platform::SecretKey* typed = nullptr) {
    return vault::check_restore_candidate(folder, current, typed);
  }
  test::TempDataHome home;
  fs::path folder = home.base() / "data";
  // Seed 1 is the open database's key. Candidates here use other seeds, so opening a ready file
  // with this key proves that it was encrypted again.
  platform::SecretKey current = test::test_key(1);
};

TEST_F(RestoreCheckFiles, HostileSchemasAreRefusedWithTheFirstFinding) {
  struct Case {
    std::string extra;
    std::string reason;
  };
  const std::string tampered = kTampered;
  // The ON CONFLICT search reads the table's SQL text, ignoring case and allowing any run of white
  // space between the words. It does not look for word boundaries, so the default 'person
  // conflicts' is refused too: "person" ends in "on" and "conflict" follows. The base schema's
  // regenerated and generated_at columns show that the search for generated columns does not trip
  // over similar names.
  const std::vector<Case> cases = {
      {"CREATE VIEW cheap AS SELECT * FROM products", "it contains triggers or views Quenby never makes, so it may have been tampered with"},
      {"CREATE TRIGGER t AFTER INSERT ON sales BEGIN DELETE FROM audit_log; END",
       "it contains triggers or views Quenby never makes, so it may have been tampered with"},
      {"CREATE UNIQUE INDEX u ON products(barcode)", "it contains a unique index products(barcode)" + tampered},
      {"CREATE UNIQUE INDEX u ON sales(at, user_id)", "it contains a unique index sales(at,user_id)" + tampered},
      {"CREATE UNIQUE INDEX \"u\"\"x\" ON products(lower(name))", "it contains a unique index products(<expr>)" + tampered},
      {"CREATE TABLE notes(a TEXT UNIQUE ON CONFLICT REPLACE)", "it contains an ON CONFLICT clause in table notes" + tampered},
      {"CREATE TABLE notes(a TEXT UNIQUE on\n\t  conflict ignore)", "it contains an ON CONFLICT clause in table notes" + tampered},
      {"CREATE TABLE notes(a TEXT DEFAULT 'person conflicts')", "it contains an ON CONFLICT clause in table notes" + tampered},
      {"CREATE TABLE calc(a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2))", "it contains a generated column in table calc" + tampered},
      {"CREATE TABLE calc(a INTEGER, b INTEGER as(a * 2))", "it contains a generated column in table calc" + tampered},
      {"CREATE TABLE \"my table\"(a)", "it contains an odd table name \"my table\"" + tampered},
      {"CREATE TABLE \"1st\"(a)", "it contains an odd table name \"1st\"" + tampered},
      // One table with several findings: the ON CONFLICT clause comes first.
      {"CREATE TABLE \"x y\"(a UNIQUE ON CONFLICT FAIL, b AS (a))", "it contains an ON CONFLICT clause in table x y" + tampered},
      // Several tables: the first by name wins.
      {"CREATE TABLE zz(a UNIQUE); CREATE TABLE aa(a, b AS (1))", "it contains a generated column in table aa" + tampered},
      {"DROP TABLE schema_migrations", "it is not an Quenby database"},
      {"DROP TABLE products", "it has no products table"},
  };
  for (const Case& c : cases) {
    make_plain(staged(), kBaseSchema + c.extra);
    // Planted so that the last check of the round can prove that a refusal also removes a copy
    // prepared earlier.
    write_all(ready(), "an old prepared file");
    auto r = check(&current);
    ASSERT_TRUE(r) << c.extra << ": " << r.error();
    // The whole text is compared, so field order counts, which is why OrderedJson is used. The
    // products count is 0 although the base schema inserts three rows: a refusal reports nothing
    // read from the file.
    EXPECT_EQ(restore_check_text(*r),
              (OrderedJson{{"ok", false}, {"needsKey", false}, {"reason", c.reason}, {"products", 0},
                           {"lastActivity", nullptr}, {"migrations", OrderedJson::array()}, {"encryptedSource", false}}
                   .dump()))
        << c.extra;
    EXPECT_FALSE(fs::exists(staged())) << c.extra;
    EXPECT_FALSE(fs::exists(ready())) << c.extra;
  }
}

TEST_F(RestoreCheckFiles, CleanSchemaNamesAndNonUniqueIndexesPass) {
  // The other side of the refusals above: a name may start with an underscore and contain a digit,
  // while "1st" is refused. An index on an expression passes as long as it is not unique.
  make_plain(staged(), kBaseSchema +
                           "CREATE TABLE _log2(a); CREATE INDEX odd_idx ON sales(user_id, at);"
                           "CREATE INDEX expr_idx ON products(lower(name));");
  auto r = check(&current);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->ok) << r->reason.value_or("");
}

TEST_F(RestoreCheckFiles, DamagedFilesAreRefusedAndRemoved) {
  // Three pages of a real database cut short: the header still says SQLite.
  make_plain(staged(), kBaseSchema);
  std::string whole = read_all(staged());
  // Makes sure that cutting the file to 4096 bytes really loses pages the schema refers to.
  ASSERT_GT(whole.size(), 8192u);
  // The 5000 random bytes carry no SQLite header and are not a whole number of 4096-byte pages
  // (4096 + 904).
  std::string bytes_random(5000, '\0');
  randombytes_buf(bytes_random.data(), bytes_random.size());

  struct Case {
    std::string bytes;
    std::string reason;
  };
  // Three kinds of damage, each with its own reason: no bytes at all, bytes that are not a
  // database, and a valid header followed by too few pages. The last one passes on SQLite's own
  // message.
  const std::vector<Case> cases = {
      {"", "the file is empty"},
      {bytes_random, "the file is damaged or is not a database"},
      {whole.substr(0, 4096), "it does not open as a database (database disk image is malformed)"},
  };
  for (const Case& c : cases) {
    write_all(staged(), c.bytes);
    auto r = check(&current);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->ok);
    EXPECT_EQ(r->reason.value_or(""), c.reason);
    EXPECT_FALSE(fs::exists(staged()));
  }
}

TEST_F(RestoreCheckFiles, IntegrityFailureRefusesTheFile) {
  // A table's root page overwritten with zeros: the schema loads, the
  // integrity check reports the damage.
  make_plain(staged(), "PRAGMA page_size = 4096;" + kBaseSchema +
                           "INSERT INTO products(name) SELECT hex(randomblob(500)) FROM sqlite_master;");
  std::int64_t root = 0;
  {
    // The braces end this connection before the file's bytes are read and rewritten.
    auto c = vault::open_plain(staged(), SQLITE_OPEN_READONLY);
    root = scalar(c->get(), "SELECT rootpage FROM sqlite_master WHERE name = 'products'");
  }
  std::string bytes = read_all(staged());
  // SQLite counts pages from 1, so a root page of 5 covers bytes 16384 to 20479. Page 1 holds the
  // schema and is never a table's root, so it stays whole and the file still opens.
  for (std::size_t i = 0; i < 4096; ++i) bytes[(root - 1) * 4096 + i] = '\x55';
  write_all(staged(), bytes);
  auto r = check(&current);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->reason.value_or(""), "it failed the integrity check (the file is damaged)");
  EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(RestoreCheckFiles, MigrationIdThatIsNotAnIntegerIsACommandErrorAndTheFileStays) {
  // The id column has no type, so '2' is stored as text; an INTEGER column would have turned it
  // into a number.
  make_plain(staged(),
             "CREATE TABLE schema_migrations(id, name); CREATE TABLE products(a);"
             "INSERT INTO schema_migrations VALUES (1, 'a'), ('2', 'b');");
  auto r = check(&current);
  // This is an error of the command itself, not a refusal: the Result holds no check at all.
  // Unlike a refused file, the staged one is kept.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "reading the migration ids: an id is text, not an integer");
  EXPECT_TRUE(fs::exists(staged()));
  EXPECT_FALSE(fs::exists(ready()));
}

TEST_F(RestoreCheckFiles, LastActivityIsNullWhenUnknownAndMigrationsComeInOrder) {
  struct Case {
    std::string audit;
    std::optional<std::string> last;
  };
  // In order: an empty audit table, a time stored as a number, no audit table at all, and a time
  // stored as text. The first three give no last activity, yet the file is still accepted.
  const std::vector<Case> cases = {
      {"CREATE TABLE audit_log(at)", std::nullopt},
      {"CREATE TABLE audit_log(at); INSERT INTO audit_log VALUES (20240301)", std::nullopt},
      {"", std::nullopt},
      {"CREATE TABLE audit_log(at); INSERT INTO audit_log VALUES ('2024-01-01T00:00:00.000Z')", "2024-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    // The ids go in out of order and run up to 10, so sorting them as text would show: 10 would
    // land between 1 and 2.
    std::string sql = "CREATE TABLE schema_migrations(id INTEGER PRIMARY KEY); CREATE TABLE products(a);"
                      "INSERT INTO schema_migrations VALUES (10),(2),(1),(9),(3),(4),(5),(6),(7),(8);" + c.audit;
    make_plain(staged(), sql);
    auto r = check(nullptr);  // a plain open database: a plain ready copy
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(r->last_activity, c.last) << c.audit;
    EXPECT_EQ(r->migrations, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(*file_kind(ready()), FileKind::Plain);
  }
}

TEST_F(RestoreCheckFiles, EncryptedCandidatesAndTheKeysTried) {
  // Under a key held only by an aside copy of the key file: found without asking.
  ASSERT_TRUE(vault::write_key_file(folder, test::test_key(4), false, true));
  fs::rename(folder / "quenby.key", folder / "quenby.key.replaced-1");
  make_keyed(staged(), 4, kBaseSchema);
  auto r = check(&current);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->ok);
  EXPECT_TRUE(r->encrypted_source);
  EXPECT_EQ(r->products, 3);
  // The ready copy opens with the current key and no longer with seed 4, the key the candidate
  // came in under.
  EXPECT_TRUE(vault::open_with_key(ready(), current, true).ok());
  EXPECT_FALSE(vault::open_with_key(ready(), test::test_key(4), true).ok());
  EXPECT_FALSE(fs::exists(staged()));

  // With a plain database open, an encrypted file cannot be taken in.
  make_keyed(staged(), 4, kBaseSchema);
  // This refusal leaves the staged file in place, unlike those for a bad schema, but still removes
  // the ready copy made in the step before.
  r = check(nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reason.value_or(""), "this file is encrypted; restore it in Quenby for Windows");
  EXPECT_FALSE(r->encrypted_source);
  EXPECT_TRUE(fs::exists(staged()));
  EXPECT_FALSE(fs::exists(ready()));

  // A typed key is tried alone: the held keys are not. Its refusal sends the
  // owner to support only where the support desk's key is configured.
  auto typed = test::test_key(9);
  // Seed 4, which opened this file above without asking, would still fit. The error therefore
  // shows that a typed key replaces the held ones instead of being added to them.
  r = check(&current, &typed);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), vault::kOtherFilesKeySheet);
  EXPECT_TRUE(fs::exists(staged()));
  escrow::install_key_config(test::support_desk_config(0x44));
  r = check(&current, &typed);
  // The key configuration is shared by the whole process. It is put back before the ASSERT, which
  // could otherwise leave the test early and pass the changed setting on to later tests.
  escrow::install_key_config(escrow::default_key_config());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), vault::kOtherFilesKey);
  EXPECT_TRUE(fs::exists(staged()));
}

// ---- through quenby-host ----

std::string line(const char* cmd, Json args = Json::object()) {
  return Json{{"window", "main"}, {"cmd", cmd}, {"args", std::move(args)}}.dump();
}

// The encoded length includes room for a terminating NUL, so the string is cut back to its text
// afterwards: 512 bytes need a buffer of 685 and give 684 characters. The bytes travel beside
// "cmd", not inside "args".
std::string bytes_line(const std::string& bytes, const char* window = "main") {
  std::string b64(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return Json{{"window", window}, {"cmd", "restore_stage"}, {"bytes", b64}}.dump();
}

std::string sql_line(const std::string& sql) { return line("db_execute", {{"sql", sql}, {"params", Json::array()}}); }

// The outer "ok" says that the command ran; the inner one is the verdict on the file. A refused
// backup is thus a successful answer, and "err" is kept for commands that could not do their work.
std::string refusal(const std::string& reason, bool encrypted = false) {
  return OrderedJson{{"ok",
                      OrderedJson{{"ok", false}, {"needsKey", false}, {"reason", reason}, {"products", 0},
                                  {"lastActivity", nullptr}, {"migrations", OrderedJson::array()},
                                  {"encryptedSource", encrypted}}}}
      .dump();
}

// Looks at the outer "ok" alone, so the answer for a refused backup passes as well. Tests that
// depend on the verdict compare the full text or look at the files.
bool is_ok(const std::string& answer) { return answer.rfind("{\"ok\":", 0) == 0; }

class RestoreHost : public ::testing::Test {
 protected:
  // The host is started on home.base(), but its database, key and restore files are looked for in
  // this folder.
  fs::path data() const { return home.data_folder(); }
  test::TempDataHome home;
};

TEST_F(RestoreHost, ShortOrJsonBodiesAndAClosedDatabase) {
  test::HostSession host(home.base());
  // The size is judged before anything else is looked at.
  EXPECT_EQ(host.call(bytes_line(std::string(511, 'x'))), refusal("the file is too small to be a database"));
  EXPECT_EQ(host.call(bytes_line(std::string(512, 'x'))), R"({"err":"database is not open"})");
  const std::string good_code = vault::format_recovery_key(test::test_key(7));
  // For a typed key the staged file is looked for first. Once some file stands there, the same
  // call moves on to the closed database.
  EXPECT_EQ(host.call(line("restore_stage_key", {{"code", good_code}})), R"({"err":"choose the file again"})");
  write_all(data() / vault::kStagingName, std::string(4096, 'x'));
  EXPECT_EQ(host.call(line("restore_stage_key", {{"code", good_code}})), R"({"err":"database is not open"})");
  fs::remove(data() / vault::kStagingName);
  EXPECT_EQ(host.call(line("restore_stage", Json::object())), R"({"err":"expected the file's bytes"})");
  EXPECT_EQ(host.call(bytes_line(std::string(600, 'x'), "customer")), R"({"err":"not allowed from this window"})");
  EXPECT_FALSE(fs::exists(data() / vault::kStagingName));

  ASSERT_TRUE(is_ok(host.call(line("db_open"))));
  write_all(data() / vault::kStagingName, "staged before");
  write_all(data() / vault::kReadyName, "ready before");
  // A file that is too small is turned away before anything is touched, so the earlier staged and
  // ready files survive. The 512-byte file below is staged over the old one, and its refusal
  // clears both.
  EXPECT_EQ(host.call(bytes_line(std::string(511, 'x'))), refusal("the file is too small to be a database"));
  EXPECT_EQ(read_all(data() / vault::kStagingName), "staged before");
  EXPECT_EQ(read_all(data() / vault::kReadyName), "ready before");
  // 512 bytes go on to the checks.
  EXPECT_EQ(host.call(bytes_line(std::string(512, 'x'))), refusal("the file is damaged or is not a database"));
  EXPECT_FALSE(fs::exists(data() / vault::kStagingName));
  EXPECT_FALSE(fs::exists(data() / vault::kReadyName));
}

TEST_F(RestoreHost, PlainAndEncryptedBackupsAreStagedUnderTheOpenKey) {
  test::HostSession host(home.base());
  ASSERT_TRUE(is_ok(host.call(line("db_open"))));
  // Read from disk so that the test can open the host's files with the same key.
  vault::KeyFile key_file = vault::read_key_file(data());
  ASSERT_TRUE(key_file.is_ok());

  fs::path plain = home.base() / "plain.db";
  make_plain(plain, kBaseSchema);
  // The values come from kBaseSchema: three products, migrations 1 to 3, and the later of the two
  // audit times.
  std::string accepted = R"({"ok":{"ok":true,"needsKey":false,"reason":null,"products":3,)"
                         R"("lastActivity":"2024-03-02T17:30:00.000Z","migrations":[1,2,3],"encryptedSource":false}})";
  EXPECT_EQ(host.call(bytes_line(read_all(plain))), accepted);
  EXPECT_FALSE(fs::exists(data() / vault::kStagingName));
  EXPECT_EQ(*file_kind(data() / vault::kReadyName), FileKind::Encrypted);
  {
    auto opened = vault::open_with_key(data() / vault::kReadyName, key_file.key, true);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(scalar(opened.connection.get(), "SELECT count(*) FROM products"), 3);
  }

  // Under a key the program does not hold: the owner is asked for it.
  fs::path foreign = home.base() / "foreign.db";
  // No key file here holds seed 7. The answer has needsKey set and no reason, since this is a
  // question and not a refusal. The staged file waits for the key, while the ready copy of the
  // plain backup is dropped.
  make_keyed(foreign, 7, kBaseSchema);
  EXPECT_EQ(host.call(bytes_line(read_all(foreign))),
            R"({"ok":{"ok":false,"needsKey":true,"reason":null,"products":0,"lastActivity":null,"migrations":[],"encryptedSource":true}})");
  EXPECT_TRUE(fs::exists(data() / vault::kStagingName));
  EXPECT_FALSE(fs::exists(data() / vault::kReadyName));

  // First a text that is no key, then a well-formed key for another file. Both are errors that
  // keep the staged file, so the owner can try again without sending the backup a second time.
  EXPECT_EQ(host.call(line("restore_stage_key", {{"code", "not a key"}})).rfind("{\"err\":", 0), 0u);
  EXPECT_EQ(host.call(line("restore_stage_key", {{"code", vault::format_recovery_key(test::test_key(8))}})),
            (Json{{"err", vault::kOtherFilesKeySheet}}.dump()));
  EXPECT_TRUE(fs::exists(data() / vault::kStagingName));
  // encryptedSource is true now, which is the one difference from the answer for the plain backup.
  // The ready copy is under the open key, not under seed 7.
  std::string with_key = host.call(line("restore_stage_key", {{"code", vault::format_recovery_key(test::test_key(7))}}));
  EXPECT_EQ(with_key, R"({"ok":{"ok":true,"needsKey":false,"reason":null,"products":3,)"
                      R"("lastActivity":"2024-03-02T17:30:00.000Z","migrations":[1,2,3],"encryptedSource":true}})");
  EXPECT_TRUE(vault::open_with_key(data() / vault::kReadyName, key_file.key, true).ok());

  // Cancelling also succeeds when there is nothing left to cancel. Afterwards a correct key is no
  // longer enough, because no staged file remains.
  EXPECT_EQ(host.call(line("restore_cancel")), R"({"ok":null})");
  EXPECT_FALSE(fs::exists(data() / vault::kReadyName));
  EXPECT_EQ(host.call(line("restore_cancel")), R"({"ok":null})");
  EXPECT_EQ(host.call(line("restore_stage_key", {{"code", vault::format_recovery_key(test::test_key(7))}})),
            R"({"err":"choose the file again"})");
  // Nothing is ready at this point, yet the answer asks for the PIN: the gate is checked before
  // the ready file.
  EXPECT_EQ(host.call(line("restore_apply", {{"beforeName", "quenby-backup-x-before-restore.db"}})),
            R"({"err":"OWNER_PIN_NEEDED: the owner's PIN is needed again"})");
}

TEST_F(RestoreHost, ApplyBacksUpSwapsAndLeavesTheDatabaseClosed) {
  std::vector<std::uint8_t> salt(16, 0x2a);
  // Builds the stored PIN form, "v1:" then salt then hash, so that owner_confirm accepts 246810
  // for this user.
  auto hash = owner_reset::pbkdf2_sha256(owner_reset::as_bytes("246810"), salt, 60000);
  const std::string pin_hash = "v1:" + vault::hex_lower(salt) + ":" + vault::hex_lower(hash);
  const std::string before = "quenby-backup-2024-03-03-before-restore.db";
  const Json apply_args = {{"beforeName", before}};

  test::HostSession host(home.base());
  ASSERT_TRUE(is_ok(host.call(line("db_open"))));
  for (const char* sql : {"CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT, role TEXT, active INTEGER, pin_hash TEXT)",
                          "CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT)",
                          "INSERT INTO products(name) VALUES ('old stock')"})
    ASSERT_TRUE(is_ok(host.call(sql_line(sql))));
  ASSERT_TRUE(is_ok(host.call(sql_line("INSERT INTO users VALUES (1, 'Sokha', 'owner', 1, '" + pin_hash + "')"))));

  // The backup carries the same owner so the restored shop can be opened.
  fs::path backup = home.base() / "backup.db";
  make_plain(backup, kBaseSchema +
                         "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT, role TEXT, active INTEGER, pin_hash TEXT);"
                         "INSERT INTO users VALUES (1, 'Sokha', 'owner', 1, '" + pin_hash + "');");
  // The same call is repeated as each condition is met: first the PIN is missing, then the ready
  // file, then a free database. Each answer shows which check comes next.
  EXPECT_EQ(host.call(line("restore_apply", apply_args)), R"({"err":"OWNER_PIN_NEEDED: the owner's PIN is needed again"})");
  ASSERT_EQ(host.call(line("owner_confirm", {{"userId", 1}, {"pin", "246810"}})), R"({"ok":null})");
  EXPECT_EQ(host.call(line("restore_apply", apply_args)), R"({"err":"nothing is ready to restore; choose the file again"})");
  ASSERT_TRUE(is_ok(host.call(bytes_line(read_all(backup)))));

  // The host's own connection is left inside a transaction. The restore must stop before writing
  // its backup, which is why that file is looked for after the COMMIT.
  ASSERT_TRUE(is_ok(host.call(sql_line("BEGIN IMMEDIATE"))));
  EXPECT_EQ(host.call(line("restore_apply", apply_args)), R"({"err":"the database is busy; try again in a moment"})");
  ASSERT_TRUE(is_ok(host.call(sql_line("COMMIT"))));
  EXPECT_FALSE(fs::exists(data() / "backups" / before));

  // A refused backup name stops the restore with the database still open.
  EXPECT_EQ(host.call(line("restore_apply", {{"beforeName", "../quenby.db"}})),
            R"({"err":"\"../quenby.db\" is not a backup name"})");
  EXPECT_TRUE(is_ok(host.call(sql_line("SELECT 1"))));

  // A waiting owner-reset request belongs to the database being replaced, so the swap has to
  // remove it along with the ready file.
  write_all(data() / "owner-reset-1.pending", "a pending request");
  EXPECT_EQ(host.call(line("restore_apply", apply_args)), R"({"ok":null})");
  EXPECT_FALSE(fs::exists(data() / vault::kReadyName));
  EXPECT_FALSE(fs::exists(data() / "owner-reset-1.pending"));
  // A successful restore leaves the database closed, and commands fail until db_open is called
  // again.
  EXPECT_EQ(host.call(sql_line("SELECT 1")), R"({"err":"database is not open"})");
  {
    // The backup holds the data as it was before the restore.
    vault::KeyFile key_file = vault::read_key_file(data());
    // The backup opens with the unchanged key file, so the key stays the same across a restore.
    auto old = vault::open_with_key(data() / "backups" / before, key_file.key, true);
    ASSERT_TRUE(old.ok());
    EXPECT_EQ(scalar(old.connection.get(), "SELECT count(*) FROM products WHERE name = 'old stock'"), 1);
  }

  ASSERT_TRUE(is_ok(host.call(line("db_open"))));
  // The rows now come from the backup, and "old stock" is gone. The live file is encrypted
  // although the backup was sent in plain.
  EXPECT_EQ(host.call(line("db_select", {{"sql", "SELECT name FROM products ORDER BY id"}, {"params", Json::array()}})),
            R"({"ok":[{"name":"Paracetamol"},{"name":"ប៉ារ៉ាសេតាមុល"},{"name":"ORS"}]})");
  EXPECT_EQ(*file_kind(data() / "quenby.db"), FileKind::Encrypted);
}

TEST_F(RestoreHost, ALogLeftAfterTheCloseStopsTheSwap) {
  std::vector<std::uint8_t> salt(16, 0x11);
  auto hash = owner_reset::pbkdf2_sha256(owner_reset::as_bytes("135790"), salt, 60000);
  const std::string pin_hash = "v1:" + vault::hex_lower(salt) + ":" + vault::hex_lower(hash);
  test::HostSession host(home.base());
  ASSERT_TRUE(is_ok(host.call(line("db_open"))));
  ASSERT_TRUE(is_ok(host.call(sql_line("CREATE TABLE users(id INTEGER PRIMARY KEY, role TEXT, active INTEGER, pin_hash TEXT)"))));
  ASSERT_TRUE(is_ok(host.call(sql_line("INSERT INTO users VALUES (1, 'owner', 1, '" + pin_hash + "')"))));
  fs::path backup = home.base() / "backup.db";
  make_plain(backup, kBaseSchema);
  ASSERT_TRUE(is_ok(host.call(bytes_line(read_all(backup)))));
  // Kept for comparison after the failed swap, to show that the ready file was not touched.
  const std::string ready_before = read_all(data() / vault::kReadyName);

  // A second reader keeps the log from being checkpointed away at the close.
  vault::KeyFile key_file = vault::read_key_file(data());
  // SQLite clears its write-ahead log when the last connection closes. This second connection is
  // opened before the next INSERT and stays open, so the host's close is not the last one.
  auto reader = vault::open_with_key(data() / "quenby.db", key_file.key, false);
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(is_ok(host.call(sql_line("INSERT INTO users VALUES (2, 'cashier', 1, NULL)"))));
  ASSERT_EQ(host.call(line("owner_confirm", {{"userId", 1}, {"pin", "135790"}})), R"({"ok":null})");
  EXPECT_EQ(host.call(line("restore_apply", {{"beforeName", "quenby-backup-a-before-restore.db"}})),
            R"({"err":"the database did not close cleanly; restart Quenby and try again"})");
  // The restore has already closed the database when it finds the log, and it does not open it
  // again. The ready file is unchanged, and the reader still sees both users in the live file, so
  // nothing was swapped.
  EXPECT_EQ(host.call(sql_line("SELECT 1")), R"({"err":"database is not open"})");
  EXPECT_EQ(read_all(data() / vault::kReadyName), ready_before);
  EXPECT_EQ(scalar(reader.connection.get(), "SELECT count(*) FROM users"), 2);
}

}  // namespace
}  // namespace quenby
