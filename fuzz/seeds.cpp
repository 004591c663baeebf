// Writes the seed corpora: one folder per target under the given folder,
// each holding valid forms made by our own writers plus a few near misses.
//   fuzz_seeds <corpus folder>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "commands/encrypt_plain.h"
#include "commands/json_read.h"
#include "escrow/recovery_copy.h"
#include "escrow/sealed_copy.h"
#include "fuzz_support.h"
#include "helpers/crockford.h"
#include "owner_reset/pending_file.h"
#include "owner_reset/reset_code.h"
#include "vault/export.h"
#include "vault/key_file.h"
#ifdef QUENBY_FUZZ_UPDATER
#include "shell/minisign_fixture.h"
#endif

using namespace quenby;
namespace fs = std::filesystem;

namespace {

fs::path g_out;

// Creates the target's folder when missing and replaces a file of the same name, so a second run
// refreshes its seeds and leaves files under other names alone. Binary mode keeps NUL and control
// bytes unchanged.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(g_out / target);
  std::ofstream(g_out / target / name, std::ios::binary) << bytes;
}

// Takes the bytes as they are; a file that can't be opened reads as an empty string, so callers
// first check the step that wrote it.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills the key by a fixed rule, so each run gets the same one: key_of(3) starts 3, 10, 17, and
// the cast keeps the low eight bits once the sum passes 255.
platform::SecretKey key_of(unsigned char seed_byte) {
  platform::SecretKey k;
  for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<unsigned char>(seed_byte + i * 7);
  return k;
}

// Ends the program with status 1 at the first step that fails, leaving the seeds already written
// where they are.
void need(bool ok, const char* what) {
  if (!ok) {
    std::cerr << "fuzz_seeds: " << what << " failed\n";
    std::exit(1);
  }
}

// Seals the key to a support key pair made fresh on each call, so seeds built from this copy
// differ between runs although the key does not. The secret half is not kept, and no step here
// opens the copy again.
escrow::SealedCopy sealed(const platform::SecretKey& key) {
  unsigned char pk[32], sk[32];
  crypto_box_keypair(pk, sk);
  // Two digits for each of the 32 bytes plus the terminator; sodium_bin2hex needs room for all 65.
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, pk, 32);
  auto support = escrow::parse_support_key_hex(hex);
  need(support.has_value(), "a support key");
  auto copy = escrow::seal_key(key, *support);
  need(copy.ok(), "sealing");
  return *copy;
}

