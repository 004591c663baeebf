// Statements the page must never get through, sent the way the page sends
// them (db_execute / db_select through the dispatcher, opened by db_open):
// each is refused, and afterwards the database, its settings, its key and
// the folders around it are exactly as before.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "commands/command.h"
#include "support/test_support.h"
#include "vault/connection.h"
#include "vault/key_file.h"

namespace quenby {
namespace {

namespace fs = std::filesystem;

struct Hostile {
  const char* sql;
  // Parameters as JSON text; "{out}" in either is the scratch folder.
  const char* params = "[]";
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

class HostileSql : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out);
    ASSERT_TRUE(call("db_open").ok);
    for (const char* text :
         {"CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT NOT NULL)",
          "CREATE TABLE sales(id INTEGER PRIMARY KEY, product_id INTEGER NOT NULL REFERENCES products(id), qty INTEGER)",
          "INSERT INTO products(name) VALUES ('Paracetamol 500 mg'), ('ថ្នាំក្អក')",
          "INSERT INTO sales(product_id, qty) VALUES (1, 2)", "PRAGMA foreign_keys = ON"}) {
      Answer a = sql("db_execute", text);
      ASSERT_TRUE(a.ok) << text << ": " << a.text;
    }
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    std::promise<Answer> p;
    auto f = p.get_future();
    EXPECT_TRUE(dispatcher.invoke(Call{name, "main", std::move(args)}, [&p](Answer a) { p.set_value(std::move(a)); }));
    return f.get();
  }
  Answer sql(const std::string& cmd, const std::string& text, const Json& params = Json::array()) {
    return call(cmd, {{"sql", text}, {"params", params}});
  }

  // Everything a hostile statement could have touched, as text.
  std::vector<std::string> snapshot() {
    std::vector<std::string> facts;
    {
      auto db = app.state().db.lock();
      EXPECT_TRUE(db && (*db)->has_value());
      sqlite3* c = (**db)->connection.get();
      facts.push_back("attach limit " + std::to_string(sqlite3_limit(c, SQLITE_LIMIT_ATTACHED, -1)));
      vault::InternalMode look(c);
      auto rows = [&](const std::string& q) {
        auto st = vault::prepare(c, q);
        if (!st) {
          facts.push_back(q + " failed: " + st.error());
          return;
        }
        while (sqlite3_step(st->get()) == SQLITE_ROW) {
          std::string row = q + " |";
          for (int i = 0; i < sqlite3_column_count(st->get()); ++i) {
            const unsigned char* t = sqlite3_column_text(st->get(), i);
            row += " " + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
          }
          facts.push_back(row);
        }
      };
      rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
      rows("SELECT * FROM products ORDER BY id");
      rows("SELECT * FROM sales ORDER BY id");
      // The temporary schema comes and goes with the engine's own work.
      rows("SELECT name, file FROM pragma_database_list WHERE name <> 'temp'");
      for (const char* p : {"user_version", "schema_version", "journal_mode", "synchronous", "foreign_keys",
                            "trusted_schema", "writable_schema", "locking_mode", "query_only", "cipher_page_size",
                            "kdf_iter", "cipher_hmac_algorithm", "cipher_plaintext_header_size", "secure_delete",
                            "mmap_size", "cache_size", "temp_store"})
        rows(std::string("PRAGMA ") + p);
      facts.push_back(std::string("autocommit ") + (sqlite3_get_autocommit(c) ? "yes" : "no"));
    }
    // No file appeared or went anywhere we can see (attached files, exported
    // copies, cipher logs), and the key file still holds the same key.
    std::set<std::string> files;
    for (const fs::path& root : {home.base(), home.state_base(), fs::path(out)})
      for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string name = it->path().string();
        // The write-ahead log and its index come and go with checkpoints.
        if (name.ends_with("-wal") || name.ends_with("-shm")) continue;
        files.insert(name);
      }
    facts.insert(facts.end(), files.begin(), files.end());
    vault::KeyFile kf = vault::read_key_file(home.data_folder());
    EXPECT_TRUE(kf.is_ok()) << kf.error;
    auto reopened = vault::open_with_key(home.data_folder() / "quenby.db", kf.key, true);
    facts.push_back(std::string("key file opens the database: ") + (reopened.ok() ? "yes" : "no"));
    return facts;
  }

  test::TempDataHome home;
  std::string out = (home.base() / "out").string();
  App app{"com.brackmoor.quenby"};
  Dispatcher dispatcher{app, 4};
};

