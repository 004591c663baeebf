/*
 * Builds the shared state that tests start from: databases seated in the app, plain SQLite files,
 * damaged files and a support key configuration. The seating helpers run in a chain, from opening
 * a keyed file through hardening the connection to placing it in the app's locked slot. Key
 * material is computed from a one-byte seed, so a test can rebuild the same key later. An ASSERT
 * in a void helper returns from that helper alone, and the calling test carries on.
 */
#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <future>
#include <iterator>

#include "commands/state.h"
#include "escrow/sealed_copy.h"
#include "helpers/hex.h"
#include "support/test_support.h"
#include "vault/export.h"

namespace quenby::test {

namespace fs = std::filesystem;

Answer call_and_wait(Dispatcher& dispatcher, const std::string& name, Json args, std::string window) {
  std::promise<Answer> p;
  auto f = p.get_future();
  // The callback captures p by reference, which holds because get() below keeps this frame alive
  // until the value is set. An accepted command that never answers would block here forever.
  if (!dispatcher.invoke(Call{name, std::move(window), std::move(args)}, [&p](Answer a) { p.set_value(std::move(a)); }))
    return Answer{false, command_not_found_text(name)};
  return f.get();
}

void seat_hardened(App& app, vault::Connection conn, std::optional<unsigned char> seed) {
  auto h = vault::harden_connection(std::move(conn));
  ASSERT_TRUE(h) << h.error();
  auto db = app.state().db.lock();
  ASSERT_TRUE(db);
  OpenDatabase rec;
  rec.connection = std::move(h).take();
  if (seed) rec.db_key.emplace(test_key(*seed));
  (**db).emplace(std::move(rec));
}

void seat_keyed_test_database(App& app, const fs::path& path, unsigned char seed) {
  auto out = vault::open_with_key(path, test_key(seed), false);
  ASSERT_TRUE(out.ok());
  seat_hardened(app, std::move(out.connection), seed);
}

void make_plain(const fs::path& p, int rows) {
  auto c = vault::open_plain(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(c) << c.error();
  std::string sql = "CREATE TABLE stock(name TEXT);";
  for (int i = 0; i < rows; ++i) sql += "INSERT INTO stock VALUES ('item " + std::to_string(i) + "');";
  ASSERT_EQ(sqlite3_exec(c->get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
}

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_all(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void flip_byte(const fs::path& p, std::uintmax_t at, unsigned char mask) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(static_cast<std::streamoff>(at));
  char c = 0;
  f.read(&c, 1);
  // The read moved the shared file position one byte on, and a stream needs a seek between reading
  // and writing. Without it the write would miss the byte just read.
  f.seekp(static_cast<std::streamoff>(at));
  c = static_cast<char>(c ^ static_cast<char>(mask));
  f.write(&c, 1);
  // An offset at or past the end fails the read, which turns the later write into a no-op and is
  // reported here.
  ASSERT_TRUE(f.good()) << "flipping byte " << at << " of " << p;
}

escrow::KeyConfig support_desk_config(unsigned char seed) {
  std::array<std::uint8_t, 32> secret{};
  // Byte i is seed + 7i modulo 256, so seed 250 gives 250, 1, 8. It is the pattern test_key uses.
  for (std::size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<std::uint8_t>(seed + i * 7);
  escrow::PublicKey pk{};
  crypto_scalarmult_base(pk.data(), secret.data());
  escrow::KeyConfig cfg = escrow::default_key_config();
  cfg.support_key = vault::hex_lower(pk);
  cfg.support_key_check = escrow::support_key_id_text(escrow::support_key_id(pk));
  return cfg;
}

}  // namespace quenby::test