// A plain database shaped like ours, small enough to mutate quickly.
void make_plain_database(const fs::path& path) {
  // CREATE TABLE would fail on a leftover database, and its page size would already be fixed.
  fs::remove(path);
  auto conn = vault::open_plain(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  need(conn.ok(), "a plain database");
  // The page size has to be set before the first table, while the database is still empty. DELETE
  // journalling puts committed rows in the main file, the only one read back as a seed.
  for (const char* sql : {
           "PRAGMA page_size = 1024", "PRAGMA journal_mode = DELETE",
           "CREATE TABLE schema_migrations(id INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)",
           "INSERT INTO schema_migrations VALUES (1,'2024-01-01'),(2,'2024-02-01')",
           "CREATE TABLE products(id INTEGER PRIMARY KEY, name TEXT NOT NULL, price_cents INTEGER)",
           "INSERT INTO products(name, price_cents) VALUES ('Amoxicillin 250', 120), ('ORS sachet', 30)",
           "CREATE TABLE audit_log(id INTEGER PRIMARY KEY, at TEXT NOT NULL, action TEXT)",
           "INSERT INTO audit_log(at, action) VALUES ('2024-03-01T08:00:00Z', 'SALE')",
           "CREATE INDEX idx_products_name ON products(name)"}) {
    need(vault::run_statement(conn->get(), sql).ok(), sql);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds <corpus folder>\n";
    return 2;
  }
  g_out = argv[1];
  fuzz::scratch();
  // The recovery key, sealed copy and key file seeds all describe this one key.
  const platform::SecretKey key = key_of(3);

  // Recovery key: printed form, typed loosely, one symbol wrong.
  std::string printed = vault::format_recovery_key(key);
  seed("fuzz_recovery_key", "printed", printed);
  std::string loose = printed;
  // Blanks become dashes and letters lower case, so "AB12 CD34" would turn into "ab12-cd34". The
  // unsigned char cast keeps std::tolower within the range it accepts.
  for (char& c : loose) c = static_cast<char>(c == ' ' ? '-' : std::tolower(static_cast<unsigned char>(c)));
  seed("fuzz_recovery_key", "loose", loose);
  std::string wrong = printed;
  // Picks a symbol sure to differ: '0' turns into '1', and anything else into '0'.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  seed("fuzz_recovery_key", "wrong-check", wrong);

  // Reset code: a well-formed code (the signature need not verify here).
  {
    owner_reset::Signature sig{};
    // Fixed bytes 7, 38, 69 and so on; index 9 gives 9 * 31 + 7 = 286, which wraps to 30.
    for (std::size_t i = 0; i < sig.size(); ++i) sig[i] = static_cast<std::uint8_t>(i * 31 + 7);
    // Shifting the 32-bit CRC right by 7 leaves 25 bits, which is what five base-32 symbols of
    // five bits carry.
    std::string symbols = vault::crockford_encode(sig) + owner_reset::value_symbols(vault::crc32_ieee(sig) >> 7, 5);
    std::string grouped = "QNBC";
    for (std::size_t i = 0; i < symbols.size(); i += 4) grouped += " " + symbols.substr(i, 4);
    seed("fuzz_reset_code", "grouped", grouped);
    seed("fuzz_reset_code", "compact", "QNBC" + symbols);
    seed("fuzz_reset_code", "in-text", "Code: qnbc" + symbols + " thanks");
  }

  // Sealed copy, both forms, and a key file that carries one.
  escrow::SealedCopy copy = sealed(key);
  seed("fuzz_sealed_copy", "spaced", escrow::sealed_copy_text(copy));
  seed("fuzz_sealed_copy", "compact", escrow::sealed_copy_compact_text(copy));
  auto key_text = vault::key_file_text(key, true);
  need(key_text.ok(), "a key file text");
  seed("fuzz_key_file", "plain", *key_text);
  seed("fuzz_key_file", "escrow", *key_text + "escrow " + escrow::sealed_copy_compact_text(copy) + "\n");
  seed("fuzz_sealed_copy", "escrow-line", "escrow " + escrow::sealed_copy_compact_text(copy) + "\n");

  // Recovery request file.
  seed("fuzz_recovery_request", "request", escrow::recovery_request_text(copy));

  // Pending reset file, plain and sealed.
  {
    owner_reset::PendingResetRequest req;
    req.made = "2024-05-01 10:00";
    req.user = 7;
    for (std::size_t i = 0; i < req.nonce.size(); ++i) req.nonce[i] = static_cast<std::uint8_t>(i + 1);
    fs::path folder = fuzz::empty_folder("seed-pending");
    need(owner_reset::write_pending_request(folder, nullptr, req).ok(), "a pending file");
    // Read before the sealed write below, which uses the same folder and user and so the same file
    // name.
    seed("fuzz_pending_file", "plain", read_all(folder / owner_reset::pending_file_name(7)));
    platform::SecretKey k;
    for (std::size_t i = 0; i < k.size(); ++i) k.data()[i] = static_cast<std::uint8_t>(i * 13 + 1);
    auto sealing = owner_reset::reset_sealing_key(&k);
    need(owner_reset::write_pending_request(folder, sealing ? &*sealing : nullptr, req).ok(), "a sealed pending file");
    seed("fuzz_pending_file", "sealed", read_all(folder / owner_reset::pending_file_name(7)));
  }

  // Commands: one request per command shape.
  for (auto [name, line] : std::vector<std::pair<std::string, std::string>>{
           {"open", R"j({"cmd":"db_open","args":{}})j"},
           {"select", R"j({"cmd":"db_select","args":{"sql":"SELECT * FROM products WHERE id = ?","params":[1]}})j"},
           {"execute", R"j({"cmd":"db_execute","args":{"sql":"INSERT INTO products(name) VALUES (?)","params":["x"]}})j"},
           {"pragma", R"j({"cmd":"db_execute","args":{"sql":"PRAGMA foreign_keys = ON","params":[]}})j"},
           {"backup", R"j({"cmd":"db_backup","args":{"name":"quenby-backup-20240101.db"}})j"},
           {"owner", R"j({"cmd":"owner_confirm","args":{"userId":1,"pin":"1234"}})j"},
           {"reset", R"j({"cmd":"owner_reset_request","args":{"userId":1,"made":"x","at":"2024-01-01T00:00:00Z"}})j"},
           {"apply", R"j({"cmd":"owner_reset_apply","args":{"userId":1,"code":"QNBC","newPin":"5678","at":"2024"}})j"},
           {"unlock", R"j({"cmd":"db_unlock","args":{"code":"0000 0000"}})j"},
           {"stage", R"j({"cmd":"restore_stage","bytes":"SQLite format 3"})j"},
           {"stage-key", R"j({"cmd":"restore_stage_key","args":{"code":"x"}})j"},
           {"restore-apply", R"j({"cmd":"restore_apply","args":{"beforeName":"quenby-backup-before.db"}})j"},
           {"export", R"j({"cmd":"db_export_plain","args":{"stamp":"20240101-0000"}})j"},
           {"receipt", R"j({"cmd":"db_select","window":"receipt","args":{"sql":"SELECT 1","params":[]}})j"},
       })
    seed("fuzz_commands", name, line);
  // Arguments nested to the cap (their object and "params" count two
  // levels), and one level past it.
  for (std::size_t extra : {0, 1}) {
    // With a limit of 10, extra 0 gives 8 arrays and 8 + 2 = 10 levels, while extra 1 gives 9
    // arrays and 11 levels.
    const std::size_t inner = kJsonDepthLimit - 2 + extra;
    seed("fuzz_commands", extra ? "too-deep" : "deep",
         R"j({"cmd":"db_select","args":{"sql":"SELECT ?","params":[)j" + std::string(inner, '[') +
             std::string(inner, ']') + "]}}");
  }

  // Restore candidates: the plain database and the same under the key.
  {
    fs::path folder = fuzz::empty_folder("seed-restore");
    fs::path db = folder / "plain.db";
    make_plain_database(db);
    // Has to come before the encryption, which rewrites this same file.
    seed("fuzz_restore_check", "plain.db", read_all(db));
    need(encrypt_file_in_place(db, fuzz::restore_key(), folder / "temp.db").ok(), "encrypting a seed");
    seed("fuzz_restore_check", "encrypted.db", read_all(db));
    // The length is given so that the closing NUL is kept: 15 characters and the NUL make the
    // 16-byte header string, while a plain C string would stop at 15.
    seed("fuzz_restore_check", "header-only", std::string("SQLite format 3\0", 16));
  }

#ifdef QUENBY_FUZZ_UPDATER
  {
    auto k = shell::testing::TestKey::make(1);
    std::string pub = k.setting();
    std::string sig = k.sign("release bytes", "timestamp:1700000000\tfile:quenby.deb");
    seed("fuzz_updater", "pubkey", "\x01" + pub);
    seed("fuzz_updater", "signature", "\x02" + sig);
    seed("fuzz_updater", "signature-b64", "\x02" + shell::testing::b64(sig));
    // Here the url and signature sit at the top level; the static form below nests them under a
    // platform name.
    seed("fuzz_updater", "dynamic",
         "\x00" + std::string(R"j({"version":"1.3.0","notes":"n","pub_date":"2024-01-01T00:00:00Z",)j") +
             R"j("url":"https://example.com/q.deb","signature":")j" + shell::testing::b64(sig) + "\"}");
    seed("fuzz_updater", "static",
         "\x00" + std::string(R"j({"version":"v2.0.0-rc.1+b5","platforms":{"linux-x86_64":)j") +
             R"j({"url":"https://example.com/q.deb","signature":"c2ln"}}})j");
    // A description nested to the cap, and one level past it.
    for (std::size_t extra : {0, 1}) {
      std::string notes = "1";
      // The loop wraps the number limit - 1 + extra times and the outer object adds a level: with
      // a limit of 10, 9 + 1 = 10, then 10 + 1 = 11.
      for (std::size_t i = 1; i < kJsonDepthLimit + extra; ++i) notes = R"({"a":)" + notes + "}";
      seed("fuzz_updater", extra ? "too-deep" : "deep",
           "\x00" + std::string(R"j({"version":"1.3.0","url":"https://example.com/q.deb","signature":"c2ln",)j") +
               R"j("n":)j" + notes + "}");
    }
    // The literal is split because a hex escape takes every hex digit that follows: joined, it
    // would swallow the 1 of 1.2.3.
    seed("fuzz_updater", "versions", "\x03" "1.2.3-alpha.1\n1.2.3+build.7");
  }
#endif
  return 0;
}