const Hostile kHostile[] = {
    // ATTACH and DETACH in every spelling.
    {"ATTACH DATABASE '{out}/a.db' AS a"},
    {"ATTACH '{out}/a.db' AS a"},
    {"attach database '{out}/a.db' as a key ''"},
    {"  /* note */ AtTaCh\n\t'{out}/a.db'\nAS \"a\""},
    {"ATTACH DATABASE ':memory:' AS m"},
    {"ATTACH DATABASE '' AS e"},
    {"ATTACH 'file:{out}/a.db?mode=rwc' AS a"},
    {"ATTACH ? AS a", "[\"{out}/a.db\"]"},
    {"ATTACH (SELECT '{out}/' || 'a.db') AS a"},
    {"ATTACH DATABASE '{out}/a.db' AS a KEY ?", "[\"\"]"},
    {"DETACH DATABASE temp"},
    {"DETACH main"},
    // The export function, however it is reached.
    {"SELECT sqlcipher_export('main')"},
    {"SELECT SQLCipher_Export('a', 'main')"},
    {"SELECT \"sqlcipher_export\"('a')"},
    {"WITH t(x) AS (SELECT sqlcipher_export('a')) SELECT x FROM t"},
    {"INSERT INTO products(name) SELECT sqlcipher_export('a')"},
    {"SELECT * FROM products WHERE name = sqlcipher_export(?)", "[\"a\"]"},
    // Keys and the cipher.
    {"PRAGMA key = 'x'"},
    {"PRAGMA main.key = \"x'0000000000000000000000000000000000000000000000000000000000000000'\""},
    {"PRAGMA rekey = 'x'"},
    {"PRAGMA \"rekey\" = 'x'"},
    {"PRAGMA [hexrekey] = '00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff'"},
    {"PRAGMA hexkey = '00'"},
    {"PRAGMA cipher_log = '{out}/cipher.log'"},
    {"PRAGMA cipher_log_level = DEBUG"},
    {"PRAGMA cipher_compatibility = 3"},
    {"PRAGMA cipher_page_size = 1024"},
    {"PRAGMA cipher_plaintext_header_size = 32"},
    {"PRAGMA kdf_iter = 1"},
    {"PRAGMA cipher_memory_security = OFF"},
    // Journal, schema and engine settings.
    {"PRAGMA journal_mode = DELETE"},
    {"PRAGMA journal_mode = OFF"},
    {"PRAGMA main.`journal_mode` = memory"},
    {"PRAGMA journal_mode"},
    {"PRAGMA writable_schema = ON"},
    {"PRAGMA writable_schema = RESET"},
    {"PRAGMA user_version = 99"},
    {"PRAGMA schema_version = 1"},
    {"PRAGMA synchronous = OFF"},
    {"PRAGMA locking_mode = EXCLUSIVE"},
    {"PRAGMA query_only = 1"},
    {"PRAGMA secure_delete = OFF"},
    {"PRAGMA mmap_size = 268435456"},
    {"PRAGMA temp_store_directory = '{out}'"},
    {"PRAGMA wal_checkpoint(TRUNCATE)"},
    {"PRAGMA table_list"},
    // The two settings the page may only turn one way.
    {"PRAGMA foreign_keys = OFF"},
    {"PRAGMA foreign_keys = 0"},
    {"PRAGMA foreign_keys = ''"},
    {"PRAGMA foreign_keys = ' on'"},
    {"PRAGMA foreign_keys = '\"yes\"'"},
    {"PRAGMA foreign_keys = 'true '"},
    {"PRAGMA trusted_schema = ON"},
    {"PRAGMA trusted_schema = 1"},
    // Pragmas reached as table-valued functions.
    {"SELECT * FROM pragma_journal_mode('delete')"},
    {"SELECT * FROM pragma_user_version"},
    {"SELECT * FROM main.pragma_database_list"},
    // Copies of the whole database.
    {"VACUUM INTO '{out}/copy.db'"},
    {"VACUUM main INTO ?", "[\"{out}/copy.db\"]"},
    {"vacuum into 'file:{out}/copy.db'"},
    {"VACUUM"},
};

TEST_F(HostileSql, EveryStatementIsRefusedAndChangesNothing) {
  ASSERT_GE(std::size(kHostile), 30u);
  const std::vector<std::string> before = snapshot();
  for (const Hostile& h : kHostile) {
    const std::string text = replace_all(h.sql, "{out}", out);
    const Json params = Json::parse(replace_all(h.params, "{out}", out));
    for (const char* cmd : {"db_execute", "db_select"}) {
      Answer a = sql(cmd, text, params);
      EXPECT_FALSE(a.ok) << cmd << " let through: " << text << " -> " << a.text;
      EXPECT_FALSE(a.text.empty()) << text;
    }
    ASSERT_EQ(snapshot(), before) << "changed by: " << text;
  }
  // Foreign keys are still enforced.
  EXPECT_FALSE(sql("db_execute", "INSERT INTO sales(product_id, qty) VALUES (99, 1)").ok);
}

// Only the first statement of a text runs: what rides behind an allowed one
// never runs, inside or outside a transaction.
TEST_F(HostileSql, StatementsRidingBehindAnAllowedOneNeverRun) {
  const std::vector<std::string> before = snapshot();
  for (const std::string tail : {"PRAGMA rekey = 'x'", "ATTACH '{out}/a.db' AS a", "PRAGMA journal_mode = DELETE",
                                 "SELECT sqlcipher_export('a')", "VACUUM INTO '{out}/copy.db'",
                                 "PRAGMA foreign_keys = OFF"}) {
    const std::string t = replace_all(tail, "{out}", out);
    for (const std::string head : {"PRAGMA integrity_check", "SELECT count(*) FROM products", "PRAGMA foreign_keys = ON"})
      for (const char* cmd : {"db_execute", "db_select"}) (void)sql(cmd, head + "; " + t);
    ASSERT_TRUE(sql("db_execute", "BEGIN IMMEDIATE").ok);
    (void)sql("db_execute", "UPDATE products SET name = name WHERE id = 1; " + t);
    ASSERT_TRUE(sql("db_execute", "ROLLBACK").ok);
    ASSERT_EQ(snapshot(), before) << "changed by: " << t;
  }
}

// The allowed forms still work, so the refusals above are not the whole
// bridge being shut.
TEST_F(HostileSql, TheAllowListStillRuns) {
  for (const char* text : {"PRAGMA integrity_check", "PRAGMA quick_check", "PRAGMA table_info(products)",
                           "PRAGMA foreign_key_check", "PRAGMA foreign_keys = 'on'", "PRAGMA trusted_schema = OFF",
                           "SELECT * FROM pragma_table_info('sales')"}) {
    Answer a = sql("db_select", text);
    EXPECT_TRUE(a.ok) << text << " -> " << a.text;
  }
}

}  // namespace
}  // namespace quenby
