#pragma once
// Fixtures several test files share: calling a command and waiting, a test
// database seated as the open one, plain SQLite files, whole-file text.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "commands/command.h"
#include "escrow/config.h"
#include "vault/connection.h"

namespace quenby::test {

// Calls a command through the dispatcher and waits for its single answer;
// a name the dispatcher refuses is answered "Command <name> not found".
Answer call_and_wait(Dispatcher& dispatcher, const std::string& name, Json args = Json::object(),
                     std::string window = "main");

// Hardens `conn` and seats it in app.state().db; with `seed`, test_key(seed)
// is kept as its key.
void seat_hardened(App& app, vault::Connection conn, std::optional<unsigned char> seed);

// Opens `path` keyed with test_key(seed) and seats it, hardened.
void seat_keyed_test_database(App& app, const std::filesystem::path& path, unsigned char seed);

// A plain SQLite file (written by SQLCipher without a key) holding a
// "stock" table of `rows` items.
void make_plain(const std::filesystem::path& p, int rows);

// Runs `sql` on `db`, failing the test with SQLite's message.
void exec(sqlite3* db, const std::string& sql);

std::string read_all(const std::filesystem::path& p);
void write_all(const std::filesystem::path& p, const std::string& bytes);

// The key configuration of an installation that names a support desk, whose
// public key comes from `seed`.
escrow::KeyConfig support_desk_config(unsigned char seed);

// Flips the bits of `mask` in the byte at `at` of a file, in place: a disk
// fault in one byte.
void flip_byte(const std::filesystem::path& p, std::uintmax_t at, unsigned char mask);

}  // namespace quenby::test
